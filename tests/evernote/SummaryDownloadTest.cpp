/*
 * Tests the queue that fetches a note's search text from a fake Evernote service and writes it as
 * a UTF-8 summary.txt under content-cache/User1/<guid>. SetUp gives each test a note store client
 * for shard s1. Tests queue guids with Queue and drive the fixture's clock with StepUntil or
 * StepFor, then check files, the service log and the fake's call count. The cases cover arrival
 * order and timing, truncation to kSummaryLength, failures that keep old files, merging of equal
 * requests, waiting for the account's service lock, and ending a call in progress when the account
 * is freed.
 */
#include "DownloadFixture.h"

#include "evernote/SummaryDownload.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <mutex>

namespace {

class SummaryDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // Equal requests are recognised by this client pointer, so tests that want a different
        // client build their own.
        client = std::make_shared<TNoteStoreClient>(QString::fromStdString(fake.NoteStoreUrl("s1")));
    }

    QString Target(const std::string &AGuid) const
    {
        return PathOf(QStringLiteral("content-cache/User1/") + QString::fromStdString(AGuid) + QStringLiteral("/summary.txt"));
    }
    void Queue(const std::string &AGuid)
    {
        Downloads().AddDownload(client, Token(), QString::fromStdString(AGuid), Target(AGuid));
    }
    TQoSummaryDownload &Downloads() { return account->SummaryDownload(); }
    // The queue is empty only when no (note store, token, guid) entry is left, whether its call
    // succeeded or failed.
    bool QueueEmpty() { return Downloads().NoteStoreTokenGuidList().isEmpty(); }

    std::shared_ptr<TNoteStoreClient> client;
};

TEST_F(SummaryDownloadTest, TextOfQueuedNotesArrivesAsUtf8Files)
{
    std::mutex lock;
    QStringList arrived;
    // The callback may run off the test thread, so appends are guarded by the mutex.
    Downloads().SetOnArrived([&](const QString &AFile) {
        std::lock_guard guard(lock);
        arrived << AFile;
    });
    const qint64 queuedAt = clock->SteadyMSec();
    Queue(noteAlpha);
    Queue(noteBeta);
    ASSERT_TRUE(StepUntil([&] { return QFile::exists(Target(noteBeta)); })) << log.Lines().join('\n').toStdString();
    // The second file appears no sooner than 1000 ms of clock time after queueing.
    EXPECT_GE(clock->SteadyMSec(), queuedAt + 1000);
    ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
    // Clearing the callback before the comparison stops late appends from racing it.
    Downloads().SetOnArrived({});
    EXPECT_EQ(arrived, QStringList({Target(noteAlpha), Target(noteBeta)}));

    EXPECT_EQ(ReadFile(Target(noteAlpha)), QByteArray("first draft of the rocket"));
    // Non-ASCII text must be stored as UTF-8 bytes.
    EXPECT_EQ(ReadFile(Target(noteBeta)), QStringLiteral("Grüße aus Köln").toUtf8());
    const QString operation = QStringLiteral("NoteStore.getNoteSearchText(%1)").arg(QString::fromStdString(noteAlpha));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("call ") + operation));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("done ") + operation));
}

TEST_F(SummaryDownloadTest, OnlyTheBeginningOfAHugeTextIsStored)
{
    // About 200000 five-byte words, far more than kSummaryLength. The stored text starts with
    // words rather than '<p>', so the markup is gone.
    std::string body = "<p>";
    for (int i = 0; i < 200000; ++i)
        body += "word ";
    body += "</p>";
    const std::string big =
        fake.AddNote(alice, TFakeEvernote::MakeNote("Big", body, fake.FindNote(noteAlpha)->notebookGuid));
    Queue(big);
    ASSERT_TRUE(StepUntil([&] { return QFile::exists(Target(big)); })) << log.Lines().join('\n').toStdString();
    const QByteArray stored = ReadFile(Target(big));
    EXPECT_LE(stored.size(), kSummaryLength);
    EXPECT_TRUE(stored.startsWith("word word")) << stored.left(40).toStdString();
}

TEST_F(SummaryDownloadTest, FailedCallKeepsTheOldFileAndSkipsTheRateLimitCheck)
{
    std::atomic_int rateLimitEvents{0}, arrivals{0};
    account->SetOnRateLimitException([&](TTavroEvernote *, const QString &, qint32) { ++rateLimitEvents; });
    Downloads().SetOnArrived([&](const QString &) { ++arrivals; });
    const std::string unknownGuid = "0badf00d-0000-4000-8000-000000000000";
    // For each fault the old file must survive, exactly one error line must name the call and the
    // message, no arrival may fire, and the rate-limit event must stay silent even for the 900 s
    // rate-limit fault.
    const struct {
        const char *Name;
        std::string Guid;
        TFakeFault Fault;
        const char *Message;
    } cases[] = {
        {"rate limit", noteAlpha, {TFakeFaultKind::RateLimit, 900, -1, "getNoteSearchText"}, "RateLimitDuration: 900"},
        {"unknown note", unknownGuid, {}, "Identifier"},
        {"cut connection", noteBeta, {TFakeFaultKind::CutConnection, 0, -1, "getNoteSearchText"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        fake.SetFault(c.Fault);
        // The old file is written before queueing so the test can see it survive the failure.
        const QString target = WriteFile(QStringLiteral("content-cache/User1/%1/summary.txt").arg(QString::fromStdString(c.Guid)), "old");
        Queue(c.Guid);
        ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
        EXPECT_EQ(ReadFile(target), QByteArray("old"));

        const QString header = QStringLiteral("error NoteStore.getNoteSearchText(%1):").arg(QString::fromStdString(c.Guid));
        const QStringList lines = log.Lines().filter(header);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(header));
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.Message))) << lines[0].toStdString();
        // Cleared so the next case starts without a fault.
        fake.ClearFault();
    }
    EXPECT_EQ(rateLimitEvents.load(), 0);
    Downloads().SetOnArrived({});
    EXPECT_EQ(arrivals.load(), 0);
}

TEST_F(SummaryDownloadTest, AnEqualRequestIsQueuedOnce)
{
    // The clock stands still, so nothing leaves the queue.
    for (int i = 0; i < 10; ++i)
        Queue(noteAlpha);
    auto otherClient = std::make_shared<TNoteStoreClient>(QString::fromStdString(fake.NoteStoreUrl("s1")));
    const QString guid = QString::fromStdString(noteAlpha);
    Downloads().AddDownload(otherClient, Token(), guid, Target(noteAlpha));
    Downloads().AddDownload(client, QStringLiteral("linked notebook token"), guid, Target(noteAlpha));
    Downloads().AddDownload(client, Token(), guid, PathOf("elsewhere.txt"));
    // Only client, token and guid make a request distinct. The ten repeats and the different
    // target collapse into the first entry, another client or token adds an entry, and a null
    // client is not queued. The entries stay in order of first addition.
    Downloads().AddDownload(nullptr, Token(), QString::fromStdString(noteBeta), Target(noteBeta));

    const auto queue = Downloads().NoteStoreTokenGuidList();
    ASSERT_EQ(queue.size(), 3);
    EXPECT_EQ(queue[0].NoteStore, client);
    EXPECT_EQ(queue[1].NoteStore, otherClient);
    EXPECT_TRUE(queue[2].Token == QStringLiteral("linked notebook token"));
}

TEST_F(SummaryDownloadTest, CallsWaitForTheAccountsServiceLock)
{
    const int callsBefore = fake.CallCount();
    // While the service lock is held, 1500 ms of stepping makes no call to the fake; unlocking
    // lets the queued download finish.
    account->ServiceLock().lock();
    Queue(noteAlpha);
    StepFor(1500);
    EXPECT_EQ(fake.CallCount(), callsBefore);
    EXPECT_FALSE(QFile::exists(Target(noteAlpha)));
    account->ServiceLock().unlock();
    EXPECT_TRUE(StepUntil([&] { return QFile::exists(Target(noteAlpha)); }));
}

TEST_F(SummaryDownloadTest, FreeingTheAccountEndsACallInProgress)
{
    // The fake holds the call for 60000 ms. Resetting the account must end it within 5000 ms and
    // leave no summary file.
    fake.SetFault({TFakeFaultKind::Slow, 60000, -1, "getNoteSearchText"});
    const int callsBefore = fake.CallCount();
    Queue(noteAlpha);
    ASSERT_TRUE(StepUntil([&] { return fake.CallCount() > callsBefore; }));

    QElapsedTimer timer;
    timer.start();
    account.reset();
    // Well inside the service's delay and the client's own time-outs.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(Target(noteAlpha)));
}

} // namespace
