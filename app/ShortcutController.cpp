/*
 * Keeps the window's favorite list, its shortcut.json file and the shortcut toolbar in step, and
 * turns toolbar and result-list commands into list changes. Each change to the list (add,
 * separator, delete, reorder) follows one order: edit the window's list in place, save the file,
 * then rebuild the toolbar buttons from the list. A toolbar click either opens the stored note or
 * sets the search words and notebook node and starts one search. The result lists share one pop-up
 * menu whose commands are enabled from a snapshot taken as it opens, and every question goes
 * through Hooks so it can be answered without a dialog.
 */
#include "ShortcutController.h"

#include "FavoriteList.h"
#include "FavoriteNode.h"
#include "FindResultList.h"
#include "GuiMainForm.h"
#include "SearchController.h"
#include "ShortcutToolBar.h"
#include "WindowPlacement.h"
#include "foundation/Language.h"
#include "foundation/WindowHelpers.h"

#include <QAction>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// The language-file section every message text here is looked up in; the given text is the
// fallback.
const QString kDialog = QStringLiteral("Dialog");

} // namespace

TShortcutController::TShortcutController(TGuiMainForm &AForm, TShortcutToolBar *AToolBar, QTreeView *AReportList,
                                         QListView *ASummaryList)
    : FForm(AForm), FToolBar(AToolBar), FReportList(AReportList), FSummaryList(ASummaryList)
{
    // The QPointer lets the code notice a dialog destroyed during the nested exec loop.
    Hooks.InputQuery = [this](const QString &ACaption, const QString &APrompt, QString &AValue) {
        // On the heap: a window that goes while the question runs takes it along.
        QPointer<QInputDialog> dialog(new QInputDialog(&FForm));
        dialog->setWindowTitle(ACaption);
        dialog->setLabelText(APrompt);
        dialog->setTextValue(AValue);
        FitWidthToTitle(dialog);
        // Tested after exec: if the dialog was destroyed while it ran, the pointer is null, the
        // answer counts as cancelled and AValue keeps its old text.
        const bool ok = dialog->exec() == QDialog::Accepted && dialog;
        if (ok)
            AValue = dialog->textValue();
        // Deleting through a null pointer does nothing, so this line holds for both outcomes.
        delete dialog.data();
        return ok;
    };
    // Only an explicit Yes returns true; No or closing the box returns false.
    Hooks.Confirm = [this](const QString &AText) {
        return MessageDlgCenter(AText, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo, &FForm) == mrYes;
    };

    // A child of the window, so the window's translation reaches its items.
    FResultListPopupMenu = new QMenu(&FForm);
    FResultListPopupMenu->setObjectName(QStringLiteral("ResultListPopupMenu"));
    popAddShortcutNote = FResultListPopupMenu->addAction(QStringLiteral("Add shortcut &note"), this,
                                                         &TShortcutController::popAddShortcutNoteClick);
    popAddShortcutNote->setObjectName(QStringLiteral("popAddShortcutNote"));
    popAddShortcutQuery = FResultListPopupMenu->addAction(QStringLiteral("Add shortcut note&book && words"), this,
                                                          &TShortcutController::popAddShortcutQueryClick);
    popAddShortcutQuery->setObjectName(QStringLiteral("popAddShortcutQuery"));
    popAddShortcutWords = FResultListPopupMenu->addAction(QStringLiteral("Add shortcut words"), this,
                                                          &TShortcutController::popAddShortcutWordsClick);
    popAddShortcutWords->setObjectName(QStringLiteral("popAddShortcutWords"));
    // The enabled state is recomputed each time the menu is about to open, so it always reflects
    // the current selection and search words.
    connect(FResultListPopupMenu, &QMenu::aboutToShow, this, &TShortcutController::ResultListPopupMenuPopup);
    // Both lists share the one menu; a null list is skipped.
    AttachResultList(AReportList);
    AttachResultList(ASummaryList);

    if (FToolBar) {
        connect(FToolBar, &TShortcutToolBar::ButtonClicked, this, &TShortcutController::ShortcutButtonClick);
        connect(FToolBar, &TShortcutToolBar::SeparatorRequested, this,
                &TShortcutController::popToolbarSeparatorClick);
        connect(FToolBar, &TShortcutToolBar::DeleteRequested, this, &TShortcutController::popToolbarButtonDelClick);
        connect(FToolBar, &TShortcutToolBar::Customized, this, &TShortcutController::ToolBar1Customized);
    }
}

TShortcutController::~TShortcutController() = default;

void TShortcutController::AttachResultList(QAbstractItemView *AList)
{
    if (!AList)
        return;
    AList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For item views the requested position is in viewport coordinates, so it is mapped from the
    // viewport, not the list itself.
    connect(AList, &QWidget::customContextMenuRequested, this, [this, AList](const QPoint &APos) {
        FResultListPopupMenu->popup(AList->viewport()->mapToGlobal(APos));
    });
}

QList<TFavoriteRecord> &TShortcutController::List()
{
    // A reference into the window's record, so every edit here changes the window's list directly.
    return FForm.FFavoriteList.favorites;
}

// ---- file and buttons ------------------------------------------------------------

bool TShortcutController::LoadShortcuts()
{
    // An undecodable file leaves the toolbar empty; the next save keeps it aside.
    const TJsonFileRead read = favorites::LoadFavoriteFile(FForm.ShortcutJsonFilePath(), FForm.FFavoriteList);
    // The buttons are rebuilt whatever the read's status; only a fully loaded file gives true.
    UpdateToolbarButtons();
    return read.Status == TJsonFileStatus::Loaded;
}

bool TShortcutController::SaveShortcuts()
{
    // Called with create set so the folder can exist before the first write.
    FForm.PreferenceDirectory(true);
    if (favorites::SaveFavoriteFile(FForm.ShortcutJsonFilePath(), FForm.FFavoriteList))
        return true;
    // The failure stays in status panel 0 with 20 as its time value; the list in memory keeps the
    // change.
    FForm.StatusInfo(LoadLangString(kDialog, QStringLiteral("ShortcutSaveFailed"),
                                    QStringLiteral("The shortcuts could not be saved (shortcut.json).")),
                     20, 0);
    return false;
}

void TShortcutController::AddFavorite(const TFavoriteRecord &ARecord)
{
    // Appended at the end, so the new shortcut becomes the last button.
    List().append(ARecord);
    SaveShortcuts();
    UpdateToolbarButtons();
}

void TShortcutController::RemoveSurplusSeparators()
{
    favorites::RemoveSurplusSeparators(List());
}

void TShortcutController::UpdateToolbarButtons()
{
    if (FToolBar)
        FToolBar->SetButtons(List());
}

// ---- running a shortcut ------------------------------------------------------------

void TShortcutController::ShortcutButtonClick(int AIndex)
{
    // An index from a stale toolbar is ignored rather than trusted.
    if (AIndex < 0 || AIndex >= List().size())
        return;
    // A copy, since opening a note or searching may change the list.
    const TFavoriteRecord record = List()[AIndex];
    // A record with a note GUID only opens that note in a new tab; its words and notebook are not
    // used.
    if (!record.noteGuid.isEmpty()) {
        FForm.OpenNoteByGuid(record.userId, record.shard, record.noteGuid, record.linkedNotebookGuid, true, false);
        return;
    }
    // Stopped first so a pending delayed search with the old words cannot run as well.
    QTimer *timer = FForm.FindWaitTimer();
    timer->stop();
    TNotebookTreeView *tree = FForm.NotebookTreeView();
    QTreeWidgetItem *node = tree->FindFavoriteNode(record);
    if (!record.words.isEmpty()) {
        FForm.SearchWordsBox()->setText(record.words);
        // The text change started the delay: the search below is the only one.
        timer->stop();
    }
    // Selecting a different node lets the tree run its own delayed search; when the node is
    // missing or already current the search runs now, so each click gives exactly one search.
    // Example: words "x" on the current node sets the text, stops the timer and calls
    // ExecuteSearch once.
    if (node && node != tree->currentItem())
        tree->setCurrentItem(node); // the tree searches after its change delay
    else
        FForm.ExecuteSearch();
}

// ---- result lists' pop-up menu -----------------------------------------------------

IFindResultNote *TShortcutController::SelectedResultNote() const
{
    const TFindResultModel *model = FForm.Search().Model();
    // The report list wins when visible: its current row if selected, else the first selected row,
    // else no note.
    if (FReportList && FReportList->isVisibleTo(&FForm) && FReportList->selectionModel()) {
        const QItemSelectionModel *selection = FReportList->selectionModel();
        const QModelIndex current = FReportList->currentIndex();
        if (current.isValid() && selection->isSelected(current))
            return model->Note(current.row());
        const QModelIndexList rows = selection->selectedRows();
        return rows.isEmpty() ? nullptr : model->Note(rows.first().row());
    }
    if (FSummaryList && FSummaryList->isVisibleTo(&FForm))
        return model->Note(FSummaryList->currentIndex().row());
    return nullptr;
}

QTreeWidgetItem *TShortcutController::SelectedNodeBelowTop() const
{
    QTreeWidgetItem *node = FForm.NotebookTreeView()->currentItem();
    // Top-level nodes have no parent and do not count.
    return node && node->parent() ? node : nullptr;
}

void TShortcutController::ResultListPopupMenuPopup()
{
    favorites::TResultMenuInput input;
    // Only a snapshot is gathered here; ResultMenuState decides which commands are enabled.
    input.ResultNotEmpty = !FForm.Search().FindResultList().empty();
    if (FReportList) {
        input.ReportVisible = FReportList->isVisibleTo(&FForm);
        input.ReportHasSelection = FReportList->selectionModel() && FReportList->selectionModel()->hasSelection();
    }
    if (FSummaryList) {
        input.SummaryVisible = FSummaryList->isVisibleTo(&FForm);
        input.SummaryItemIndex = FSummaryList->currentIndex().row();
    }
    input.TreeNodeBelowTop = SelectedNodeBelowTop() != nullptr;
    input.SearchWords = FForm.Search().SearchWords();
    const favorites::TResultMenuState state = favorites::ResultMenuState(input);
    popAddShortcutNote->setEnabled(state.AddNote);
    popAddShortcutQuery->setEnabled(state.AddNodeAndWords);
    popAddShortcutWords->setEnabled(state.AddWords);
}

void TShortcutController::AskAndAdd(TFavoriteRecord ARecord, const QString &ADefaultCaption,
                                    const QString &AProposed)
{
    const QString caption = LoadLangString(kDialog, QStringLiteral("ShortcutDialogCaption"), ADefaultCaption);
    const QString prompt =
        LoadLangString(kDialog, QStringLiteral("ShortcutDialogMessage"), QStringLiteral("Input tool button caption"));
    // A missing InputQuery hook counts as a cancel, so nothing is added.
    const auto name = favorites::AskShortcutCaption(
        [&](QString &AValue) { return Hooks.InputQuery && Hooks.InputQuery(caption, prompt, AValue); }, AProposed);
    if (!name)
        return;
    // The entered caption replaces any name the record already had.
    ARecord.name = *name;
    AddFavorite(ARecord);
}

void TShortcutController::popAddShortcutNoteClick()
{
    IFindResultNote *note = SelectedResultNote();
    if (!note)
        return;
    // Copied now: the result list may change while the question is open.
    const TFavoriteRecord record = favorites::FavoriteFromNote(*note);
    AskAndAdd(record, QStringLiteral("Note shortcut"), note->Title());
}

void TShortcutController::popAddShortcutQueryClick()
{
    QTreeWidgetItem *node = FForm.NotebookTreeView()->currentItem();
    if (!node)
        return;
    TFavoriteRecord record;
    QString caption;
    // The node fills the record and proposes its caption; the current search words are stored too,
    // and they become the proposed caption when not empty.
    favorites::FavoriteFromNode(record, node, caption);
    record.words = FForm.Search().SearchWords();
    AskAndAdd(record, QStringLiteral("Search notebook & words shortcut"),
              record.words.isEmpty() ? caption : record.words);
}

void TShortcutController::popAddShortcutWordsClick()
{
    const QString words = FForm.Search().SearchWords();
    // Words of only blanks add nothing; otherwise the words are stored untrimmed.
    if (words.trimmed().isEmpty())
        return;
    TFavoriteRecord record;
    record.words = words;
    AskAndAdd(record, QStringLiteral("Search words shortcut"), words);
}

// ---- toolbar's pop-up menu and reordering -------------------------------------------

void TShortcutController::popToolbarSeparatorClick(int AIndex)
{
    if (AIndex < 0 || AIndex >= List().size())
        return;
    // A default record is inserted before the clicked button, shifting it and those after it one
    // place right.
    List().insert(AIndex, TFavoriteRecord{});
    SaveShortcuts();
    UpdateToolbarButtons();
}

void TShortcutController::popToolbarButtonDelClick(int AIndex)
{
    if (AIndex < 0 || AIndex >= List().size())
        return;
    const TFavoriteRecord record = List()[AIndex];
    // Separators are removed without a question.
    if (!favorites::IsSeparator(record)) {
        // The question is the message, a line break, then the shortcut's name in quotes.
        const QString text = LoadLangString(kDialog, QStringLiteral("ShortcutDeleteConfirmation"),
                                            QStringLiteral("Can I delete the shortcut?"))
                             + QStringLiteral("\r\n\"") + record.name + u'"';
        // A missing Confirm hook counts as No.
        if (!Hooks.Confirm || !Hooks.Confirm(text))
            return;
        // The list is the one the question was asked about.
        if (AIndex >= List().size() || !(List()[AIndex] == record))
            return;
    }
    // Reached either for a separator or after a Yes on an unchanged list.
    List().removeAt(AIndex);
    SaveShortcuts();
    UpdateToolbarButtons();
}

void TShortcutController::ToolBar1Customized(const QList<int> &AOrder)
{
    // The whole list is replaced by the reordered copy, then saved and redrawn so the buttons
    // match the stored order.
    List() = favorites::ReorderedFavorites(List(), AOrder);
    SaveShortcuts();
    UpdateToolbarButtons();
}
