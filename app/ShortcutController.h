#pragma once

#include "evernote/JsonRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class IFindResultNote;
class INoteView;
class QAbstractItemView;
class QAction;
class QLineEdit;
class QListView;
class QMenu;
class QTimer;
class QTreeView;
class QTreeWidgetItem;
class QWidget;
class TNotebookTreeView;
class TSearchController;
class TShortcutToolBar;

// What the toolbar shortcuts need of the main window; the window implements it.
class IShortcutHost {
public:
    // The shortcuts as read from and written to "shortcut.json".
    virtual TFavoriteRecordList &FavoriteList() = 0;
    virtual QString ShortcutJsonFilePath() const = 0;
    virtual QString PreferenceDirectory(bool ACreate = true) const = 0;
    virtual void StatusInfo(const QString &S, int Sec, int APanel) = 0;
    virtual TNotebookTreeView *NotebookTreeView() const = 0;
    virtual QLineEdit *SearchWordsBox() const = 0;
    virtual QTimer *FindWaitTimer() const = 0;
    virtual TSearchController &Search() const = 0;
    virtual void ExecuteSearch() = 0;
    virtual INoteView *OpenNoteByGuid(qint32 Userid, const QString &Shard, const QString &NoteGuid,
                                      const QString &SharedGuid, bool ANewTab, bool AWindow) = 0;

protected:
    ~IShortcutHost() = default;
};

// The main window's toolbar shortcuts: reads and writes "shortcut.json" into the
// window's list, keeps the toolbar's buttons in step with it, adds shortcuts from the
// result lists' pop-up menu and runs a shortcut when its button is clicked.
// Main thread only.
class TShortcutController : public QObject {
    Q_OBJECT
public:
    // The dialogs it asks through; tests answer them.
    struct THooks {
        // The platform's input dialog: false when cancelled.
        std::function<bool(const QString &ACaption, const QString &APrompt, QString &AValue)> InputQuery;
        // A yes/no question; true for yes.
        std::function<bool(const QString &AText)> Confirm;
    };

    // The result lists get the pop-up menu with the add commands; AWindow owns the menu
    // and the dialogs.
    TShortcutController(IShortcutHost &AForm, QWidget *AWindow, TShortcutToolBar *AToolBar, QTreeView *AReportList,
                        QListView *ASummaryList);
    ~TShortcutController() override;

    THooks Hooks;

    // Empties the list, reads the file and rebuilds the toolbar; true when read.
    bool LoadShortcuts();
    // Drops surplus separators, then writes the file; true when written. A failure is
    // shown in the status bar and the list keeps its change.
    bool SaveShortcuts();
    void AddFavorite(const TFavoriteRecord &ARecord);
    void RemoveSurplusSeparators();
    void UpdateToolbarButtons();
    // Runs the shortcut of the record at the index.
    void ShortcutButtonClick(int AIndex);

    // The result lists' pop-up menu; the lists open it on a right-click.
    QMenu *ResultListPopupMenu() const { return FResultListPopupMenu; }
    void ResultListPopupMenuPopup();
    void popAddShortcutNoteClick();
    void popAddShortcutQueryClick();
    void popAddShortcutWordsClick();

    // The toolbar's pop-up commands for the record at the index.
    void popToolbarSeparatorClick(int AIndex);
    void popToolbarButtonDelClick(int AIndex);
    // The records' old indexes in their new order.
    void ToolBar1Customized(const QList<int> &AOrder);

private:
    void AttachResultList(QAbstractItemView *AList);
    // Asks for the caption and adds the record under it; nothing when cancelled.
    void AskAndAdd(TFavoriteRecord ARecord, const QString &ADefaultCaption, const QString &AProposed);
    IFindResultNote *SelectedResultNote() const;
    QTreeWidgetItem *SelectedNodeBelowTop() const;
    QList<TFavoriteRecord> &List();

    IShortcutHost &FForm;
    QWidget *const FWindow;
    QPointer<TShortcutToolBar> FToolBar;
    QPointer<QTreeView> FReportList;
    QPointer<QListView> FSummaryList;
    QMenu *FResultListPopupMenu = nullptr;
    QAction *popAddShortcutNote = nullptr;
    QAction *popAddShortcutQuery = nullptr;
    QAction *popAddShortcutWords = nullptr;
};
