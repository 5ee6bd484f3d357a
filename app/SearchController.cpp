/*
 * Runs the search pane: the search box, one result model shown by both a report list and a summary
 * list, and the chains of find-note threads that fill that model page by page. ExecuteSearch reads
 * the selected tree node and the words, clears the result and starts a chain per searched node
 * through SearchTreeNode and StartChain. Each thread's terminate handler merges its page, updates
 * the counts and starts the next page. FSearchIndex, mirrored in the atomic shared with the
 * threads, is raised on every clear, so pages of older searches are dropped. FPagesUnderWay holds
 * the busy cursor while pages run.
 */
#include "SearchController.h"

#include <QSignalBlocker>

#include "AppIcons.h"
#include "HandOff.h"
#include "NotebookTree.h"
#include "SearchWords.h"
#include "SummaryDelegate.h"
#include "TreeNodeData.h"
#include "notes/NotePageControl.h"

#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/FindNoteThread.h"
#include "evernote/GuidValue.h"
#include "evernote/JsonFile.h"
#include "evernote/SummaryDownload.h"
#include "evernote/ThumbnailDownload.h"
#include "foundation/CommonLib.h"
#include "widgets/Language.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

namespace {

// The width of the date columns when their longest text fits in it.
constexpr int kDateColumnWidth = 120;

// The words of a page's filter searched the trash.
bool PageIsTrash(const TTavroEvernoteFindNoteThread &AThread)
{
    // A filter counts as trash only when its inactive flag is both set and true. A thread without
    // a filter counts as no trash.
    const auto filter = AThread.NoteFilter();
    return filter && filter->__isset.inactive && filter->inactive;
}

} // namespace

// The shared atomic starts at FSearchIndex and is later handed to each find thread, so every
// thread can read the current search while it runs.
TSearchController::TSearchController(ISearchHost &AForm, QLineEdit *ABox, QToolButton *AClearButton,
                                     QTreeView *AReportList, QListView *ASummaryList, QTimer *AWaitTimer)
    : FForm(AForm), FBox(ABox), FClearButton(AClearButton), FReportList(AReportList),
      FSummaryList(ASummaryList), FWaitTimer(AWaitTimer), FNoteFactory(MakeNoteItemFindResultNote),
      FCurrentIndex(std::make_shared<std::atomic<quint32>>(FSearchIndex))
{
    // The model and the delegate keep these lambdas. Through the QPointer, a call after this
    // controller is gone returns an empty answer instead of reaching freed members.
    QPointer<TSearchController> self(this);
    FModel = new TFindResultModel(
        FFindResultList, [self](const QDateTime &AMoment) { return self ? self->DateText(AMoment) : QString(); }, this);

    // Report list: a read-only list of whole rows with its three columns.
    FReportList->setModel(FModel);
    FReportList->setRootIsDecorated(false);
    FReportList->setUniformRowHeights(true);
    FReportList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FReportList->setSelectionMode(QAbstractItemView::SingleSelection);
    FReportList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FReportList->setAllColumnsShowFocus(true);
    QHeaderView *header = FReportList->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    // Only the title stretches. The date columns stay Interactive, so the widths FitDateColumns
    // gives them hold and the user can still drag them.
    header->setSectionResizeMode(TFindResultModel::ColumnTitle, QHeaderView::Stretch);
    for (int column : {int(TFindResultModel::ColumnCreated), int(TFindResultModel::ColumnUpdated)})
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    FitDateColumns();
    // A new style lays out its cells with other margins.
    FReportList->installEventFilter(this);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &TSearchController::FindListViewColumnClick);
    connect(FReportList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &ASelected) {
                // With single whole-row selection every selected index carries the same row. A
                // change that only deselects brings an empty set and opens nothing.
                if (!ASelected.isEmpty())
                    FindListViewSelectItem(ASelected.indexes().first().row());
            });
    connect(FReportList, &QAbstractItemView::doubleClicked, this, [this] { FindListViewDblClick(); });

    // Summary list: fixed 84-pixel items painted by the delegate, moved line by line.
    TSummaryDelegate::TSource source;
    // The delegate reads rows from the same model as the report list, so both views always show
    // the same notes.
    source.Note = [self](int ARow) { return self ? self->FModel->Note(ARow) : nullptr; };
    source.ShowThumbnail = [self] { return self && self->FForm.Preference().showThumbnail; };
    source.ShowSummary = [self] { return self && self->FForm.Preference().showSummary; };
    source.TagColor = [self](const QString &ATag) { return self ? self->GetTagColor(ATag) : std::nullopt; };
    source.DateText = [self](const QDateTime &AMoment) { return self ? self->DateText(AMoment) : QString(); };
    // The view keeps using its delegate until it goes, so the delegate goes with it.
    FSummaryDelegate = new TSummaryDelegate(std::move(source), FSummaryList);
    FSummaryList->setModel(FModel);
    FSummaryList->setModelColumn(TFindResultModel::ColumnTitle);
    FSummaryList->setItemDelegate(FSummaryDelegate);
    FSummaryList->setUniformItemSizes(true);
    // The items follow the list's width: laid out anew on each resize, never scrolled sideways.
    FSummaryList->setResizeMode(QListView::Adjust);
    FSummaryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FSummaryList->setSelectionMode(QAbstractItemView::SingleSelection);
    FSummaryList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FSummaryList->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FSummaryList->setSpacing(0);
    // Wheel events arrive at the viewport, not at the list itself, so the filter sits there.
    FSummaryList->viewport()->installEventFilter(this);
    connect(FSummaryList, &QAbstractItemView::clicked, this, [this] { FindControlListItemClick(); });
    connect(FSummaryList, &QAbstractItemView::doubleClicked, this, [this] { FindControlListItemDblClick(); });

    // Search box: delay timer, Enter, its own search button and the keys.
    FBox->installEventFilter(this);
    // Every edit restarts the wait timer, and the search runs only when the timer fires.
    connect(FBox, &QLineEdit::textChanged, this, &TSearchController::SearchWordsBoxChange);
    QAction *searchAction = FBox->addAction(appicons::ActionIcon(QStringLiteral("edit-find")),
                                            QLineEdit::TrailingPosition);
    searchAction->setObjectName(QStringLiteral("SearchWordsBoxSearchButton"));
    connect(searchAction, &QAction::triggered, this, &TSearchController::SearchWordsBoxInvokeSearch);
    // With no focus policy, a click on the clear button leaves the keyboard focus in the box.
    FClearButton->setFocusPolicy(Qt::NoFocus);
    connect(FClearButton, &QToolButton::clicked, this, &TSearchController::SearchWordsClearButtonClick);
    // Single-shot, so a search runs once per pause in typing.
    FWaitTimer->setSingleShot(true);
    connect(FWaitTimer, &QTimer::timeout, this, &TSearchController::FindWaitTimerTimer);
}

TSearchController::~TSearchController()
{
    // This drops the busy cursor if pages are still under way, so the override cursor does not
    // outlive the controller.
    SetPagesUnderWay(0);
    // The views outlive this object for a moment; they must not read the freed list.
    if (FReportList)
        FReportList->setModel(nullptr);
    if (FSummaryList)
        FSummaryList->setModel(nullptr);
}

// ---- words ----------------------------------------------------------------------

QString TSearchController::SearchWords() const
{
    return CleanSearchWords(FBox->text());
}

quint32 TSearchController::RaiseSearchIndex()
{
    // Stored into the shared atomic as well, so threads of the previous search can see that they
    // are outdated.
    ++FSearchIndex;
    FCurrentIndex->store(FSearchIndex);
    return FSearchIndex;
}

void TSearchController::ClearFindResult()
{
    // Whatever empties the lists ends the pages still under way, so none refills them.
    RaiseSearchIndex();
    // Pages still under way are no longer counted, because their late results fail the index check
    // and are dropped.
    SetPagesUnderWay(0);
    FModel->Clear();
    // The count and its total belong to the list they counted.
    FTotalCount = 0;
    FListIsTrash = false;
    // Panel 1 holds the note count, which now has nothing to count.
    FForm.StatusInfo(QString(), 0, 1);
}

void TSearchController::RefuseSearch()
{
    ClearFindResult();
    // The hint in the empty box shows why the list stays empty.
    FBox->setPlaceholderText(FForm.SearchBoxHint());
}

void TSearchController::AcceptSearch(const QString &AWords)
{
    // The words go into the history before the old result is cleared.
    AddSearchHistory(AWords);
    ClearFindResult();
}

void TSearchController::ExecuteSearch()
{
    // Stopping the timer keeps a pending edit from starting the same search a second time.
    FWaitTimer->stop();
    QTreeWidget *tree = FForm.NotebookTreeView();
    QTreeWidgetItem *node = tree ? tree->currentItem() : nullptr;
    // Only the trash ignores words; a search refused for want of words must leave the box
    // open, or no words could be typed after the trash.
    const TGuidValue *picked = node ? treenode::GuidValue(node) : nullptr;
    // The box is disabled only when the trash node is selected. Every other node, and no node at
    // all, leaves it enabled.
    FBox->setEnabled(!picked || picked->DataType() != QLatin1String("TrashRoot"));
    const QString words = SearchWords();
    // With requiredWords set, empty words refuse the search whatever node is selected.
    if (FForm.Config().requiredWords && words.isEmpty()) {
        RefuseSearch();
        return;
    }
    if (node) {
        if (treenode::HasData(node)) {
            // A top-level node that carries data is searched only when there are words.
            if (!node->parent() && words.isEmpty()) {
                RefuseSearch();
                return;
            }
            AcceptSearch(words);
            SearchTreeNode(node);
        } else {
            // Among the nodes without data, only the first sibling whose caption is the all-notes
            // caption searches. Any other such node starts nothing.
            const bool first = node->parent() ? node->parent()->indexOfChild(node) == 0
                                              : tree->indexOfTopLevelItem(node) == 0;
            if (first && node->text(0) == FForm.AllNotesCaption()) {
                if (words.isEmpty()) {
                    RefuseSearch();
                    return;
                }
                AcceptSearch(words);
                // The loop starts at 1 to skip the all-notes node itself. It stops when the
                // siblings run out or when a nested search has raised FSearchIndex past this one.
                const quint32 search = FSearchIndex;
                // The siblings are read afresh each time: starting a chain may change the tree.
                for (int i = 1;; ++i) {
                    QTreeWidgetItem *sibling = node->parent() ? node->parent()->child(i) : tree->topLevelItem(i);
                    if (!sibling || FSearchIndex != search)
                        break;
                    SearchTreeNode(sibling);
                }
            }
        }
    }
    // The hint is cleared after a search or after a node that searches nothing, but not after a
    // refusal, which returned earlier.
    FBox->setPlaceholderText(QString());
}

void TSearchController::StartChain(TTavroEvernote *AAccount, const QString &AWords, const QString &ANotebookGuid,
                                   const QStringList &ATagGuids, std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook,
                                   bool ATrash)
{
    // Without an account no thread starts, and the page count stays as it is.
    if (!AAccount)
        return;
    // The first page is sized by FirstSearchCount to roughly what the visible list can show.
    StartFindNoteThread(AAccount->FindNoteThread(FSearchIndex, AWords, ANotebookGuid, ATagGuids,
                                                 FirstSearchCount(), 0, std::move(ALinkedNotebook), false, 0, false,
                                                 ATrash));
}

void TSearchController::SearchTreeNode(QTreeWidgetItem *ANode)
{
    if (!ANode)
        return;
    // Every search re-enables the box, and only the trash branch below disables it again.
    FBox->setEnabled(true);
    const QString words = SearchWords();
    if (const TGuidValue *item = treenode::GuidValue(ANode)) {
        // The status goes to panel 2, with the words put in place of %s when there are any.
        if (words.isEmpty())
            FForm.StatusInfo(LoadLangString(QStringLiteral("StatusBar"), QStringLiteral("SearchNotebook"),
                                            QStringLiteral("Searching...")),
                             0, 2);
        else
            FForm.StatusInfo(LoadLangString(QStringLiteral("StatusBar"), QStringLiteral("SearchWords"),
                                            QStringLiteral("Searching \"%s\"..."))
                                 .replace(QStringLiteral("%s"), words),
                             0, 2);
        TTavroEvernote *account = item->RootEvernote();
        const QString type = item->DataType();
        if (type == QLatin1String("Notebook")) {
            StartChain(account, words, item->Guid(), {}, nullptr, false);
        } else if (type == QLatin1String("LinkedNotebook")) {
            auto linked = item->DataAs<ITavroLinkedNotebook>();
            if (linked)
                StartChain(account, words, linked->Guid(), {}, linked, false);
        } else if (type == QLatin1String("Stack")) {
            // A stack has no single notebook guid, so StackSearchWords joins the stack's name into
            // the words instead.
            StartChain(account, StackSearchWords(item->Value(), words), QString(), {}, nullptr, false);
        } else if (type == QLatin1String("Tag")) {
            StartChain(account, words, QString(), {item->Guid()}, nullptr, false);
        } else if (type == QLatin1String("LinkedNotebookTag")) {
            // A nested tag's parent is a tag: its linked notebook is the nearest one above.
            std::shared_ptr<ITavroLinkedNotebook> linked;
            // The walk stops at the first ancestor whose data is a linked notebook. If none is
            // found, nothing starts.
            for (QTreeWidgetItem *up = ANode->parent(); up && !linked; up = up->parent())
                if (const TGuidValue *upItem = treenode::GuidValue(up))
                    linked = upItem->DataAs<ITavroLinkedNotebook>();
            if (linked)
                StartChain(account, words, QString(), {item->Guid()}, linked, false);
        } else if (type == QLatin1String("NotebookRoot")) {
            StartChain(account, words, QString(), {}, nullptr, false);
        } else if (type == QLatin1String("TagRoot")) {
            // The tag root searches the account's words prefixed with "tag:* ".
            StartChain(account, QStringLiteral("tag:* ") + words, QString(), {}, nullptr, false);
        } else if (type == QLatin1String("TrashRoot")) {
            FBox->setEnabled(false);
            // The trash search ignores the words and passes the trash flag, so the box is
            // disabled.
            StartChain(account, QString(), QString(), {}, nullptr, true);
        } else if (type == QLatin1String("LinkedNotebookRoot")) {
            // Each linked notebook under the root gets its own chain.
            for (int i = 0; i < ANode->childCount(); ++i)
                SearchTreeNode(ANode->child(i));
        }
        // Any other data type starts nothing.
        return;
    }
    TTavroEvernote *account = treenode::Account(ANode);
    // A node without item data searches only as a top-level account root.
    if (!account || ANode->parent())
        return;
    StartChain(account, words, QString(), {}, nullptr, false);
    // After the account's own chain, only the first LinkedNotebookRoot child is searched, one
    // chain per linked notebook.
    for (int i = 0; i < ANode->childCount(); ++i) {
        const TGuidValue *child = treenode::GuidValue(ANode->child(i));
        if (child && child->DataType() == QLatin1String("LinkedNotebookRoot")) {
            SearchTreeNode(ANode->child(i));
            break;
        }
    }
}

int TSearchController::FirstSearchCount()
{
    const qint32 fixed = FForm.Config().searchFirstCount;
    // A configured count from 1 to 250 wins over the measured size.
    if (fixed >= 1 && fixed <= 250)
        return fixed;
    // This value is used when both lists are hidden.
    int result = 10;
    if (!FReportList->isHidden()) {
        const QHeaderView *header = FReportList->header();
        const int headerHeight = (FModel->columnCount() > 0 && !header->isHidden()) ? header->height() : 0;
        // The row height is measured once and cached, where 0 means not yet measured.
        if (FListViewItemHeight == 0) {
            // The height a row of text takes in this list, as its delegate would size it.
            QStyleOptionViewItem option;
            option.initFrom(FReportList);
            option.features |= QStyleOptionViewItem::HasDisplay;
            option.text = QStringLiteral("Ag");
            option.font = FReportList->font();
            FListViewItemHeight =
                FReportList->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), FReportList).height();
        }
        // 16 stands in when the style reports no positive height.
        const int rowHeight = FListViewItemHeight > 0 ? FListViewItemHeight : 16;
        // The result is the rows that fit plus one. For example, a 400-pixel list with a 24-pixel
        // header and 18-pixel rows gives 376 / 18 = 20, so 21 notes.
        result = (FReportList->height() - headerHeight) / rowHeight + 1;
    } else if (!FSummaryList->isHidden()) {
        // For example, a 500-pixel summary list gives 500 / 84 = 5, so 6 notes.
        result = FSummaryList->height() / TSummaryDelegate::ItemHeight + 1;
    }
    // A list too small to show a row still asks for one note.
    return std::max(result, 1);
}

void TSearchController::SetPagesUnderWay(int ACount)
{
    // The cursor is pushed only when the count goes from zero to positive, and popped only when it
    // goes from positive to zero. This keeps the override cursor stack balanced however many pages
    // run. Negative counts clamp to 0.
    const bool wasBusy = FPagesUnderWay > 0;
    FPagesUnderWay = std::max(ACount, 0);
    const bool busy = FPagesUnderWay > 0;
    if (busy == wasBusy)
        return;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TSearchController::StartFindNoteThread(TTavroEvernoteFindNoteThread *AThread)
{
    if (!AThread)
        return;
    // The count rises before Start, so a thread that ends at once still finds itself counted.
    SetPagesUnderWay(FPagesUnderWay + 1);
    QPointer<TSearchController> self(this);
    AThread->SetOnTerminate([self](TTavroEvernoteFindNoteThread *ASender) {
        if (self)
            self->FindNoteThreadTerminate(ASender);
    });
    AThread->SetCurrentIndex(FCurrentIndex);
    AThread->Start();
}

void TSearchController::FindNoteThreadTerminate(TTavroEvernoteFindNoteThread *AThread)
{
    // Pages of an older search never reach this handler: the count is the current search's.
    SetPagesUnderWay(FPagesUnderWay - 1);
    const quint32 search = AThread->GlobalIndex();
    // A search begun after this thread started makes its page stale.
    const bool stale = search != FSearchIndex;
    const auto page = AThread->NotesMetadataList();
    TTavroEvernote *account = AThread->RootEvernote();
    // Nothing is merged from a stale or failed page. The error shows only for the current search,
    // and the expired-token notice shows on panel 0 in either case.
    if (stale || !page) {
        if (!stale)
            FForm.StatusInfo(QStringLiteral("error: findNotesMetadata"), 0, 2);
        if (account && account->Expired())
            FForm.StatusInfo(QStringLiteral("Token expired. [%1])").arg(account->Username()), 0, 0);
        return;
    }
    // A page's texts show with the paint that follows the page, together with the lists
    // they count: the handler returns to the loop after short work. Painted now, they
    // would paint the list that the page before changed inside them, page after page,
    // whenever pages come faster than the loop gets idle.
    FForm.SetStatusText(QString(), 2);

    const bool brought = !page->notes.empty();
    TFindResultList made;
    made.reserve(page->notes.size());
    // Metadata for which the factory returns no note is skipped.
    for (const auto &metadata : page->notes)
        if (auto note = FNoteFactory(account, metadata, AThread->LinkedNotebook()))
            made.push_back(std::move(note));
    // Only each chain's first page adds the service's total. For example, with all accounts
    // searched, totals of 30 and 12 sum to 42.
    if (AThread->Offset() == 0)
        FTotalCount += page->totalNotes;
    FListIsTrash = PageIsTrash(*AThread);
    // For example, 21 notes listed out of 42 shows "21/42".
    FForm.SetStatusText(CountText(qint64(FFindResultList.size() + made.size())), 1);
    if (brought) {
        if (account)
            WatchDownloads(account);
        FModel->BeginChange();
        const size_t before = FFindResultList.size();
        std::move(made.begin(), made.end(), std::back_inserter(FFindResultList));
        // The new page is appended after the old rows, and MergeFindResultPage folds it in from
        // the index before into the preference's sort order.
        MergeFindResultPage(FFindResultList, before, PageIsTrash(*AThread), FForm.Preference().sortOrder,
                            FForm.Preference().sortAsc);
        FModel->EndChange();
        RepaintVisibleList();
    }
    // An empty page ends the chain.
    if (search != FSearchIndex || !brought)
        return;

    const qint32 running = AThread->TotalCount();
    // The next page starts while the notes fetched stay below both searchMax and the service's
    // total. For example, with 21 of 42 fetched and a searchMax of 500, one more page of the
    // clamped searchLimit size is requested. The count is raised for that page.
    if (running < FForm.Config().searchMax && running < page->totalNotes) {
        SetPagesUnderWay(FPagesUnderWay + 1);
        AThread->NextThread(true, ClampPageSize(FForm.Config().searchLimit));
        return;
    }
    // Each chain that ends selects the first row again.
    SelectFirstItem();
}

QString TSearchController::CountText(qint64 AListed) const
{
    QString count = FormatThousands(AListed);
    // When the listed count equals the total, only one number shows.
    if (AListed != FTotalCount)
        count += QLatin1Char('/') + FormatThousands(FTotalCount);
    return count;
}

void TSearchController::NoteRestoredFromTrash(const TTavroEvernote *AAccount, const QString &ANoteGuid)
{
    // Only a trash list can lose a restored note.
    if (!FListIsTrash)
        return;
    bool removed = false;
    bool selectedRemoved = false;
    // The row goes without opening its neighbour in the note's place.
    ++FSelectingQuietly;
    // Walking backwards keeps the rows not yet visited at their indexes while rows are removed.
    for (size_t i = FFindResultList.size(); i-- > 0;) {
        const IFindResultNote &note = *FFindResultList[i];
        if (note.RootEvernote() == AAccount && note.Guid() == ANoteGuid) {
            for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(FSummaryList),
                                            static_cast<QAbstractItemView *>(FReportList)})
                selectedRemoved = selectedRemoved || list->selectionModel()->isRowSelected(int(i), {});
            FModel->RemoveRow(int(i));
            // The total goes down with each removed row and never below 0.
            FTotalCount = std::max(0, FTotalCount - 1);
            removed = true;
        }
    }
    // A selection moved to a neighbour would mark a note that no view opened.
    if (selectedRemoved)
        for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(FSummaryList),
                                        static_cast<QAbstractItemView *>(FReportList)}) {
            // Blocking the signals keeps the cleared selection from reaching the open handlers.
            const QSignalBlocker quiet(list->selectionModel());
            list->selectionModel()->clear();
            list->viewport()->update();
        }
    --FSelectingQuietly;
    if (removed)
        FForm.StatusInfo(CountText(qint64(FFindResultList.size())), 0, 1);
}

void TSearchController::SelectFirstItem()
{
    if (FFindResultList.empty())
        return;
    const QModelIndex first = FModel->index(0, TFindResultModel::ColumnTitle);
    // Rows are marked this way only when FKeepOpenNotesSearch names the current search. Otherwise
    // the note is opened as well.
    if (FKeepOpenNotesSearch == FSearchIndex) {
        // Mark the first row only: the selection signals would open it in the active tab.
        for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(FSummaryList),
                                        static_cast<QAbstractItemView *>(FReportList)}) {
            if (list->isHidden())
                continue;
            const QSignalBlocker quiet(list->selectionModel());
            list->setCurrentIndex(first);
            list->viewport()->update();
        }
        return;
    }
    if (!FSummaryList->isHidden()) {
        // A current-index change does not emit clicked, so the click handler is called by hand.
        // The report list opens through its selectionChanged connection instead.
        FSummaryList->setCurrentIndex(first);
        FindControlListItemClick();
    } else if (!FReportList->isHidden()) {
        FReportList->setCurrentIndex(first);
    }
}

void TSearchController::RepaintVisibleList()
{
    if (!FReportList->isHidden())
        FReportList->viewport()->update();
    if (!FSummaryList->isHidden())
        FSummaryList->viewport()->update();
}

void TSearchController::WatchDownloads(TTavroEvernote *AAccount)
{
    QPointer<TSearchController> self(this);
    // Repaints only the summary list, since that is the list the delegate paints.
    const auto arrived = [self](const QString &) {
        // Called on a downloader's worker; the list is repainted on the main thread.
        HandToMainThread(self, [](TSearchController &AController) {
            if (AController.FSummaryList && !AController.FSummaryList->isHidden())
                AController.FSummaryList->viewport()->update();
        });
    };
    // This is set on every page that brings notes, for that page's account.
    AAccount->ThmbnailDownload().SetOnArrived(arrived);
    AAccount->SummaryDownload().SetOnArrived(arrived);
}

void TSearchController::SortFindResultList(bool ATrash)
{
    FModel->BeginChange();
    SortFindResult(FFindResultList, ATrash, FForm.Preference().sortOrder, FForm.Preference().sortAsc);
    FModel->EndChange();
    RepaintVisibleList();
}

void TSearchController::FitDateColumns()
{
    const TResultDateFormats formats = FForm.ResultDateFormats(FForm.Config().displaySeconds);
    const QFontMetrics metrics(FReportList->font());
    // Two-digit fields everywhere; every month and weekday for patterns that name them.
    QString widest;
    // Days 22 to 28 give two-digit days and all seven weekdays in every month. With 23:58:58.888,
    // the widest text any pattern yields for any month and weekday is found.
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            const QDateTime sample(QDate(2024, month, day), QTime(23, 58, 58, 888));
            for (const QString &pattern : {formats.Time, formats.DateTime, formats.YearDateTime}) {
                const QString text = FormatDateTimeText(pattern, sample);
                if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                    widest = text;
            }
        }
    }
    // Measured as the view's style lays out a cell, margins included.
    QStyleOptionViewItem cell;
    cell.initFrom(FReportList);
    cell.font = FReportList->font();
    cell.fontMetrics = metrics;
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    cell.text = widest;
    const int needed = FReportList->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), FReportList).width();
    QHeaderView *header = FReportList->header();
    for (int column : {int(TFindResultModel::ColumnCreated), int(TFindResultModel::ColumnUpdated)})
        header->resizeSection(column, std::max({kDateColumnWidth, needed, header->sectionSizeHint(column)}));
}

void TSearchController::ApplyFindListType()
{
    switch (FForm.Preference().listType) {
    case 0:
        FSummaryList->hide();
        FReportList->show();
        break;
    case 1:
        FReportList->hide();
        FSummaryList->show();
        break;
    // Any other list type leaves both lists as they are.
    default: break;
    }
}

// ---- history and word shortcuts ----------------------------------------------------

void TSearchController::AddSearchHistory(const QString &AWords)
{
    ::AddSearchHistory(FHistoryList, AWords);
}

QString TSearchController::SearchHistoryOlder(const QString &AWords) const
{
    return ::SearchHistoryOlder(FHistoryList, AWords);
}

QString TSearchController::SearchHistoryNewer(const QString &AWords) const
{
    return ::SearchHistoryNewer(FHistoryList, AWords);
}

QString TSearchController::WordsShortcutJsonFilePath() const
{
    return JoinPathParts({FForm.PreferenceDirectory(false), QStringLiteral("shortcutWords.json")});
}

void TSearchController::LoadWordsShortcuts()
{
    // Emptied first, so a file that fails to load leaves no shortcuts. The loaded list is copied
    // only when its status is Loaded.
    FWordsShortcutList.shortcuts.clear();
    TWordsShortcutList list;
    if (LoadJsonRecord(WordsShortcutJsonFilePath(), list).Status == TJsonFileStatus::Loaded)
        FWordsShortcutList = list;
}

bool TSearchController::SaveWordsShortcuts()
{
    // The preference directory is asked for with true before the save, while the path is built
    // with false.
    FForm.PreferenceDirectory(true);
    return SaveJsonRecord(WordsShortcutJsonFilePath(), FWordsShortcutList);
}

void TSearchController::SetWordsShortcut(int ADigit, const QString &AWords)
{
    // Saved only when ::SetWordsShortcut reports true.
    if (::SetWordsShortcut(FWordsShortcutList, ADigit, AWords))
        SaveWordsShortcuts();
}

bool TSearchController::GetWordsShortcut(int ADigit, QString &AWords) const
{
    return ::GetWordsShortcut(FWordsShortcutList, ADigit, AWords);
}

// ---- result list -------------------------------------------------------------------

int TSearchController::FindResultListNoteIndex(const TTavroEvernoteItem *ANoteItem) const
{
    // A note matches by guid alone, whatever its account. Returns the first match, or -1 for a
    // null item or a guid not in the list.
    if (!ANoteItem)
        return -1;
    const QString guid = ANoteItem->Guid();
    for (size_t i = 0; i < FFindResultList.size(); ++i)
        if (FFindResultList[i]->Guid() == guid)
            return int(i);
    return -1;
}

int TSearchController::FindResultListNoteSelect(const TTavroEvernoteItem *ANoteItem)
{
    const int index = FindResultListNoteIndex(ANoteItem);
    if (index < 0)
        return index;
    // The quiet counter keeps this selection from opening the note again.
    ++FSelectingQuietly;
    if (!FSummaryList->isHidden())
        FSummaryList->setCurrentIndex(FModel->index(index, TFindResultModel::ColumnTitle));
    else if (!FReportList->isHidden())
        FReportList->setCurrentIndex(FModel->index(index, TFindResultModel::ColumnTitle));
    --FSelectingQuietly;
    return index;
}

QString TSearchController::DateText(const QDateTime &AMoment) const
{
    const TResultDateFormats formats = FForm.ResultDateFormats(FForm.Config().displaySeconds);
    return FormatDateTimeRelative(AMoment, QDateTime(), true, formats.Time, formats.DateTime, formats.YearDateTime);
}

std::optional<QColor> TSearchController::GetTagColor(const QString &ATagName) const
{
    QColor color;
    return FForm.GetTagColor(ATagName, color) ? std::optional<QColor>(color) : std::nullopt;
}

// ---- events ------------------------------------------------------------------------

void TSearchController::FindWaitTimerTimer()
{
    FWaitTimer->stop();
    ExecuteSearch();
}

void TSearchController::SearchWordsBoxChange()
{
    // With a wait of 0 or less, typing searches nothing until Enter or the search button.
    if (FForm.Config().searchWordsWaitMSec > 0) {
        FWaitTimer->stop();
        FWaitTimer->start();
    }
}

void TSearchController::SearchWordsBoxInvokeSearch()
{
    FindWaitTimerTimer();
}

void TSearchController::SearchWordsClearButtonClick()
{
    // Empty words leave nothing to clear. Otherwise the box is emptied and the node is searched
    // without words.
    if (!SearchWords().isEmpty()) {
        FBox->clear();
        ExecuteSearch();
    }
    FBox->setFocus();
}

void TSearchController::OpenFromList(int ARow, bool AListHasFocus)
{
    IFindResultNote *note = FModel->Note(ARow);
    if (!note)
        return;
    // With alwaysOpenFirstTab set, the first tab becomes current before the note opens in it.
    if (FForm.Config().alwaysOpenFirstTab && FForm.NotePageControl()->count() > 0)
        FForm.NotePageControl()->setCurrentIndex(0);
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    // Modifiers count only while the list has the focus. Ctrl then opens a new tab and Shift opens
    // a window.
    const bool newTab = AListHasFocus && (keys & Qt::ControlModifier);
    const bool window = AListHasFocus && (keys & Qt::ShiftModifier);
    FForm.OpenNoteByNoteItem(note, newTab, window);
}

void TSearchController::FindListViewSelectItem(int ARow)
{
    // Positive while the code moves the selection itself.
    if (FSelectingQuietly > 0)
        return;
    OpenFromList(ARow, FReportList->hasFocus());
}

void TSearchController::FindListViewDblClick()
{
    // A double-click always opens a window.
    if (IFindResultNote *note = FModel->Note(FReportList->currentIndex().row()))
        FForm.OpenNoteByNoteItem(note, false, true);
}

void TSearchController::FindListViewColumnClick(int AColumn)
{
    int order = 0;
    switch (AColumn) {
    case TFindResultModel::ColumnTitle: order = SortOrderTitle; break;
    case TFindResultModel::ColumnCreated: order = SortOrderCreated; break;
    case TFindResultModel::ColumnUpdated: order = SortOrderUpdated; break;
    default: return;
    }
    TSorvanelPreference &preference = FForm.Preference();
    // Clicking the column already sorted flips the direction. Any other sortable column takes over
    // and keeps the direction. For example, Created ascending clicked on Created gives Created
    // descending, and then Title gives Title descending.
    if (preference.sortOrder == order)
        preference.sortAsc = !preference.sortAsc;
    else
        preference.sortOrder = quint8(order);
    FForm.SavePreference();
    // Every account gets the new order before the search runs again.
    for (const auto &account : FForm.EvernoteList()) {
        account->SetFindSortOrder(preference.sortOrder);
        account->SetFindSortAsc(preference.sortAsc);
    }
    ExecuteSearch();
}

void TSearchController::FindControlListItemClick()
{
    OpenFromList(FSummaryList->currentIndex().row(), FSummaryList->hasFocus());
}

void TSearchController::FindControlListItemDblClick()
{
    if (IFindResultNote *note = FModel->Note(FSummaryList->currentIndex().row()))
        FForm.OpenNoteByNoteItem(note, false, true);
}

bool TSearchController::BoxKeyPress(QKeyEvent *AEvent)
{
    const int key = AEvent->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        FindWaitTimerTimer();
        return true;
    }
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    // Up and Down walk the history, with keypad state ignored. They are consumed even when the
    // history gives nothing.
    if (mods == Qt::NoModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const QString words = key == Qt::Key_Up ? SearchHistoryOlder(SearchWords()) : SearchHistoryNewer(SearchWords());
        if (!words.isEmpty()) {
            FBox->setText(words);
            FBox->setCursorPosition(int(words.size()));
        }
        return true;
    }
    const int digit = MainKeyboardDigit(*AEvent);
    // Returns false when the key is not a main-keyboard digit from 1 up, so the box handles it.
    if (digit < 1)
        return false;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        const QString words = SearchWords();
        SetWordsShortcut(digit, words);
        // The stored words show on panel 2 and clear after 4 seconds.
        FForm.StatusInfo(QStringLiteral("Ctrl + %1 = \"%2\"").arg(digit).arg(words), 4, 2);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        QString words;
        if (GetWordsShortcut(digit, words)) {
            FBox->setText(words);
            FBox->setCursorPosition(int(words.size()));
        }
        return true;
    }
    return false;
}

bool TSearchController::SummaryWheel(QWheelEvent *AEvent)
{
    if (!FForm.Config().summaryMouseScrollFixed)
        return false;
    const int delta = AEvent->angleDelta().y();
    if (delta == 0)
        return false;
    // One notch is 120 units, and any smaller move still scrolls one item. For example, a delta of
    // -240 moves two items down.
    const int steps = std::max(1, std::abs(delta) / 120);
    for (int i = 0; i < steps; ++i)
        FSummaryList->verticalScrollBar()->triggerAction(delta < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                   : QAbstractSlider::SliderSingleStepSub);
    AEvent->accept();
    return true;
}

bool TSearchController::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Key presses and wheel events return the handlers' answer, where true swallows the event.
    if (AWatched == FBox && AEvent->type() == QEvent::KeyPress)
        return BoxKeyPress(static_cast<QKeyEvent *>(AEvent));
    if (FSummaryList && AWatched == FSummaryList->viewport() && AEvent->type() == QEvent::Wheel)
        return SummaryWheel(static_cast<QWheelEvent *>(AEvent));
    // A style or font change refits the date columns but still passes the event on.
    if (AWatched == FReportList && (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::FontChange))
        FitDateColumns();
    return QObject::eventFilter(AWatched, AEvent);
}
