#pragma once

#include "FindResultList.h"
#include "evernote/JsonRecords.h"

#include <QColor>
#include <QLineEdit>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QTreeWidgetItem;
class TNotebookTreeView;
class TNotePageControl;
class TTavroEvernote;
class TTavroEvernoteItem;
class TSummaryDelegate;
class TTavroEvernoteFindNoteThread;

// The date patterns of the result lists, with or without seconds.
struct TResultDateFormats {
    QString Time;
    QString DateTime;
    QString YearDateTime;
};

// What the search needs of the main window; the window implements it.
class ISearchHost {
public:
    virtual const TSorvanelConfig &Config() const = 0;
    // The view state: sort order and list type; saved after a change.
    virtual TSorvanelPreference &Preference() = 0;
    virtual bool SavePreference() = 0;
    virtual void StatusInfo(const QString &S, int Sec, int APanel) = 0;
    // Sets a status text that shows with the window's next paint, not painted at once.
    virtual void SetStatusText(const QString &S, int APanel) = 0;
    virtual const std::vector<std::shared_ptr<TTavroEvernote>> &EvernoteList() const = 0;
    virtual TNotebookTreeView *NotebookTreeView() const = 0;
    virtual TNotePageControl *NotePageControl() const = 0;
    virtual QString PreferenceDirectory(bool ACreate = true) const = 0;
    virtual bool GetTagColor(const QString &ATagName, QColor &AColor) const = 0;
    // The caption of the tree's node over all accounts, and the search box's hint.
    virtual QString AllNotesCaption() const = 0;
    virtual QString SearchBoxHint() const = 0;
    virtual TResultDateFormats ResultDateFormats(bool ASeconds) const = 0;
    // Opens a note of the result lists: in the active tab, a new tab or its own window.
    virtual void OpenNoteByNoteItem(IFindResultNote *ANote, bool ANewTab, bool AOwnWindow) = 0;

protected:
    ~ISearchHost() = default;
};

// The search side of the main window: the search box with its delay, history and word
// shortcuts, the dispatch of a search to the selected tree node, the page chains and
// their completion, and the report and summary lists of the result. Main thread only.
class TSearchController : public QObject {
    Q_OBJECT
public:
    // The search with this index selects its first note without opening it: a note link
    // handed over with the words has just opened its own tab, which must keep its note.
    void KeepOpenNotesForSearch(quint32 ASearchIndex) { FKeepOpenNotesSearch = ASearchIndex; }

    TSearchController(ISearchHost &AForm, QLineEdit *ABox, QToolButton *AClearButton, QTreeView *AReportList,
                      QListView *ASummaryList, QTimer *AWaitTimer);
    ~TSearchController() override;

    QString SearchWords() const;
    void ExecuteSearch();
    void SearchTreeNode(QTreeWidgetItem *ANode);
    int FirstSearchCount();
    void StartFindNoteThread(TTavroEvernoteFindNoteThread *AThread);
    void FindNoteThreadTerminate(TTavroEvernoteFindNoteThread *AThread);
    void SortFindResultList(bool ATrash);
    void ApplyFindListType();
    // Widens the date columns of the report list to the longest text the current date
    // patterns give (with or without seconds); never narrower than their first width.
    void FitDateColumns();
    // Empties both lists and the result; pages still under way no longer count.
    void ClearFindResult();
    // A note view took the account's note out of the trash: a list of the trash drops it,
    // and its count follows.
    void NoteRestoredFromTrash(const TTavroEvernote *AAccount, const QString &ANoteGuid);
    // The number of the current search; each search (and each emptying) takes a new one.
    quint32 SearchIndex() const { return FSearchIndex; }
    // Takes a new search number, so pages of earlier searches no longer count; the new number.
    quint32 RaiseSearchIndex();
    // The height of a report row, measured at the first search that needs it (0 before).
    qint32 ListViewItemHeight() const { return FListViewItemHeight; }
    const QStringList &HistoryList() const { return FHistoryList; }
    const TWordsShortcutList &WordsShortcuts() const { return FWordsShortcutList; }

    void AddSearchHistory(const QString &AWords);
    QString SearchHistoryOlder(const QString &AWords) const;
    QString SearchHistoryNewer(const QString &AWords) const;

    QString WordsShortcutJsonFilePath() const;
    void LoadWordsShortcuts();
    bool SaveWordsShortcuts();
    void SetWordsShortcut(int ADigit, const QString &AWords);
    bool GetWordsShortcut(int ADigit, QString &AWords) const;

    // Position of the first note with the item's GUID, -1 when none.
    int FindResultListNoteIndex(const TTavroEvernoteItem *ANoteItem) const;
    // The same position; when found, that row becomes the current one of the visible list
    // without opening the note again (a view shows it already).
    int FindResultListNoteSelect(const TTavroEvernoteItem *ANoteItem);

    // ---- event handlers ----
    void FindWaitTimerTimer();
    void SearchWordsBoxChange();
    void SearchWordsBoxInvokeSearch();
    void SearchWordsClearButtonClick();
    void FindListViewSelectItem(int ARow);
    void FindListViewDblClick();
    void FindListViewColumnClick(int AColumn);
    void FindControlListItemClick();
    void FindControlListItemDblClick();

    // A time as the lists show it, relative to now.
    QString DateText(const QDateTime &AMoment) const;
    // A tag name's colour from the tag-colour list.
    std::optional<QColor> GetTagColor(const QString &ATagName) const;

    const TFindResultList &FindResultList() const { return FFindResultList; }
    TFindResultModel *Model() const { return FModel; }
    QTreeView *ReportList() const { return FReportList; }
    QListView *SummaryList() const { return FSummaryList; }
    TSummaryDelegate *SummaryDelegate() const { return FSummaryDelegate; }
    // How page entries become note objects; by default note items of the page's account.
    void SetNoteFactory(TFindResultNoteFactory AFactory) { FNoteFactory = std::move(AFactory); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool BoxKeyPress(class QKeyEvent *AEvent);
    bool SummaryWheel(class QWheelEvent *AEvent);
    void AcceptSearch(const QString &AWords);
    void RefuseSearch();
    void StartChain(TTavroEvernote *AAccount, const QString &AWords, const QString &ANotebookGuid,
                    const QStringList &ATagGuids, std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook, bool ATrash);
    // The busy cursor shows while any page of the current search is under way: the chains
    // of several accounts run at once.
    void SetPagesUnderWay(int ACount);
    // The count panel's text for ACount notes listed of the first pages' total.
    QString CountText(qint64 AListed) const;
    void OpenFromList(int ARow, bool AListHasFocus);
    void SelectFirstItem();
    void RepaintVisibleList();
    // Thumbnails and summaries arriving for the account's notes repaint the summary list.
    void WatchDownloads(TTavroEvernote *AAccount);

    ISearchHost &FForm;
    QPointer<QLineEdit> FBox;
    QPointer<QToolButton> FClearButton;
    QPointer<QTreeView> FReportList;
    QPointer<QListView> FSummaryList;
    QPointer<QTimer> FWaitTimer;
    TFindResultList FFindResultList;
    TFindResultModel *FModel = nullptr;
    TSummaryDelegate *FSummaryDelegate = nullptr;
    TFindResultNoteFactory FNoteFactory;
    quint32 FSearchIndex = 0;
    // The notes the current search's pages reported in all.
    qint32 FTotalCount = 0;
    // The current search lists the trash.
    bool FListIsTrash = false;
    qint32 FListViewItemHeight = 0;
    QStringList FHistoryList;
    TWordsShortcutList FWordsShortcutList;
    // Mirrors the search number for the page threads, so stale pages skip their service
    // call.
    std::shared_ptr<std::atomic<quint32>> FCurrentIndex;
    int FPagesUnderWay = 0;
    // Above 0 while a row is selected for a note that a view shows already.
    int FSelectingQuietly = 0;
    std::optional<quint32> FKeepOpenNotesSearch;
};
