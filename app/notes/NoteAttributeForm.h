#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class TTavroEvernoteItem;

// A read-only window of one note's attributes and resources, at most one per note
// GUID. Rows copy to the clipboard; a resource's cached body can be saved elsewhere.
// The window keeps no reference to the note: it shows the note as it was at the
// last fill, and it frees itself when closed.
class TNoteAttributeForm : public QWidget {
    Q_OBJECT

public:
    // AOwner (the main window) frees the windows still open when it goes.
    explicit TNoteAttributeForm(QWidget *AOwner);

    // The note shown; empty once the window was closed.
    QString Guid;

    void LoadEvernoteItem(TTavroEvernoteItem &ANote);
    void LoadEvernoteResourceItem(const TTavroEvernoteItem &ANote);
    void AddAttribute(const QString &AKey, const QString &AValue);
    void AddAttribute(const QString &AKey, qint64 AValue);

    // Chooses where a resource is saved (the proposed path in, the chosen one out, empty
    // to cancel); the default asks with a save dialog.
    std::function<QString(const QString &AProposedPath)> ChooseSaveFile;
    // Tells the user that a save failed; the default shows a warning box.
    std::function<void(const QString &AText)> ShowFailure;

    // Resource list columns; the cached body's path rides in the name column.
    enum { ColName, ColType, ColSize, ColGuid, ColHash };
    static constexpr int CachePathRole = Qt::UserRole + 1;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateControls();
    void CreateMenus();
    void CopyResourceColumn(int AColumn);
    void SaveResourceAs();

    QString FSaveDir;

    QLabel *AttributeLabel = nullptr;
    QTreeWidget *AttributeListView = nullptr;
    QLabel *ResourceLabel = nullptr;
    QTreeWidget *ResourceListView = nullptr;
    QMenu *AttributesPopupMenu = nullptr;
    QAction *popAttrCopyValue = nullptr;
    QAction *popAttrCopyAll = nullptr;
    QMenu *ResourcePopupMenu = nullptr;
    QAction *popResSaveAs = nullptr;
    QAction *popResCopyName = nullptr;
    QAction *popResCopyType = nullptr;
    QAction *popResCopySize = nullptr;
    QAction *popResCopyGuid = nullptr;
    QAction *popResCopyHash = nullptr;
    QAction *popResCopy = nullptr;
};

// The open window of the note's GUID among AOwner's, the newest first; none when
// there is none.
TNoteAttributeForm *FindNoteAttributeForm(QWidget *AOwner, const TTavroEvernoteItem &ANote);
// Finds or makes the note's window, fills it, brings it to the front (restored when
// minimised) and returns it.
TNoteAttributeForm *ShowNoteAttributeForm(TTavroEvernoteItem &ANote, QWidget *AOwner);
