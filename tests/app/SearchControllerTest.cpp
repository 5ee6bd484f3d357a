/*
 * Tests the search side of the main window. Pure helpers for search words, history, word shortcuts
 * and digit keys are tested on their own, and list sorting and page merging are checked against a
 * written-out comparison. TGuiMainForm's whole search then runs against the fake service: from the
 * chosen tree node and words, through chained pages per account and linked notebook, to the lists,
 * status texts, busy cursor and drawing. TTestNote supplies list notes where only sorting and
 * drawing matter. SearchFormTest builds its own tree over two signed-in accounts, and WaitIdle
 * decides when every chain of a search has ended.
 */
#include "support/EventWait.h"
#include "support/SharedNotebookStandIn.h"
#include "app/FindResultList.h"
#include "foundation/CommonLib.h"
#include "app/GuiMainForm.h"
#include "app/SearchController.h"
#include "app/SearchWords.h"
#include "app/SummaryDelegate.h"
#include "app/TreeNodeData.h"
#include "app/notes/NoteFrame.h"
#include "evernote/JsonFile.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/FindNoteThread.h"
#include "evernote/GuidValue.h"
#include "evernote/LinkedNotebookIntf.h"
#include "support/ConfigFolder.h"
#include "support/MessageBoxCloser.h"

#include <FakeEvernote.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace std::chrono_literals;

// Lets gtest print QString values as quoted UTF-8 in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// A note of the lists made directly, for sorting and drawing.
class TTestNote final : public IFindResultNote {
public:
    // Times are seconds since the epoch; a deleted time of 0 gives the epoch itself.
    TTestNote(QString ATitle, qint64 ACreated, qint64 AUpdated, qint64 ADeleted = 0)
        : FTitle(std::move(ATitle)), FCreated(QDateTime::fromSecsSinceEpoch(ACreated)),
          FUpdated(QDateTime::fromSecsSinceEpoch(AUpdated)), FDeleted(QDateTime::fromSecsSinceEpoch(ADeleted))
    {
    }
    // The title doubles as the guid. Titles repeat in the merge test, which tells notes apart by
    // Summary instead.
    QString Guid() const override { return FTitle; }
    qint32 UpdateSequenceNum() const override { return 1; }
    QString Title() const override { return FTitle; }
    QDateTime Created() const override { return FCreated; }
    QDateTime Updated() const override { return FUpdated; }
    QDateTime Deleted() const override { return FDeleted; }
    QStringList TagNames() const override { return Tags; }
    // Counts each request and keeps the size asked for, so tests can see that every drawing asks
    // the note again.
    QString ThumbnailPath(int ASize) override
    {
        ++ThumbnailAsks;
        LastSize = ASize;
        return Thumbnail;
    }
    QString ContentSummary() override { return Summary; }
    TTavroEvernote *RootEvernote() const override { return nullptr; }
    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook() const override { return nullptr; }
    // Null: nothing ties this note to an account item.
    TTavroEvernoteItem *NoteItem() const override { return nullptr; }

    QStringList Tags;
    QString Thumbnail, Summary;
    int ThumbnailAsks = 0, LastSize = 0;

private:
    QString FTitle;
    QDateTime FCreated, FUpdated, FDeleted;
};

QStringList Titles(const TFindResultList &AList)
{
    QStringList out;
    for (const auto &note : AList)
        out << note->Title();
    return out;
}

// A token in the service's form, ASCII only as the service's tokens are.
std::string AsciiToken(const std::string &AShard, int32_t AUserId, qint64 AExpiresMs)
{
    // The user id and the expiry are written in hexadecimal, so user 10 becomes U=a; the remaining
    // fields are fixed text.
    return "S=" + AShard + ":U=" + QString::number(AUserId, 16).toStdString() + ":E=" +
           QString::number(AExpiresMs, 16).toStdString() + ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
}

} // namespace

// ---- words, history, shortcuts, keys --------------------------------------------

TEST(SearchWordsTest, CleansBoxText)
{
    const struct {
        QString In, Out;
    } cases[] = {
        {"  abc\t", "abc"},
        {"a\nb", "ab"},
        {QString::fromUtf16(u"\u3000rocket fuel\u3000\r\n"), "rocket fuel"},
        // Trimming comes first: the blank before a removed control character stays.
        {"abc \x01", "abc "},
        {"\x01 abc", " abc"},
        {" \t\r\n", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanSearchWords(c.In), c.Out) << c.In.toStdString();
}

TEST(SearchWordsTest, StackWordsQuoteNamesTheGrammarWouldSplit)
{
    // A stack name with a blank is quoted and its own quotes are dropped; with no words a trailing
    // blank stays.
    EXPECT_EQ(StackSearchWords("Work", "plan"), "stack:Work plan");
    EXPECT_EQ(StackSearchWords("Work Items", ""), "stack:\"Work Items\" ");
    EXPECT_EQ(StackSearchWords("say \"hi\"", "x"), "stack:\"say hi\" x");
}

TEST(SearchWordsTest, PageSizesStayWithinServiceLimits)
{
    // Sizes are clamped into 1 to 250.
    EXPECT_EQ(ClampPageSize(0), 1);
    EXPECT_EQ(ClampPageSize(-5), 1);
    EXPECT_EQ(ClampPageSize(50), 50);
    EXPECT_EQ(ClampPageSize(1000), 250);
}

TEST(SearchWordsTest, HistoryMovesRepeatsUpAndNavigates)
{
    QStringList history;
    // Blank words are ignored. A repeat differing only in case replaces the older entry and moves
    // to the front with the newer spelling.
    AddSearchHistory(history, "foo");
    AddSearchHistory(history, "bar");
    AddSearchHistory(history, "   ");
    AddSearchHistory(history, "Foo");
    EXPECT_EQ(history, QStringList({"Foo", "bar"}));

    EXPECT_EQ(SearchHistoryOlder(history, ""), "Foo");     // empty box: newest
    EXPECT_EQ(SearchHistoryOlder(history, "FOO"), "bar");
    EXPECT_EQ(SearchHistoryOlder(history, "bar"), "");     // oldest: nothing
    EXPECT_EQ(SearchHistoryOlder(history, "other"), "");
    EXPECT_EQ(SearchHistoryNewer(history, "bar"), "Foo");
    EXPECT_EQ(SearchHistoryNewer(history, "Foo"), "");
    EXPECT_EQ(SearchHistoryNewer(history, ""), "");
    EXPECT_EQ(SearchHistoryOlder({}, ""), "");
}

TEST(SearchWordsTest, WordShortcutsReplaceTheLastEntryOfADigit)
{
    TWordsShortcutList list;
    // Two entries for digit 3: the later one is replaced and the earlier one stays as it was.
    list.shortcuts = {{3, "old"}, {3, "older duplicate"}};
    EXPECT_TRUE(SetWordsShortcut(list, 3, "new"));
    EXPECT_EQ(list.shortcuts[0].words, "old");
    EXPECT_EQ(list.shortcuts[1].words, "new");
    // Digit 0 with empty words is added as a new entry, so the list grows to 3; digit 10 is out of
    // range and refused.
    EXPECT_TRUE(SetWordsShortcut(list, 0, ""));
    EXPECT_FALSE(SetWordsShortcut(list, 10, "x"));
    EXPECT_EQ(list.shortcuts.size(), 3);

    QString words = "unchanged";
    EXPECT_TRUE(GetWordsShortcut(list, 3, words));
    EXPECT_EQ(words, "new");
    // An empty entry still counts as found and sets the words to empty.
    EXPECT_TRUE(GetWordsShortcut(list, 0, words));
    EXPECT_EQ(words, "");
    EXPECT_FALSE(GetWordsShortcut(list, 5, words));
    EXPECT_FALSE(GetWordsShortcut(list, -1, words));
}

TEST(SearchWordsTest, DigitKeysAreReadByPosition)
{
    const auto digit = [](int AKey, Qt::KeyboardModifiers AMods, quint32 AScan = 0) {
        // The scan code goes in as the native scan code; native virtual key and native modifiers
        // are zero.
        QKeyEvent event(QEvent::KeyPress, AKey, AMods, AScan, 0, 0);
        return MainKeyboardDigit(event);
    };
    EXPECT_EQ(digit(Qt::Key_3, Qt::ControlModifier), 3);
    // X11 delivers the shifted symbol; its key code still names the digit key.
    EXPECT_EQ(digit(Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10), 1);
    // Key_section with scan code 12 and Key_NumberSign with no scan code both read as 3.
    EXPECT_EQ(digit(Qt::Key_section, Qt::ControlModifier | Qt::ShiftModifier, 12), 3);
    EXPECT_EQ(digit(Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier), 3);
    // 0 never counts as a shortcut digit; keypad digits and letters give -1 as well.
    EXPECT_EQ(digit(Qt::Key_0, Qt::ControlModifier, 19), -1);
    EXPECT_EQ(digit(Qt::Key_0, Qt::ControlModifier), -1);
    EXPECT_EQ(digit(Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, 84), -1);
    EXPECT_EQ(digit(Qt::Key_A, Qt::ControlModifier, 38), -1);
}

// ---- sorting --------------------------------------------------------------------

TEST(FindResultSortTest, TiesKeepPriorOrderReversedWhenDescending)
{
    // Ties on purpose: a and c share updated 100, note10 and note9 share created 5; the deleted
    // times all differ.
    const auto make = [] {
        TFindResultList list;
        list.push_back(std::make_unique<TTestNote>("a", 10, 100, 7));
        list.push_back(std::make_unique<TTestNote>("b", 30, 200, 9));
        list.push_back(std::make_unique<TTestNote>("c", 20, 100, 8));
        list.push_back(std::make_unique<TTestNote>("note10", 5, 50, 1));
        list.push_back(std::make_unique<TTestNote>("note9", 5, 300, 2));
        return list;
    };
    const struct {
        bool Trash;
        int Order;
        bool Asc;
        QStringList Expected;
    } cases[] = {
        {false, SortOrderUpdated, false, {"note9", "b", "c", "a", "note10"}},
        {false, SortOrderUpdated, true, {"note10", "a", "c", "b", "note9"}},
        {false, SortOrderCreated, true, {"note10", "note9", "a", "c", "b"}},
        {false, SortOrderCreated, false, {"b", "c", "a", "note9", "note10"}},
        {false, SortOrderTitle, true, {"a", "b", "c", "note9", "note10"}},
        {true, SortOrderTitle, true, {"note10", "note9", "a", "c", "b"}},
        {false, 3, true, {"a", "b", "c", "note10", "note9"}},
    };
    for (const auto &c : cases) {
        TFindResultList list = make();
        SortFindResult(list, c.Trash, c.Order, c.Asc);
        EXPECT_EQ(Titles(list), c.Expected) << "order " << c.Order << " asc " << c.Asc << " trash " << c.Trash;
    }
}

// 200 equal keys sorted descending come out fully reversed, as ties do when descending.
TEST(FindResultSortTest, ManyEqualKeysStayInInsertionOrder)
{
    TFindResultList list;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        list.push_back(std::make_unique<TTestNote>(QString::number(i), 1, 1));
        expected.prepend(QString::number(i));
    }
    SortFindResult(list, false, SortOrderUpdated, false);
    EXPECT_EQ(Titles(list), expected);
}

// The comparison as written down: by the key, ties by the position before the sort, B
// with A when descending.
void ReferenceSort(TFindResultList &AList, bool ATrash, int AOrder, bool AAsc)
{
    // An unknown order leaves the list as it is, except in the trash, which always sorts by
    // deleted time.
    if (!ATrash && AOrder != SortOrderCreated && AOrder != SortOrderUpdated && AOrder != SortOrderTitle)
        return;
    // Positions taken before the sort make the comparison a total order, so std::sort's
    // instability cannot show.
    std::map<const IFindResultNote *, size_t> position;
    for (size_t i = 0; i < AList.size(); ++i)
        position[AList[i].get()] = i;
    const auto time = [](const QDateTime &ATime) { return ATime.toMSecsSinceEpoch(); };
    const auto compare = [&](const IFindResultNote *A, const IFindResultNote *B) {
        int r = 0;
        if (ATrash)
            r = time(A->Deleted()) < time(B->Deleted()) ? -1 : time(A->Deleted()) > time(B->Deleted());
        else if (AOrder == SortOrderCreated)
            r = time(A->Created()) < time(B->Created()) ? -1 : time(A->Created()) > time(B->Created());
        else if (AOrder == SortOrderUpdated)
            r = time(A->Updated()) < time(B->Updated()) ? -1 : time(A->Updated()) > time(B->Updated());
        else
            r = CompareLogical(A->Title(), B->Title());
        if (r == 0)
            r = position[A] < position[B] ? -1 : position[A] > position[B];
        return r;
    };
    std::sort(AList.begin(), AList.end(), [&](const auto &A, const auto &B) {
        // Descending compares B with A, so the position tie-break reverses too: of two equal notes
        // the later one comes first.
        return AAsc ? compare(A.get(), B.get()) < 0 : compare(B.get(), A.get()) < 0;
    });
}

// Pages merged one by one end as sorting the whole list after each page would leave it,
// ties included (each sort turns the earlier runs of equal keys round when descending).
TEST(FindResultSortTest, MergingAPageEqualsSortingTheWholeList)
{
    // Titles that differ only in case or number, and times drawn from a few values, so ties are
    // frequent.
    const QStringList titles = {"a", "A", "b", "note2", "note10", "Note10", "x"};
    // A fixed seed gives the same pages on every run.
    std::mt19937 random(7);
    int made = 0;
    const auto page = [&](int ASize) {
        TFindResultList notes;
        for (int i = 0; i < ASize; ++i) {
            auto note = std::make_unique<TTestNote>(titles[random() % titles.size()], random() % 4, random() % 3,
                                                    random() % 3);
            // A unique serial number as the note's identity, since titles and times repeat.
            note->Summary = QString::number(made++);
            notes.push_back(std::move(note));
        }
        return notes;
    };
    const auto identities = [](const TFindResultList &AList) {
        QStringList out;
        for (const auto &note : AList)
            out << note->ContentSummary();
        return out;
    };
    for (const bool trash : {false, true})
        for (const int order : std::initializer_list<int>{SortOrderCreated, SortOrderUpdated, SortOrderTitle, 3})
            for (const bool asc : {false, true}) {
                TFindResultList merged, sorted;
                for (int round = 0; round < 6; ++round) {
                    const size_t first = merged.size();
                    // Each round appends a page of 1 to 9 notes to both lists. Only the new tail
                    // of merged, from first on, is merged in, while sorted is sorted whole.
                    for (auto &note : page(1 + random() % 9)) {
                        // A copy, so each list owns notes of the same identity.
                        sorted.push_back(std::make_unique<TTestNote>(static_cast<TTestNote &>(*note)));
                        merged.push_back(std::move(note));
                    }
                    MergeFindResultPage(merged, first, trash, order, asc);
                    ReferenceSort(sorted, trash, order, asc);
                    ASSERT_EQ(identities(merged), identities(sorted))
                        << "trash " << trash << " order " << order << " asc " << asc << " round " << round;
                    // Also checks that sorting a shuffled copy of the whole list from scratch
                    // matches the reference.
                    TFindResultList whole;
                    for (const auto &note : merged)
                        whole.push_back(std::make_unique<TTestNote>(static_cast<const TTestNote &>(*note)));
                    std::shuffle(whole.begin(), whole.end(), random);
                    TFindResultList reference;
                    // Copied from whole after the shuffle, so both sorts start from the same order
                    // and the same tie positions.
                    for (const auto &note : whole)
                        reference.push_back(std::make_unique<TTestNote>(static_cast<const TTestNote &>(*note)));
                    SortFindResult(whole, trash, order, asc);
                    ReferenceSort(reference, trash, order, asc);
                    ASSERT_EQ(identities(whole), identities(reference)) << "whole sort, order " << order;
                }
            }
}

// ---- the main window's search against the fake service ---------------------------

class SearchFormTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();

        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
        FAlice = FFake.AddUser("alice", "s1");
        FBob = FFake.AddUser("bob", "s2");
        FAliceToken = AsciiToken("s1", FAlice, later);
        FBobToken = AsciiToken("s2", FBob, later);
        FFake.AddToken(FAlice, FAliceToken);
        FFake.AddToken(FBob, FBobToken);
        FInbox = FFake.AddNotebook(FAlice, "Inbox");
        FWork = FFake.AddNotebook(FAlice, "Plans", "Work Items");
        FTodo = FFake.AddTag(FAlice, "todo");
        FRecipes = FFake.AddNotebook(FBob, "Recipes");
        FLinkedGuid = FFake.ShareNotebook(FBob, FRecipes, FAlice, "Bob's recipes");
    }
    void TearDown() override
    {
        FForm.reset();
        FAccounts.clear();
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    // Titles are "<word> note <i>", and the word is also the content, so word searches find them.
    // Created and updated times grow with i, so newest-updated-first lists the highest i first.
    void AddNotes(int32_t AUser, const std::string &ANotebook, int ACount, const std::string &AWord,
                  std::vector<std::string> ATags = {})
    {
        for (int i = 0; i < ACount; ++i) {
            auto note = TFakeEvernote::MakeNote(AWord + " note " + std::to_string(i), "<p>" + AWord + "</p>", ANotebook);
            note.__set_tagGuids(ATags);
            note.__set_created(1000000 + i * 1000);
            note.__set_updated(2000000 + i * 1000);
            FFake.AddNote(AUser, note);
        }
    }

    // A note of alice's inbox in her trash.
    void AddTrashedNote(const std::string &ATitle)
    {
        auto trashed = TFakeEvernote::MakeNote(ATitle, "<p>gone</p>", FInbox);
        trashed.__set_active(false);
        trashed.__set_deleted(5000000);
        FFake.AddNote(FAlice, trashed);
    }

    TTavroEvernote *SignIn(const std::string &AToken, const std::string &AShard)
    {
        // FAccounts owns the account; the tree nodes only point to it.
        auto account = std::make_shared<TTavroEvernote>(QString::fromStdString(AToken),
                                                        QString::fromStdString(FFake.NoteStoreUrl(AShard)),
                                                        PathOf("data"));
        EXPECT_TRUE(account->Authentication(false));
        FAccounts.push_back(account);
        return account.get();
    }

    // The form with "All accounts", alice (with her linked notebook) and bob.
    void MakeForm(TSorvanelConfig AConfig)
    {
        ASSERT_TRUE(FFake.Start());
        TTavroEvernote *alice = SignIn(FAliceToken, "s1");
        TTavroEvernote *bob = SignIn(FBobToken, "s2");
        TMainFormOptions options;
        options.Arguments = {"/NA"};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        FForm = std::make_unique<TGuiMainForm>(options);
        // The config is replaced after construction; tests change its fields between searches.
        FForm->Config() = AConfig;
        FForm->Preference().sortOrder = SortOrderUpdated;
        FForm->Preference().sortAsc = false;
        FForm->resize(1000, 700);
        // Records every open request as "title|newTab|window", so tests see what a chain's end
        // opened without any note view.
        QObject::connect(FForm.get(), &TGuiMainForm::OpenNoteItemRequested, FForm.get(),
                         [this](IFindResultNote *ANote, bool ANewTab, bool AWindow) {
                             FOpened << QStringLiteral("%1|%2|%3").arg(ANote->Title()).arg(ANewTab).arg(AWindow);
                         });

        QTreeWidget *tree = FForm->NotebookTreeView();
        // Blocked signals keep the new nodes from starting searches.
        tree->blockSignals(true);
        // The all-accounts node carries neither account nor node data.
        FAll = new QTreeWidgetItem(tree, {FForm->AllNotesCaption()});
        FAliceRoot = AccountNode(tree, alice, "alice");
        FInboxNode = Node(FAliceRoot, alice, "Notebook", FInbox, "Inbox");
        // Stack, trash and linked-notebook root nodes have no guid: their type and caption
        // identify them.
        FStackNode = Node(FAliceRoot, alice, "Stack", "", "Work Items");
        FTagNode = Node(FAliceRoot, alice, "Tag", FTodo, "todo");
        FTrashNode = Node(FAliceRoot, alice, "TrashRoot", "", "Trash");
        QTreeWidgetItem *linkedRoot = Node(FAliceRoot, alice, "LinkedNotebookRoot", "", "LinkedNotebook");
        auto shared = std::make_shared<testsupport::TSharedNotebookStandIn>(FFake.NoteStoreUrl("s2"), FBobToken, FRecipes);
        FLinkedNode = Node(linkedRoot, alice, "LinkedNotebook", FLinkedGuid, "Bob's recipes",
                           std::shared_ptr<ITavroLinkedNotebook>(shared));
        FBobRoot = AccountNode(tree, bob, "bob");
        tree->blockSignals(false);
    }

    QTreeWidgetItem *AccountNode(QTreeWidget *ATree, TTavroEvernote *AAccount, const QString &ACaption)
    {
        auto *node = new QTreeWidgetItem(ATree, {ACaption});
        treenode::SetAccount(node, AAccount);
        return node;
    }

    QTreeWidgetItem *Node(QTreeWidgetItem *AParent, TTavroEvernote *AAccount, const QString &AType,
                          const std::string &AGuid, const QString &AValue, std::any AData = {})
    {
        FNodeData.push_back(std::make_unique<TGuidValue>(AAccount, AType, QString::fromStdString(AGuid), AValue,
                                                         std::move(AData)));
        auto *node = new QTreeWidgetItem(AParent, {AValue});
        treenode::SetGuidValue(node, FNodeData.back().get());
        return node;
    }

    // Only starts the search; callers wait with WaitIdle.
    void Search(QTreeWidgetItem *ANode, const QString &AWords)
    {
        FForm->SearchWordsBox()->setText(AWords);
        FForm->NotebookTreeView()->blockSignals(true);
        FForm->NotebookTreeView()->setCurrentItem(ANode);
        FForm->NotebookTreeView()->blockSignals(false);
        FForm->ExecuteSearch();
    }

    // The busy cursor is set while any chain of the search runs.
    bool Idle() { return QApplication::overrideCursor() == nullptr; }

    // Waits until no page is under way: the busy cursor is off and the list and its
    // count have stayed as they are for a while (several chains may run at once).
    void WaitIdle()
    {
        QElapsedTimer quiet;
        quiet.start();
        size_t count = FForm->Search().FindResultList().size();
        QString text = FForm->StatusText(1);
        const bool settled = testsupport::ProcessEventsUntil(
            [&] {
                const size_t now = FForm->Search().FindResultList().size();
                // Any change of list size, count text or cursor restarts the quiet period; waiting
                // ends after 300 ms with none.
                if (now != count || FForm->StatusText(1) != text || !Idle()) {
                    count = now;
                    text = FForm->StatusText(1);
                    quiet.restart();
                }
                return quiet.elapsed() > 300;
            },
            15000);
        if (!settled)
            ADD_FAILURE() << "pages still under way";
    }

    QStringList ListTitles() const { return Titles(FForm->Search().FindResultList()); }

    TFakeEvernote FFake;
    int32_t FAlice = 0, FBob = 0;
    std::string FAliceToken, FBobToken, FInbox, FWork, FTodo, FRecipes, FLinkedGuid;
    std::vector<std::shared_ptr<TTavroEvernote>> FAccounts;
    TGuidValueList FNodeData;
    std::unique_ptr<TGuiMainForm> FForm;
    QTreeWidgetItem *FAll = nullptr, *FAliceRoot = nullptr, *FBobRoot = nullptr, *FInboxNode = nullptr,
                    *FStackNode = nullptr, *FTagNode = nullptr, *FTrashNode = nullptr, *FLinkedNode = nullptr;
    QStringList FOpened;
};

TEST_F(SearchFormTest, AcceptsOrRefusesByNodeAndWords)
{
    AddNotes(FAlice, FInbox, 3, "rocket");
    AddNotes(FAlice, FWork, 2, "plan");
    AddTrashedNote("Old rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    // The placeholder the box shows when a search is refused.
    const QString hint = FForm->SearchBoxHint();

    const struct {
        const char *Name;
        QTreeWidgetItem *Node;
        QString Words;
        bool Required;
        int Listed; // -1: refused with the hint
        bool BoxEnabled;
        QTreeWidgetItem *Before = nullptr; // what was searched first; the notebook when none
    } cases[] = {
        {"notebook, no words", FInboxNode, "", false, 3, true},
        {"notebook, words required", FInboxNode, "", true, -1, true},
        {"account root, no words", FAliceRoot, "", false, -1, true},
        {"account root, words", FAliceRoot, "rocket", false, 3, true},
        {"all accounts, no words", FAll, "", false, -1, true},
        {"stack with a blank in its name", FStackNode, "", false, 2, true},
        {"trash", FTrashNode, "", false, 1, false},
        {"notebook after the trash", FInboxNode, "rocket", false, 3, true},
        {"account root after the trash", FAliceRoot, "", false, -1, true, FTrashNode},
        {"all accounts after the trash", FAll, "", false, -1, true, FTrashNode},
        {"notebook with words required after the trash", FInboxNode, "", true, -1, true, FTrashNode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Something listed first, so a refusal visibly empties the list.
        FForm->Config().requiredWords = false;
        // Starting from the case's Before node also tests leaving the trash.
        Search(c.Before ? c.Before : FInboxNode, "");
        WaitIdle();
        ASSERT_FALSE(FForm->Search().FindResultList().empty());
        ASSERT_FALSE(FForm->StatusText(1).isEmpty());

        FForm->Config().requiredWords = c.Required;
        const quint32 before = FForm->Search().SearchIndex();
        Search(c.Node, c.Words);
        WaitIdle();
        // Each search raises the index, refused ones included.
        EXPECT_GT(FForm->Search().SearchIndex(), before);
        if (c.Listed < 0) {
            EXPECT_TRUE(FForm->Search().FindResultList().empty());
            EXPECT_EQ(FForm->StatusText(1), "") << "the count stays beside an empty list";
            EXPECT_EQ(FForm->SearchWordsBox()->placeholderText(), hint);
        } else {
            EXPECT_EQ(int(FForm->Search().FindResultList().size()), c.Listed);
            EXPECT_EQ(FForm->SearchWordsBox()->placeholderText(), "");
        }
        EXPECT_EQ(FForm->SearchWordsBox()->isEnabled(), c.BoxEnabled);
    }
    // Searches with words went into the history, newest first.
    EXPECT_EQ(FForm->Search().HistoryList(), QStringList({"rocket"}));
}

// A note restored from the trash in a note view leaves the list of the trash at once,
// without the trash node being selected again, and the count follows; a list of a
// notebook is not touched.
TEST_F(SearchFormTest, ANoteRestoredFromTheTrashLeavesTheTrashList)
{
    AddNotes(FAlice, FInbox, 2, "rocket");
    AddTrashedNote("Old rocket 1");
    AddTrashedNote("Old rocket 2");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    Search(FTrashNode, "");
    WaitIdle();
    ASSERT_EQ(ListTitles().size(), 2);
    EXPECT_EQ(FForm->StatusText(1), "2");

    // A note frame on the form's host, so its restore reaches the form's lists.
    auto frame = std::make_unique<TNoteFrame>(FForm->NoteFrameHost());
    // Loads the entry's note into the frame and waits until it is idle. Then it triggers the
    // restore action, with a box closer answering Yes to the one confirmation asked.
    const auto restore = [&](const QString &ATitle) {
        IFindResultNote *entry = nullptr;
        for (const auto &note : FForm->Search().FindResultList())
            if (note->Title() == ATitle)
                entry = note.get();
        ASSERT_NE(entry, nullptr);
        frame->LoadEvernoteItem(entry->NoteItem(), false);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !frame->NoteBusy(); }));
        testsupport::TBoxCloser yes(QMessageBox::Yes);
        QAction *item = frame->MenuAction("popRestoreTrash");
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return yes.Texts.size() == 1 && !frame->NoteBusy(); }));
    };
    // The note is the list's selected one, as when the user opened it there: the neighbour
    // that takes its row is not marked as if it were open.
    QTreeView *list = FForm->Search().ReportList();
    list->setCurrentIndex(list->model()->index(int(ListTitles().indexOf("Old rocket 1")), 0));
    restore("Old rocket 1");
    EXPECT_EQ(ListTitles(), QStringList{"Old rocket 2"});
    // Removing the selected row leaves no selection.
    EXPECT_FALSE(list->selectionModel()->hasSelection());
    EXPECT_EQ(FForm->StatusText(1), "1");
    EXPECT_FALSE(frame->EvernoteItem()->IsDeleted());

    // The service agrees; a list that is not the trash's keeps its notes.
    Search(FTrashNode, "");
    WaitIdle();
    EXPECT_EQ(ListTitles(), QStringList{"Old rocket 2"});
    Search(FInboxNode, "");
    WaitIdle();
    ASSERT_EQ(ListTitles().size(), 3);
    // The host is told of a restore for the first Inbox note; the list is not the trash's, so
    // nothing leaves it.
    FForm->NoteFrameHost().NoteRestored(FAccounts.front().get(), FForm->Search().FindResultList().front()->Guid());
    EXPECT_EQ(ListTitles().size(), 3);
    frame.reset();
}

TEST_F(SearchFormTest, PagesChainOverAllAccountsAndLinkedNotebook)
{
    AddNotes(FAlice, FInbox, 130, "rocket");
    AddNotes(FBob, FRecipes, 5, "rocket");
    const std::string bobOther = FFake.AddNotebook(FBob, "Other");
    AddNotes(FBob, bobOther, 25, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    Search(FAll, "rocket");
    WaitIdle();
    // alice: 20 + 50 + 50 (pages are not cut to the maximum); her linked notebook: 5;
    // bob: 20 + 10 of 30. The totals of the first pages: 130 + 5 + 30.
    EXPECT_EQ(FForm->Search().FindResultList().size(), 155u);
    // Listed count and total of the first pages, as more notes exist than are listed.
    EXPECT_EQ(FForm->StatusText(1), "155/165");
    // The whole list is in one order across the chains.
    const auto &list = FForm->Search().FindResultList();
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_GE(list[i - 1]->Updated(), list[i]->Updated()) << i;
    // The chain that ended last selected the first row, which opened its note.
    ASSERT_FALSE(FOpened.isEmpty());
    // "|0|0": opened in the active tab, neither a new tab nor a window.
    EXPECT_EQ(FOpened.last(), list[0]->Title() + "|0|0");
}

TEST_F(SearchFormTest, ChainStopsWhenAllNotesAreListedAndCountShowsNoTotal)
{
    AddNotes(FAlice, FInbox, 30, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 0; // out of range: one note per further page
    config.searchMax = 22;
    MakeForm(config);
    Search(FInboxNode, "");
    WaitIdle();
    // 20 + 1 + 1 = 22: one note per further page until the maximum is reached.
    EXPECT_EQ(FForm->Search().FindResultList().size(), 22u);
    EXPECT_EQ(FForm->StatusText(1), "22/30");

    FForm->Config().searchMax = 0; // only the first page
    Search(FInboxNode, "");
    WaitIdle();
    EXPECT_EQ(FForm->Search().FindResultList().size(), 20u);

    FForm->Config().searchMax = 500;
    FForm->Config().searchLimit = 50;
    Search(FInboxNode, "");
    WaitIdle();
    // All 30 listed, so no total is shown.
    EXPECT_EQ(FForm->StatusText(1), "30");
}

TEST_F(SearchFormTest, PagesOfAnOlderSearchNeverReachTheLists)
{
    AddNotes(FAlice, FInbox, 5, "rocket");
    AddNotes(FAlice, FWork, 5, "plan");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    // The first findNotesMetadata call is delayed by 400 ms.
    FFake.SetFault({TFakeFaultKind::Slow, 400, 1, "findNotesMetadata"});
    Search(FInboxNode, "rocket");
    // The first search's page is still on its way while the second is accepted.
    Search(FAliceRoot, "plan");
    WaitIdle();
    // Extra time in which the first search's delayed page would have arrived.
    testsupport::ProcessEventsFor(500);
    EXPECT_EQ(FForm->Search().FindResultList().size(), 5u);
    for (const QString &title : ListTitles())
        EXPECT_TRUE(title.startsWith("plan")) << title.toStdString();

    // Emptying the lists ends pages still under way as well.
    FFake.SetFault({TFakeFaultKind::Slow, 300, 1, "findNotesMetadata"});
    Search(FInboxNode, "rocket");
    // Required words with an empty box refuse the search, which empties the lists.
    FForm->Config().requiredWords = true;
    Search(FInboxNode, "");
    testsupport::ProcessEventsFor(600);
    EXPECT_TRUE(FForm->Search().FindResultList().empty());
}

TEST_F(SearchFormTest, BusyCursorStaysWhileAnyChainOfTheSearchRuns)
{
    // Three chains of one page each: alice, her linked notebook and bob.
    AddNotes(FAlice, FInbox, 5, "rocket");
    AddNotes(FBob, FRecipes, 5, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    // The delayed call is held until ReleaseSlowCalls, so one chain's page stays under way.
    FFake.SetFault({TFakeFaultKind::Slow, 60000, 1, "findNotesMetadata"});
    Search(FAll, "rocket");
    // Whichever page is held, another chain ends meanwhile (alice's linked notebook waits
    // for her account's lock when hers is held).
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return FForm->Search().FindResultList().size() >= 5u; }));
    testsupport::ProcessEventsFor(300);
    // Fewer than all 15: the held chain has not delivered yet.
    ASSERT_LT(FForm->Search().FindResultList().size(), 15u);
    EXPECT_FALSE(Idle()) << "the cursor went back while one chain's page was still under way";

    FFake.ReleaseSlowCalls();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Idle(); }));
    // 5 + 5 + 5: alice, her linked notebook and bob's own account, which also lists Recipes.
    EXPECT_EQ(FForm->Search().FindResultList().size(), 15u);
    EXPECT_EQ(FForm->StatusText(1), "15");
}

TEST_F(SearchFormTest, FailedPageReportsAndKeepsListedNotes)
{
    AddNotes(FAlice, FInbox, 30, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchLimit = 50;
    config.searchMax = 100;
    MakeForm(config);
    // The first page is answered (slowly); every page after it fails.
    FFake.SetFault({TFakeFaultKind::Slow, 800, 1, "findNotesMetadata"});
    const int calls = FFake.CallCount();
    Search(FInboxNode, "");
    // Waits until the first page's call reaches the service, then a little more, to be sure its
    // answer is still held back.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return FFake.CallCount() > calls; }));
    testsupport::ProcessEventsFor(200);
    ASSERT_TRUE(FForm->Search().FindResultList().empty()) << "the first page came before the fault was set";
    // -1: every later call fails with HTTP 503.
    FFake.SetFault({TFakeFaultKind::HttpError, 503, -1, "findNotesMetadata"});
    WaitIdle();
    EXPECT_EQ(FForm->StatusText(2), "error: findNotesMetadata");
    // The first page's 20 notes stay after the next page fails.
    EXPECT_EQ(FForm->Search().FindResultList().size(), 20u) << "the listed notes were not kept";
}

TEST_F(SearchFormTest, FirstPageSizeFollowsTheVisibleList)
{
    TSorvanelConfig config;
    config.searchFirstCount = 0;
    MakeForm(config);
    TSearchController &search = FForm->Search();
    FForm->show();
    testsupport::ProcessEventsFor(50);

    search.ReportList()->resize(400, 300);
    const int header = search.ReportList()->header()->height();
    ASSERT_GT(FForm->Search().ListViewItemHeight(), -1);
    const int first = search.FirstSearchCount();
    // Rows that fit under the header plus one: a 300 px list with a 20 px header and 16 px rows
    // gives 280 / 16 + 1 = 18.
    EXPECT_EQ(first, (300 - header) / FForm->Search().ListViewItemHeight() + 1);

    search.ReportList()->resize(400, 1); // smaller than its header: still one note
    EXPECT_EQ(search.FirstSearchCount(), 1);

    FForm->Preference().listType = 1;
    search.ApplyFindListType();
    search.SummaryList()->resize(400, 84 * 3 + 10);
    // 262 px hold three 84 px rows with a part left over: 262 / 84 + 1 = 4.
    EXPECT_EQ(search.FirstSearchCount(), 4);

    search.SummaryList()->hide();
    // A hidden list gives 10.
    EXPECT_EQ(search.FirstSearchCount(), 10);

    FForm->Config().searchFirstCount = 250;
    // A configured count of 250 is used as it is.
    EXPECT_EQ(search.FirstSearchCount(), 250);
}

// A page's texts show with the paint that follows the page, together with the list: the
// handler paints nothing, so a list that the page before changed (pages coming faster than
// the loop gets idle) is never painted inside each page. Other status texts still paint at once.
TEST_F(SearchFormTest, PageTextsShowWithTheListAndPaintNothingInsideThePage)
{
    AddNotes(FAlice, FInbox, 60, "rocket");
    TSorvanelConfig config;
    config.searchLimit = 20;
    config.searchMax = 60;
    MakeForm(config);
    FForm->show();
    // A search run to its end first: it also ends the search the shown tree may have queued.
    Search(FInboxNode, "rocket");
    WaitIdle();
    auto *panel = FForm->findChild<QLabel *>(QStringLiteral("StatusPanel1"));
    ASSERT_TRUE(panel);
    TSearchController &search = FForm->Search();

    // Counts paints of the status panel and of the list's viewport, split by whether they come
    // inside the page handler, which Inside brackets.
    struct TPaints : QObject {
        QObject *Panel = nullptr;
        bool Inside = false;
        int PanelInside = 0, ListInside = 0, ListAfter = 0;
        QStringList PanelTexts;
        bool eventFilter(QObject *AWatched, QEvent *AEvent) override
        {
            if (AEvent->type() == QEvent::Paint) {
                if (AWatched == Panel) {
                    PanelInside += Inside;
                    PanelTexts << static_cast<QLabel *>(AWatched)->text();
                } else {
                    ++(Inside ? ListInside : ListAfter);
                }
            }
            return false;
        }
    };
    for (const int listType : {0, 1}) {
        SCOPED_TRACE(listType ? "summary list" : "report list");
        FForm->Preference().listType = listType;
        search.ApplyFindListType();
        // Each list type starts from an empty list.
        search.ClearFindResult();
        testsupport::ProcessEventsFor(50);
        QWidget *viewport = listType ? search.SummaryList()->viewport() : search.ReportList()->viewport();
        TPaints paints;
        paints.Panel = panel;
        panel->installEventFilter(&paints);
        viewport->installEventFilter(&paints);

        // The chain's end marks the first row without opening its note: a note view's own
        // status text would paint at once.
        const quint32 index = search.RaiseSearchIndex();
        search.KeepOpenNotesForSearch(index);
        TTavroEvernoteFindNoteThread *first = FAccounts[0]->FindNoteThread(
            index, QStringLiteral("rocket"), QString(), {}, 20, 0, nullptr, false, SortOrderUpdated, false, false);
        int handled = 0;
        QStringList setInside;
        // Runs at each of the three pages' ends: 60 notes, 20 per page.
        first->SetOnTerminate([&](TTavroEvernoteFindNoteThread *ASender) {
            // Later pages find the list waiting to be painted, as after a page handled a
            // moment ago.
            if (handled > 0)
                search.SortFindResultList(false);
            paints.Inside = true;
            search.FindNoteThreadTerminate(ASender);
            paints.Inside = false;
            setInside << panel->text();
            ++handled;
        });
        first->Start();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return handled == 3; }, 15000));
        testsupport::ProcessEventsFor(100);

        // Texts set inside the handler: listed/total after pages one and two, and the bare count
        // once all 60 are listed.
        EXPECT_EQ(setInside, QStringList({"20/60", "40/60", "60"}));
        EXPECT_EQ(paints.ListInside, 0);
        EXPECT_EQ(paints.PanelInside, 0);
        EXPECT_GE(paints.ListAfter, 1) << "the list is painted when the loop is idle";
        ASSERT_FALSE(paints.PanelTexts.isEmpty());
        EXPECT_EQ(paints.PanelTexts.last(), "60");
        EXPECT_EQ(search.FindResultList().size(), 60u);

        paints.Inside = true;
        FForm->StatusInfo(QStringLiteral("at once"), 0, 1);
        paints.Inside = false;
        EXPECT_EQ(paints.PanelInside, 1) << "a status text outside the pages is painted at once";
        panel->removeEventFilter(&paints);
        viewport->removeEventFilter(&paints);
    }
}

TEST_F(SearchFormTest, ColumnClickPicksOrderOrInvertsDirection)
{
    AddNotes(FAlice, FInbox, 3, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    MakeForm(config);
    Search(FInboxNode, "");
    WaitIdle();
    TSearchController &search = FForm->Search();

    // A first click on a new column picks it and keeps the direction, descending; a second click
    // on the same column turns it ascending.
    search.FindListViewColumnClick(TFindResultModel::ColumnTitle);
    WaitIdle();
    EXPECT_EQ(FForm->Preference().sortOrder, SortOrderTitle);
    EXPECT_FALSE(FForm->Preference().sortAsc);
    // Descending by title: note 2 first.
    EXPECT_EQ(ListTitles(), QStringList({"rocket note 2", "rocket note 1", "rocket note 0"}));
    search.FindListViewColumnClick(TFindResultModel::ColumnTitle);
    WaitIdle();
    EXPECT_TRUE(FForm->Preference().sortAsc);
    EXPECT_EQ(ListTitles(), QStringList({"rocket note 0", "rocket note 1", "rocket note 2"}));
    // The preference file was written with the new order.
    TSorvanelPreference saved;
    ASSERT_EQ(LoadJsonRecord(FForm->PreferenceJsonFilePath(), saved).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(saved.sortOrder, SortOrderTitle);
    EXPECT_TRUE(saved.sortAsc);
}

TEST_F(SearchFormTest, DateColumnsFitTheirTextsWithAndWithoutSeconds)
{
    // Notes of another year: the longest of the three patterns.
    AddNotes(FAlice, FInbox, 3, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    MakeForm(config);
    FForm->show();
    QTreeView *report = FForm->Search().ReportList();
    // Counted in the cell text: one separator for hours and minutes, two with seconds.
    const QString timeSeparator = LocaleTimeSeparator();
    for (const bool seconds : {false, true}) {
        SCOPED_TRACE(seconds ? "with seconds" : "without seconds");
        // As the settings dialog hands over a changed setting.
        FForm->Config().displaySeconds = seconds;
        FForm->ApplyConfig();
        Search(FInboxNode, "");
        WaitIdle();
        ASSERT_EQ(report->model()->rowCount(), 3);
        for (const int column : {int(TFindResultModel::ColumnCreated), int(TFindResultModel::ColumnUpdated)}) {
            const QString text = report->model()->index(0, column).data().toString();
            EXPECT_EQ(text.count(timeSeparator), seconds ? 2 : 1) << text.toStdString();
            // The cell is as wide as its text needs: nothing is cut.
            const QAbstractItemView *view = report;
            // sizeHintForColumn is called through QAbstractItemView, where it is public, since
            // QTreeView declares its override protected.
            EXPECT_GE(report->columnWidth(column), view->sizeHintForColumn(column)) << text.toStdString();
            // Never narrower than 120 px, whatever the text.
            EXPECT_GE(report->columnWidth(column), 120);
        }
    }
}

// ---- keys of the search box -------------------------------------------------------

namespace {

// Sends a press and then its release directly to the widget; AScan becomes the native scan code,
// which digit keys are read by.
void Press(QWidget *AWidget, int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier, const QString &AText = {},
           quint32 AScan = 0)
{
    QKeyEvent press(QEvent::KeyPress, AKey, AMods, AScan, 0, 0, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, AMods, AScan, 0, 0, AText);
    QApplication::sendEvent(AWidget, &release);
}

} // namespace

TEST_F(SearchFormTest, BoxKeysSearchRecallAndStoreShortcuts)
{
    AddNotes(FAlice, FInbox, 2, "rocket");
    AddNotes(FAlice, FInbox, 1, "plan");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    // No typing delay: typing alone never searches, only Enter does.
    config.searchWordsWaitMSec = 0;
    MakeForm(config);
    QLineEdit *box = FForm->SearchWordsBox();
    FForm->NotebookTreeView()->blockSignals(true);
    FForm->NotebookTreeView()->setCurrentItem(FInboxNode);
    FForm->NotebookTreeView()->blockSignals(false);

    // Typing alone never searches without a delay; Enter and keypad Enter do.
    box->setText("rocket");
    testsupport::ProcessEventsFor(100);
    EXPECT_TRUE(FForm->Search().FindResultList().empty());
    Press(box, Qt::Key_Return, Qt::NoModifier, "\r");
    WaitIdle();
    EXPECT_EQ(FForm->Search().FindResultList().size(), 2u);
    box->setText("plan");
    Press(box, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    WaitIdle();
    EXPECT_EQ(FForm->Search().FindResultList().size(), 1u);
    EXPECT_EQ(FForm->Search().HistoryList(), QStringList({"plan", "rocket"}));

    // History: Up with an empty box recalls the newest; Up on the oldest does nothing;
    // Shift+Up is not a history key.
    box->clear();
    // Down with an empty box has nothing newer to show.
    Press(box, Qt::Key_Down);
    EXPECT_EQ(box->text(), "");
    Press(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "plan");
    // The cursor ends up after the recalled text.
    EXPECT_EQ(box->cursorPosition(), 4);
    Press(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "rocket");
    Press(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "rocket");
    Press(box, Qt::Key_Down);
    EXPECT_EQ(box->text(), "plan");
    Press(box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(box->text(), "plan");

    // Ctrl+Shift+3 as X11 delivers it: the symbol of the shifted key, the digit's key code.
    box->setText("tag:todo rocket");
    // Scan code 12 with the shifted symbol "#" is stored as digit 3 and saved to its file at once.
    Press(box, Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, "#", 12);
    EXPECT_EQ(FForm->StatusText(2), "Ctrl + 3 = \"tag:todo rocket\"");
    TWordsShortcutList saved;
    ASSERT_EQ(LoadJsonRecord(FForm->Search().WordsShortcutJsonFilePath(), saved).Status, TJsonFileStatus::Loaded);
    ASSERT_EQ(saved.shortcuts.size(), 1);
    EXPECT_EQ(saved.shortcuts[0].number, 3);
    EXPECT_EQ(saved.shortcuts[0].words, "tag:todo rocket");

    box->setText("other");
    // Ctrl+Alt+3 is no shortcut key: the box keeps its text.
    Press(box, Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, "", 12);
    EXPECT_EQ(box->text(), "other");
    Press(box, Qt::Key_0, Qt::ControlModifier, "", 19);
    EXPECT_EQ(box->text(), "other");
    // Plain Ctrl+3 recalls the stored words, with the cursor at their end.
    Press(box, Qt::Key_3, Qt::ControlModifier, "", 12);
    EXPECT_EQ(box->text(), "tag:todo rocket");
    EXPECT_EQ(box->cursorPosition(), box->text().size());

    // A new window reads the shortcuts back.
    FForm.reset();
    TMainFormOptions options;
    options.Arguments = {"/NA"};
    options.ProgramDir = PathOf("program");
    TGuiMainForm again(options);
    QString words;
    EXPECT_TRUE(again.Search().GetWordsShortcut(3, words));
    EXPECT_EQ(words, "tag:todo rocket");
}

TEST_F(SearchFormTest, DelayTimerSearchesAfterTypingAndClearSearchesEmptyWords)
{
    AddNotes(FAlice, FInbox, 2, "rocket");
    AddNotes(FAlice, FInbox, 1, "plan");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    config.searchWordsWaitMSec = 50;
    MakeForm(config);
    // Makes the 50 ms wait take effect.
    FForm->ApplyConfig();
    FForm->NotebookTreeView()->blockSignals(true);
    FForm->NotebookTreeView()->setCurrentItem(FInboxNode);
    FForm->NotebookTreeView()->blockSignals(false);
    FForm->SearchWordsBox()->setText("plan");
    // Typing alone started the delay timer.
    EXPECT_TRUE(FForm->FindWaitTimer()->isActive());
    EXPECT_TRUE(testsupport::ProcessEventsUntil([this] { return FForm->Search().FindResultList().size() == 1; }));
    // Clearing the box searches with empty words, which lists all three notes.
    FForm->Search().SearchWordsClearButtonClick();
    WaitIdle();
    EXPECT_EQ(FForm->SearchWordsBox()->text(), "");
    EXPECT_EQ(FForm->Search().FindResultList().size(), 3u);
}

TEST_F(SearchFormTest, KeyTestsUnderXvfb)
{
    // Re-runs the key tests on a real X server when one can be started here.
    if (qEnvironmentVariableIsSet("SORVANEL_UNDER_XVFB"))
        GTEST_SKIP() << "already under xvfb";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run not installed";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SORVANEL_UNDER_XVFB", "1");
    run.setProcessEnvironment(env);
    // -a lets xvfb-run pick a free display; the child runs only the key tests of this binary on
    // the xcb platform.
    run.start(xvfb, {"-a", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=SearchFormTest.BoxKeys*:SearchFormTest.DelayTimer*:SearchWordsTest.*"});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QByteArray out = run.readAllStandardOutput() + run.readAllStandardError();
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    // Both a zero exit code and gtest's PASSED line are required.
    EXPECT_TRUE(out.contains("PASSED")) << out.toStdString();
}

// ---- the summary list's drawing ------------------------------------------------------

TEST_F(SearchFormTest, SummaryItemsDrawThumbnailTagsAndTexts)
{
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    MakeForm(config);
    FForm->Preference().listType = 1;
    FForm->Preference().showThumbnail = true;
    FForm->Preference().showSummary = true;
    FForm->TagColors().tagcolors = {{"urgent", 0x0000ff}, {"green", 0x00ff00}}; // 0x00BBGGRR
    TSearchController &search = FForm->Search();
    search.ApplyFindListType();

    QImage thumb(75, 60, QImage::Format_RGB32);
    thumb.fill(QColor(0, 0, 255));
    // A solid blue 75x60 image serves as the thumbnail file.
    ASSERT_TRUE(thumb.save(PathOf("thumb.bmp")));
    std::vector<TTestNote *> made;
    // Builds TTestNotes from the fetched metadata. The first note made gets three tags and the
    // thumbnail; the next gets only the uncoloured tag. Updated times grow in the order the notes
    // are made.
    search.SetNoteFactory([&](TTavroEvernote *, const evernote::edam::NoteMetadata &AMeta,
                              std::shared_ptr<ITavroLinkedNotebook>) {
        auto note = std::make_unique<TTestNote>(QString::fromStdString(AMeta.title), 1000, 2000 + qint64(made.size()));
        note->Tags = made.empty() ? QStringList{"urgent", "plain", "green"} : QStringList{"plain"};
        note->Thumbnail = made.empty() ? PathOf("thumb.bmp") : QString();
        note->Summary = "summary\nline of " + QString::fromStdString(AMeta.title);
        made.push_back(note.get());
        return note;
    });
    AddNotes(FAlice, FInbox, 2, "rocket");
    FForm->show();
    search.SummaryList()->resize(420, 84 * 3);
    Search(FInboxNode, "");
    WaitIdle();
    ASSERT_EQ(made.size(), 2u);
    // The delegate asks for 75 px thumbnails.
    EXPECT_EQ(made[0]->LastSize, 75);

    const QImage shot = search.SummaryList()->viewport()->grab().toImage();
    if (const QString dir = qEnvironmentVariable("SORVANEL_SCREENSHOT_DIR"); !dir.isEmpty())
        FForm->grab().save(dir + "/summary-list.png");
    const int width = search.SummaryList()->viewport()->width();
    // Sorted by updated time descending: the note with the thumbnail is the second item.
    const int top = 84;
    // Tag bars of the two coloured tags, 45 pixels apart; the uncoloured tag leaves no gap.
    EXPECT_EQ(shot.pixelColor(12, top + 1), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(57, top + 1), QColor(0, 255, 0));
    EXPECT_NE(shot.pixelColor(102, top + 1), QColor(0, 255, 0));
    // The thumbnail at the right edge less 4 pixels, 4 pixels below the item's top.
    EXPECT_EQ(shot.pixelColor(width - 4 - 75 + 2, top + 4 + 2), QColor(0, 0, 255));
    // Two pixels from the item's top, above the 4 px margin, no thumbnail is drawn.
    EXPECT_NE(shot.pixelColor(width - 4 - 75 + 2, top + 2), QColor(0, 0, 255));
    // The separator along each item's bottom edge.
    EXPECT_EQ(shot.pixelColor(200, top - 1), search.SummaryList()->palette().color(QPalette::Button));

    // Drawing again asks the note again: nothing is kept in the window.
    const int asks = made[0]->ThumbnailAsks;
    search.SummaryList()->viewport()->grab();
    EXPECT_GT(made[0]->ThumbnailAsks, asks);

    // The chain's end selected the first item and opened it.
    ASSERT_FALSE(FOpened.isEmpty());
    EXPECT_EQ(FOpened.last(), "rocket note 0|0|0");
    EXPECT_EQ(TSummaryDelegate::DateLineText(*made[0], [](const QDateTime &t) { return QString::number(t.toSecsSinceEpoch()); }),
              "2000 (1000)");

    // The selected item writes its texts in the palette's highlighted-text colour.
    QListView *list = search.SummaryList();
    QPalette palette = list->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    list->setPalette(palette);
    list->setCurrentIndex(list->model()->index(0, TFindResultModel::ColumnTitle));
    ASSERT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    const QImage selected = list->viewport()->grab().toImage();
    int yellow = 0, grey = 0;
    // Scans the first row without its right 80 px.
    for (int y = 0; y < TSummaryDelegate::ItemHeight - 1; ++y)
        for (int x = 0; x < selected.width() - 80; ++x) {
            yellow += selected.pixelColor(x, y) == QColor(255, 255, 0);
            grey += selected.pixelColor(x, y) == QColor(128, 128, 128);
        }
    EXPECT_GT(yellow, 50) << "no highlighted text on the selected item";
    EXPECT_EQ(grey, 0) << "grey text on the highlight";

    // A narrower list lays its items out at its own width: nothing scrolls sideways and
    // the thumbnail stays at the right edge.
    list->resize(300, 84 * 3);
    QCoreApplication::processEvents();
    const int narrow = list->viewport()->width();
    ASSERT_LT(narrow, width);
    // The item is as wide as the narrowed viewport.
    EXPECT_EQ(list->visualRect(list->model()->index(1, TFindResultModel::ColumnTitle)).width(), narrow);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QImage shrunk = list->viewport()->grab().toImage();
    // The thumbnail stays 4 px in from the new right edge.
    EXPECT_EQ(shrunk.pixelColor(narrow - 4 - 75 + 2, top + 4 + 2), QColor(0, 0, 255));
}

TEST_F(SearchFormTest, ReportListScreenshotShowsTheRowsAndTheSelectedFirstRow)
{
    AddNotes(FAlice, FInbox, 12, "rocket");
    TSorvanelConfig config;
    config.searchFirstCount = 20;
    MakeForm(config);
    FForm->show();
    Search(FInboxNode, "");
    WaitIdle();
    if (const QString dir = qEnvironmentVariable("SORVANEL_SCREENSHOT_DIR"); !dir.isEmpty())
        FForm->grab().save(dir + "/report-list.png");

    QTreeView *report = FForm->Search().ReportList();
    ASSERT_TRUE(report->isVisible());
    ASSERT_EQ(report->model()->rowCount(), 12);
    const QImage shot = report->viewport()->grab().toImage();
    const QColor highlight = report->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = report->palette().color(QPalette::Inactive, QPalette::Highlight);
    const QColor base = report->palette().color(QPalette::Base);
    // Counts the pixels of a row's title cell that match the predicate, in the screenshot taken
    // above.
    const auto rowPixels = [&](int ARow, const std::function<bool(const QColor &)> &AMatch) {
        const QRect rect = report->visualRect(report->model()->index(ARow, TFindResultModel::ColumnTitle));
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += AMatch(shot.pixelColor(x, y));
        return n;
    };
    // Either highlight colour, since the view may not have focus.
    const auto isHighlight = [&](const QColor &c) { return c == highlight || c == inactive; };
    // Dark pixels that are neither background nor highlight count as text.
    const auto isText = [&](const QColor &c) { return c != base && !isHighlight(c) && c.value() < 128; };
    // The search selected its first row, which stands on the highlight; the next does not.
    EXPECT_EQ(report->currentIndex().row(), 0);
    EXPECT_GT(rowPixels(0, isHighlight), 100);
    EXPECT_EQ(rowPixels(1, isHighlight), 0);
    // Each shown row has its title written in it.
    EXPECT_GT(rowPixels(1, isText), 20);
    EXPECT_GT(rowPixels(5, isText), 20);
}
