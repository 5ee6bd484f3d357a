#include "support/SharedNotebookStandIn.h"
#include "MemoryLog.h"
#include "EdamFixture.h"
#include "evernote/Evernote.h"
#include "evernote/FindNoteThread.h"
#include "foundation/LogThread.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace edam = evernote::edam;

namespace {

// Serves events, page threads' deferred deletion included, until APred holds.
template <class TPred>
bool WaitUntil(TPred APred, int AMs = 15000)
{
    return testsupport::ProcessEventsUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return APred();
        },
        AMs);
}

// What the completion handler saw of one page.
struct TPageSeen {
    quint32 GlobalIndex = 0;
    qint32 Offset = 0, MaxCount = 0, ResultCount = 0, TotalCount = 0;
    bool HasList = false;
    std::vector<std::string> Titles;
    qint32 TotalNotes = 0;
};

class FindNoteTest : public EdamFixture {
protected:
    void SetUp() override
    {
        EdamFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // The account keeps its token as text: an ASCII token, as the service's are.
        FToken = aliceToken.substr(0, aliceToken.find(":H=")) + ":H=0123456789abcdef";
        fake.AddToken(alice, FToken);
        SignIn();
    }

    void SignIn()
    {
        FAccount = std::make_unique<TTavroEvernote>(QString::fromStdString(FToken),
                                                    QString::fromStdString(fake.NoteStoreUrl("s1")), FDir.path());
        FAccount->SetTavroLogging(&FLog);
        FAccount->SetLoglevel(2);
        ASSERT_TRUE(FAccount->Authentication(false)) << FLog.Taken().join("\n").toStdString();
        FLog.Taken();
    }

    // Starts the page and pumps events until its handler ran; the chain goes on while
    // pages bring notes and the running count is below AMax.
    std::vector<TPageSeen> RunChain(TTavroEvernoteFindNoteThread *AFirst, qint32 ANextSize = -1, qint32 AMax = 1000)
    {
        std::vector<TPageSeen> seen;
        bool done = false;
        AFirst->SetOnTerminate([&](TTavroEvernoteFindNoteThread *page) {
            TPageSeen s{page->GlobalIndex(), page->Offset(), page->MaxCount(), page->ResultCount(),
                        page->TotalCount(), page->NotesMetadataList() != nullptr, {}, 0};
            if (const auto list = page->NotesMetadataList()) {
                for (const auto &note : list->notes)
                    s.Titles.push_back(note.title);
                s.TotalNotes = list->totalNotes;
            }
            seen.push_back(s);
            if (page->ResultCount() > 0 && page->TotalCount() < AMax && page->TotalCount() < s.TotalNotes)
                page->NextThread(true, ANextSize);
            else
                done = true;
        });
        AFirst->Start();
        EXPECT_TRUE(WaitUntil([&] { return done; }));
        return seen;
    }

    TTavroEvernoteFindNoteThread *Search(const QString &AWords, const QString &ANotebook = {},
                                         const QStringList &ATags = {}, qint32 ASize = 50, bool ATrash = false)
    {
        return FAccount->FindNoteThread(1, AWords, ANotebook, ATags, ASize, 0, nullptr, false, 0, false, ATrash);
    }

    static std::vector<std::string> Titles(const std::vector<TPageSeen> &APages)
    {
        std::vector<std::string> titles;
        for (const auto &page : APages)
            titles.insert(titles.end(), page.Titles.begin(), page.Titles.end());
        return titles;
    }

    QTemporaryDir FDir;
    std::string FToken;
    TMemoryLog FLog;
    std::unique_ptr<TTavroEvernote> FAccount;
};

TEST_F(FindNoteTest, SearchesByEveryKindOfNodeReturnTheirPagesInOrder)
{
    const auto q = [](const std::string &AText) { return QString::fromStdString(AText); };
    const struct {
        const char *name;
        TTavroEvernoteFindNoteThread *page;
        std::vector<std::string> titles;
    } cases[] = {
        {"words", Search("rocket"), {"Alpha plan", "Gamma"}},
        {"notebook", Search("", q(inbox)), {"beta notes", "Delta"}},
        {"tags", Search("", {}, {q(tagUrgent), q(tagTodo)}), {"Gamma"}},
        {"stack", Search("stack:Work "), {"Alpha plan", "Gamma"}},
        {"tag root", Search("tag:* "), {"Alpha plan", "Gamma"}},
        {"trash", Search("", {}, {}, 50, true), {"Old rocket"}},
        {"title ascending",
         FAccount->FindNoteThread(1, "", q(inbox), {}, 50, 0, nullptr, true, edam::NoteSortOrder::TITLE, true, false),
         {"beta notes", "Delta"}},
        {"created ascending",
         FAccount->FindNoteThread(1, "", {}, {}, 50, 0, nullptr, true, edam::NoteSortOrder::CREATED, true, false),
         {"Alpha plan", "beta notes", "Gamma", "Delta"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = RunChain(c.page);
        EXPECT_EQ(Titles(pages), c.titles);
    }

    // The trash page asked for deleted times and is kept apart from the same words' search.
    auto trash = FAccount->FindNote(MakeFindNoteFilter(2, false, "", {}, {}, true), MakeFindNotesResultSpec(true), 50, 0);
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->notes.size(), 1u);
    EXPECT_EQ(trash->notes[0].guid, noteTrashed);
}

TEST_F(FindNoteTest, ChainedPagesMoveByTheAskedSizeAndCarryTheRunningTotal)
{
    const auto pages = RunChain(FAccount->FindNoteThread(7, "", {}, {}, 3, 0, nullptr, false, 0, false, false), 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].GlobalIndex, 7u);
    EXPECT_EQ(pages[0].Offset, 0);
    EXPECT_EQ(pages[0].MaxCount, 3);
    EXPECT_EQ(pages[0].ResultCount, 3);
    EXPECT_EQ(pages[0].TotalCount, 3);
    EXPECT_EQ(pages[1].GlobalIndex, 7u);
    EXPECT_EQ(pages[1].Offset, 3);
    EXPECT_EQ(pages[1].MaxCount, 2);
    EXPECT_EQ(pages[1].ResultCount, 1);
    EXPECT_EQ(pages[1].TotalCount, 4);
    EXPECT_EQ(Titles(pages), (std::vector<std::string>{"Alpha plan", "beta notes", "Gamma", "Delta"}));

    // -1 keeps this page's size; the offset moves by the size asked, not the notes brought.
    auto *first = FAccount->FindNoteThread(1, "nothing-matches", {}, {}, 20, 0, nullptr, false, 0, false, false);
    auto *next = first->NextThread(false, -1);
    EXPECT_EQ(next->Offset(), 20);
    EXPECT_EQ(next->MaxCount(), 20);
    EXPECT_EQ(next->NoteFilter(), first->NoteFilter());
    delete first;
    delete next;
}

TEST_F(FindNoteTest, RepeatComesFromTheCacheUntilTheUpdateCountGrows)
{
    const auto first = RunChain(Search("rocket"));
    const int calls = fake.CallCount();
    const QStringList lines = FLog.Taken();
    EXPECT_TRUE(lines.filter("call NoteStore.findNotesMetadata(offset=0, limit=50)").size() == 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("done NoteStore.findNotesMetadata(offset=0, limit=50)").size() == 1);

    const auto again = RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), calls);
    EXPECT_EQ(Titles(again), Titles(first));
    EXPECT_EQ(again[0].TotalNotes, 2);
    EXPECT_TRUE(FLog.Taken().isEmpty());
    // A narrower window of the stored page is a hit too.
    EXPECT_TRUE(FAccount->FindNote("rocket", {}, {}, 1, 1));
    EXPECT_EQ(fake.CallCount(), calls);

    // Another note, another update count: the old pages are dropped.
    AddNote("Epsilon rocket", "<p>new</p>", inbox, {}, 9000, 9000);
    bool grew = false;
    ASSERT_TRUE(FAccount->SyncState(grew));
    EXPECT_TRUE(grew);
    const int before = fake.CallCount();
    const auto fresh = RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), before + 1);
    EXPECT_EQ(Titles(fresh), (std::vector<std::string>{"Epsilon rocket", "Alpha plan", "Gamma"}));
    RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), before + 1);

    // Cleaning: below the current count keeps the pages, a forced clean drops them.
    FAccount->FindNoteMetadataCacheCleanSqlite(false, true);
    RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), before + 1);
    FAccount->FindNoteMetadataCacheCleanSqlite(true, false);
    RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), before + 2);
}

TEST_F(FindNoteTest, BrokenCacheFileIsAMissAndIsRepaired)
{
    RunChain(Search("rocket"));
    const QString file = FAccount->FindNotesMetadataCacheFile();
    ASSERT_TRUE(QFile::exists(file));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "break-cache");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("DROP TABLE notes_metadata_list"));
        ASSERT_TRUE(QSqlQuery(db).exec("DROP TABLE find_note_filter"));
    }
    QSqlDatabase::removeDatabase("break-cache");

    const int calls = fake.CallCount();
    EXPECT_EQ(Titles(RunChain(Search("rocket"))), (std::vector<std::string>{"Alpha plan", "Gamma"}));
    EXPECT_EQ(fake.CallCount(), calls + 1);
    EXPECT_EQ(FLog.Taken().filter("error SqliteCache.Find:").size(), 1);

    FAccount->FindNoteMetadataCacheCleanSqlite(true, false);
    RunChain(Search("rocket"));
    RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), calls + 2);
    EXPECT_TRUE(FLog.Taken().filter("error").isEmpty());

    // A file that is no database at sign-in is replaced.
    FAccount.reset();
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray(2048, '\x5a'));
    garbage.close();
    SignIn();
    RunChain(Search("rocket"));
    const int afterRepair = fake.CallCount();
    RunChain(Search("rocket"));
    EXPECT_EQ(fake.CallCount(), afterRepair);
}

TEST_F(FindNoteTest, LinkedNotebookPagesAlwaysComeFromTheService)
{
    const std::string token = bobToken.substr(0, bobToken.find(":H=")) + ":H=0123456789abcdef";
    fake.AddToken(bob, token);
    const auto shared = std::make_shared<testsupport::TSharedNotebookStandIn>(QString::fromStdString(fake.NoteStoreUrl("s2")),
                                                          QString::fromStdString(token), QString::fromStdString(linked));
    const int calls = fake.CallCount();
    for (int i = 0; i < 2; ++i) {
        const auto pages = RunChain(FAccount->FindNoteThread(1, "", QString::fromStdString(recipes), {}, 10, 0, shared,
                                                             false, 0, false, false));
        EXPECT_EQ(Titles(pages), (std::vector<std::string>{"Tomato soup"}));
    }
    EXPECT_EQ(fake.CallCount(), calls + 2);
}

TEST_F(FindNoteTest, FailedPagesAndWordsThatSearchNothing)
{
    std::vector<qint32> raised;
    FAccount->SetOnRateLimitException([&](TTavroEvernote *, const QString &, qint32 ASec) { raised.push_back(ASec); });
    fake.SetFault({TFakeFaultKind::RateLimit, 120, 1, "findNotesMetadata"});
    const auto pages = RunChain(Search("rocket", {}, {}, 10));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].HasList);
    EXPECT_EQ(pages[0].TotalCount, 0);
    EXPECT_EQ(raised, std::vector<qint32>{120});
    EXPECT_EQ(FLog.Taken().filter("error NoteStore.findNotesMetadata(offset=0, limit=10):").size(), 1);
    // The failed page was not stored.
    EXPECT_EQ(Titles(RunChain(Search("rocket", {}, {}, 10))), (std::vector<std::string>{"Alpha plan", "Gamma"}));

    const int calls = fake.CallCount();
    EXPECT_FALSE(FAccount->FindNote(" \t\r\n", {}, {}, 10, 0));
    TTavroEvernote signedOut("t", QString::fromStdString(fake.NoteStoreUrl("s1")), FDir.path());
    EXPECT_FALSE(signedOut.FindNote("rocket", {}, {}, 10, 0));
    EXPECT_EQ(fake.CallCount(), calls);
}

TEST_F(FindNoteTest, NoteCounts)
{
    const auto counts = FAccount->FindNoteCount();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->trashCount, 1);
    EXPECT_EQ(counts->notebookCounts.at(inbox), 2);
    EXPECT_EQ(counts->tagCounts.at(tagTodo), 2);

    fake.SetFault({TFakeFaultKind::AuthExpired, 0, 1, "findNoteCounts"});
    EXPECT_FALSE(FAccount->FindNoteCount());
    EXPECT_EQ(FLog.Taken().filter("error NoteStore.findNoteCounts:").size(), 1);
}

TEST_F(FindNoteTest, StalePagesAreDroppedAndNoPageOutlivesItsAccount)
{
    auto current = std::make_shared<std::atomic<quint32>>(1);
    int handled = 0;

    // Stale before it ran: no service call, no report.
    const int calls = fake.CallCount();
    QPointer<TTavroEvernoteFindNoteThread> early = Search("rocket");
    early->SetCurrentIndex(current);
    early->SetOnTerminate([&](TTavroEvernoteFindNoteThread *) { ++handled; });
    current->store(2);
    early->Start();
    EXPECT_TRUE(WaitUntil([&] { return early.isNull(); }));
    EXPECT_EQ(fake.CallCount(), calls);

    // Stale while its service call ran: the page arrives and is dropped.
    fake.SetFault({TFakeFaultKind::Slow, 300, 1, "findNotesMetadata"});
    QPointer<TTavroEvernoteFindNoteThread> late =
        FAccount->FindNoteThread(2, "rocket", {}, {}, 10, 0, nullptr, false, 0, false, false);
    late->SetCurrentIndex(current);
    late->SetOnTerminate([&](TTavroEvernoteFindNoteThread *) { ++handled; });
    late->Start();
    current->store(3);
    EXPECT_TRUE(WaitUntil([&] { return late.isNull(); }));
    EXPECT_EQ(handled, 0);

    // The current search still reports.
    auto *page = FAccount->FindNoteThread(3, "rocket", {}, {}, 10, 0, nullptr, false, 0, false, false);
    page->SetCurrentIndex(current);
    EXPECT_EQ(RunChain(page).size(), 1u);

    // Freeing the account waits for its running page and drops its report.
    fake.SetFault({TFakeFaultKind::Slow, 300, 1, "findNotesMetadata"});
    QPointer<TTavroEvernoteFindNoteThread> running =
        FAccount->FindNoteThread(3, "plan", {}, {}, 10, 0, nullptr, false, 0, false, false);
    running->SetOnTerminate([&](TTavroEvernoteFindNoteThread *) { ++handled; });
    running->Start();
    QPointer<TTavroEvernoteFindNoteThread> unstarted = Search("never");
    FAccount.reset();
    EXPECT_TRUE(running.isNull());
    EXPECT_TRUE(unstarted.isNull());
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(handled, 0);
}

TEST(FindNoteFilterTest, FilterAndResultSpecAsSent)
{
    const auto plain = MakeFindNoteFilter(2, false, "w", "", {}, false);
    EXPECT_TRUE(plain.__isset.notebookGuid);
    EXPECT_EQ(plain.notebookGuid, "");
    EXPECT_FALSE(plain.__isset.tagGuids);
    EXPECT_TRUE(plain.__isset.timeZone && plain.__isset.emphasized && plain.__isset.inactive
                && plain.__isset.includeAllReadableNotebooks && plain.__isset.includeAllReadableWorkspaces);
    EXPECT_FALSE(plain.__isset.context || plain.__isset.rawWords || plain.__isset.searchContextBytes);
    EXPECT_FALSE(plain.inactive);

    const auto trash = MakeFindNoteFilter(5, true, "", "nb", {"b", "a"}, true);
    EXPECT_EQ(trash.order, 5);
    EXPECT_TRUE(trash.ascending);
    EXPECT_TRUE(trash.inactive);
    EXPECT_EQ(trash.tagGuids, (std::vector<std::string>{"b", "a"}));

    const auto spec = MakeFindNotesResultSpec(false);
    EXPECT_TRUE(spec.includeTitle && spec.includeCreated && spec.includeUpdated && spec.includeUpdateSequenceNum
                && spec.includeNotebookGuid && spec.includeTagGuids && spec.includeLargestResourceSize);
    EXPECT_FALSE(spec.includeContentLength || spec.includeDeleted || spec.includeAttributes
                 || spec.includeLargestResourceMime);
    EXPECT_TRUE(spec.__isset.includeDeleted && spec.__isset.includeAttributes);
    EXPECT_TRUE(MakeFindNotesResultSpec(true).includeDeleted);
}

} // namespace
