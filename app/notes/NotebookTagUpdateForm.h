#pragma once

#include "WorkerGroup.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTavroEvernote;
class TTavroEvernoteItem;

// What the dialog needs of the program around it.
struct TNotebookTagUpdateHost {
    // Runs the service update away from the main thread; false when refused.
    std::function<bool(TWorkerGroup::TWork)> StartWorker;
    // The colour a tag name is drawn in, none for the normal colour.
    std::function<std::optional<QColor>(const QString &ATagName)> TagColor;
    // Keeps the note's account alive while an update runs (may be empty).
    std::shared_ptr<TTavroEvernote> Account;
};

// Files one note of the account's own notebooks: its notebook from a drop-down list
// and its tags from a tree of check boxes nested by parent tag, both sent in one
// update. The dialog works on its own copy of the note.
class TNotebookTagUpdateForm : public QDialog {
    Q_OBJECT

public:
    TNotebookTagUpdateForm(std::shared_ptr<TTavroEvernoteItem> ANoteItem, TNotebookTagUpdateHost AHost,
                           QWidget *AParent = nullptr);
    ~TNotebookTagUpdateForm() override;

    // True once the service took an update.
    bool UpdateResult = false;

    void LoadNotebooks();
    void LoadTags();
    bool NotebookChanged() const;
    bool TagsChanged() const;
    // The GUIDs of the checked tags, from the last node to the first.
    QStringList CheckedTagGuids() const;
    QString SelectedNotebookGuid() const;
    // An update is on its way; the dialog takes no input meanwhile.
    bool Updating() const { return FUpdating; }
    void UpdateButtonClick();

    // Tells the user that the update failed; the default shows a warning box.
    std::function<void(const QString &AText)> ShowFailure;

    static constexpr int TagGuidRole = Qt::UserRole + 1;

signals:
    // An update came back (after the dialog has acted on it).
    void UpdateDone(bool AOk);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void ChoiceChanged();
    void UpdateFinished(bool AOk);
    void SetInputEnabled(bool AEnabled);

    std::shared_ptr<TTavroEvernoteItem> FNoteItem;
    TNotebookTagUpdateHost FHost;
    QStringList FNotebookGuidList;
    // What the note carried when the dialog opened.
    QString FNoteNotebookGuid;
    QStringList FNoteTagGuids;
    QStringList FShownTagGuids;
    bool FUpdating = false;

    QLabel *NotebookLabel = nullptr;
    QComboBox *NotebookComboBox = nullptr;
    QLabel *TagLabel = nullptr;
    QTreeWidget *TagTreeView = nullptr;
    QPushButton *UpdateButton = nullptr;
    QPushButton *CancelButton = nullptr;
};

// A copy of the note item for a window that must not depend on another's copy.
std::shared_ptr<TTavroEvernoteItem> CopyNoteItem(const TTavroEvernoteItem &ANoteItem);

// Runs the dialog modally, centred over AOwner, for a copy of the note (a note of the
// account's own notebooks, not in the trash); true when the note was updated.
bool ShowNotebookTagUpdateForm(const TTavroEvernoteItem &ANoteItem, TNotebookTagUpdateHost AHost, QWidget *AOwner);
