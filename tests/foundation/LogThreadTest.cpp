/*
 * Tests TTavroLogging, whose AddLog calls queue lines that a writer thread appends to a file named
 * by expanding %YEAR%, %MONTH% and %DATE% in a template with the date of an injected clock. A
 * FakeClock fixes timestamps and moves across midnight. ThreadTerminate or the destructor drains
 * the queue, and a later AddLog starts a new writer. The tests cover line format and encoding, log
 * levels, day changes, a bounded queue while the file cannot be opened, and secret masking. They
 * also cover refusal of links, FIFOs and files or folders of other users, with the one warning
 * caught through a Qt message handler, plus folder permissions and per-thread order under many
 * threads.
 */
#include "foundation/LogThread.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::FakeClock;

class LogThreadTest : public testsupport::TempDirTest {
protected:
    QString LogDir() const { return PathOf("log"); }
    QString Template() const { return LogDir() + "/%YEAR%-%MONTH%-%DATE%.log"; }
    void MakeLogDir() const { ASSERT_TRUE(QDir().mkpath(LogDir())); }

    // Waits (bounded) until the file holds at least the given bytes.
    static QByteArray WaitForContent(const QString &path, const QByteArray &needle)
    {
        QElapsedTimer t;
        t.start();
        QByteArray bytes;
        while (t.elapsed() < 10000) {
            bytes = ReadFile(path);
            if (bytes.contains(needle))
                break;
            QThread::msleep(10);
        }
        return bytes;
    }

    // Fixed at 2024-01-02 03:04:05.006, which yields the file name 2024-01-02.log and the stamp
    // "2024-01-02 03:04:05:006".
    std::shared_ptr<FakeClock> FClock =
        std::make_shared<FakeClock>(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
};

// Only upper-case fields make a template count as dated, yet expansion replaces any case. For
// example, "%Date%%MONTH%" on 2025-03-07 gives "0703", with month and day zero-padded.
TEST(LogFileTemplate, ExpandsUpperCaseDetectedFieldsWithoutRegardToCase)
{
    const QDate d(2025, 3, 7);
    struct Case {
        QString tmpl;
        bool hasField;
        QString expanded;
    } cases[] = {
        {"/l/%YEAR%-%MONTH%-%DATE%.log", true, "/l/2025-03-07.log"},
        {"/l/%year%.log", false, "/l/2025.log"},
        {"/l/%YEAR%-%year%.log", true, "/l/2025-2025.log"},
        {"/l/fixed.log", false, "/l/fixed.log"},
        {"/l/%Date%%MONTH%", true, "/l/0703"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LogTemplateHasDateField(c.tmpl), c.hasField) << c.tmpl.toStdString();
        EXPECT_EQ(ExpandLogFileTemplate(c.tmpl, d), c.expanded) << c.tmpl.toStdString();
    }
}

TEST_F(LogThreadTest, WritesStampedLinesAsUtf8WithCrLfAndAppends)
{
    MakeLogDir();
    const QString path = LogDir() + "/2024-01-02.log";
    // The existing line must stay first: the logger appends rather than truncates.
    WriteFile("log/2024-01-02.log", "earlier\r\n");
    {
        // Leaving the scope destroys the logger, which drains the queue before the file is read.
        TTavroLogging log(Template(), FClock);
        log.AddLog(QStringLiteral("start é日本"));
        // The two flags choose time and date: the stamp separates milliseconds with a colon, and
        // with both off the line is bare.
        log.AddLog("time only", true, false);
        log.AddLog("date only", false, true);
        log.AddLog("bare", false, false);
    }
    const QByteArray expected = "earlier\r\n"
                                "2024-01-02 03:04:05:006 start \xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\r\n"
                                "03:04:05:006 time only\r\n"
                                "2024-01-02 date only\r\n"
                                "bare\r\n";
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(LogThreadTest, TemplateWithoutDateFieldsIsUsedAsItStands)
{
    MakeLogDir();
    // Expansion would turn %year% into the year, but since the template has no upper-case field
    // the logger uses it verbatim as the file name.
    const QString tmpl = LogDir() + "/%year%.log";
    {
        TTavroLogging log(tmpl, FClock);
        log.AddLog("one", false, false);
    }
    EXPECT_EQ(ReadFile(tmpl), QByteArray("one\r\n"));
}

TEST_F(LogThreadTest, LevelOverloadQueuesOnlyUpToTheLoggersLevel)
{
    MakeLogDir();
    const QString path = LogDir() + "/2024-01-02.log";
    {
        TTavroLogging log(Template(), FClock);
        // The logger starts at level 0, so a level-1 line is dropped at queue time; after
        // SetLogLevel(2) level 2 passes and level 3 does not.
        log.AddLog("l0-at-0", 0, false, false);
        log.AddLog("l1-at-0", 1, false, false);
        log.SetLogLevel(2);
        log.AddLog("l2-at-2", 2, false, false);
        log.AddLog("l3-at-2", 3, false, false);
    }
    EXPECT_EQ(ReadFile(path), QByteArray("l0-at-0\r\nl2-at-2\r\n"));
}

TEST_F(LogThreadTest, StopDrainsAcrossADateChangeIntoTheNewDaysFile)
{
    MakeLogDir();
    // 100 ms before midnight.
    FClock->Set(QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59, 900)));
    TTavroLogging log(Template(), FClock);
    log.AddLog("first");
    // Waiting until the first line is on disk keeps it in day one's file before the clock moves
    // on.
    const QByteArray day1 = WaitForContent(LogDir() + "/2024-01-02.log", "first\r\n");
    ASSERT_EQ(day1, QByteArray("2024-01-02 23:59:59:900 first\r\n"));

    // Now 00:00:00.100 on 2024-01-03, so every later line belongs in the next day's file.
    FClock->AdvanceMSec(200);
    for (int i = 0; i < 50; ++i)
        log.AddLog(QString("next %1").arg(i), false, false);
    // ThreadTerminate must write all 50 queued lines, in order, to the new day's file and leave
    // day one's file as it was.
    log.ThreadTerminate();

    const QByteArray day2 = ReadFile(LogDir() + "/2024-01-03.log");
    EXPECT_TRUE(day2.startsWith("next 0\r\n"));
    EXPECT_TRUE(day2.endsWith("next 49\r\n"));
    EXPECT_EQ(day2.count("\r\n"), 50);
    EXPECT_EQ(ReadFile(LogDir() + "/2024-01-02.log"), day1);

    // A line after the stop starts a new writer.
    log.AddLog("again", false, false);
    log.ThreadTerminate();
    EXPECT_TRUE(ReadFile(LogDir() + "/2024-01-03.log").endsWith("again\r\n"));
}

TEST_F(LogThreadTest, LineQueuedBeforeMidnightAndWrittenAfterGoesToTheNewDay)
{
    // The folder is missing, so nothing can be written until it exists.
    FClock->Set(QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59, 999)));
    // The line is stamped with the queue-time clock, but the file is chosen only when it can be
    // written, after midnight, so it lands in the 2024-01-03 file with a 2024-01-02 stamp.
    TTavroLogging log(Template(), FClock);
    log.AddLog("late");
    FClock->AdvanceMSec(1);
    MakeLogDir();
    log.ThreadTerminate();
    EXPECT_FALSE(QFile::exists(LogDir() + "/2024-01-02.log"));
    EXPECT_EQ(ReadFile(LogDir() + "/2024-01-03.log"), QByteArray("2024-01-02 23:59:59:999 late\r\n"));
}

TEST_F(LogThreadTest, UnopenableFileKeepsABoundedQueueAndRetries)
{
    // The third argument bounds the queue at 5 lines.
    TTavroLogging log(Template(), FClock, 5);
    for (int i = 0; i < 12; ++i)
        log.AddLog(QString("line %1").arg(i), false, false);

    // Stopping while the file still cannot be opened gives up instead of hanging.
    log.ThreadTerminate();
    // 12 lines into a queue of 5 leave 7 dropped.
    EXPECT_EQ(log.DroppedCount(), 7);

    MakeLogDir();
    log.AddLog("after", false, false);
    const QByteArray bytes = WaitForContent(LogDir() + "/2024-01-02.log", "after\r\n");
    EXPECT_EQ(bytes, QByteArray("2024-01-02 03:04:05:006 log: 8 lines dropped\r\n"
                                "line 8\r\nline 9\r\nline 10\r\nline 11\r\nafter\r\n"));
}

// Warnings of any thread (the writer's included), kept while a TWarningKeeper lives.
std::mutex gWarningLock;
QStringList gWarnings;

// Only warnings are kept, under the lock, because the writer thread reports from outside the test
// thread.
void KeepWarning(QtMsgType AType, const QMessageLogContext &, const QString &AText)
{
    if (AType != QtWarningMsg)
        return;
    std::lock_guard lock(gWarningLock);
    gWarnings << AText;
}

class TWarningKeeper {
public:
    // Clears warnings of earlier keepers and remembers the previous handler, which the destructor
    // puts back.
    TWarningKeeper()
    {
        std::lock_guard lock(gWarningLock);
        gWarnings.clear();
        FBefore = qInstallMessageHandler(KeepWarning);
    }
    ~TWarningKeeper() { qInstallMessageHandler(FBefore); }
    // Returns every kept warning that contains the given text, typically a path.
    static QStringList Told(const QString &AAbout)
    {
        std::lock_guard lock(gWarningLock);
        return gWarnings.filter(AAbout);
    }
    // What the writer says once when it refuses the file at APath.
    static QStringList Refusal(const QString &APath, const QString &AReason)
    {
        // A one-element list, so comparing against it also fails when the same refusal is reported
        // more than once.
        return {APath + QStringLiteral(" not written: ") + AReason};
    }

private:
    QtMessageHandler FBefore;
};

// A link planted in the day's file's place, or in its folder's, is never written through:
// its target keeps its contents, the lines wait, and once the link is gone they go into a
// file of the user's own.
TEST_F(LogThreadTest, LinkInTheDaysFileOrFolderPlaceIsRefused)
{
    const QString path = LogDir() + "/2024-01-02.log";
    const struct {
        const char *Label;
        bool FolderLink; // the log folder is the link, else the day's file
        const char *Reason;
    } cases[] = {{"file", false, "it is a symbolic link"},
                 {"folder", true, "its folder is a symbolic link or no folder"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // QFile::remove deletes a link itself without following it; removeRecursively then clears
        // a real folder left by the file case.
        QFile::remove(LogDir()); // a link left by the case before, never followed
        ASSERT_TRUE(QDir(LogDir()).removeRecursively());
        ASSERT_TRUE(QDir(PathOf("victims")).removeRecursively());
        const QString victim = WriteFile("victims/victim.desktop", "[Desktop Entry]\n");
        if (c.FolderLink) {
            // The whole log folder becomes a link to the victims folder.
            ASSERT_TRUE(QFile::link(PathOf("victims"), LogDir()));
        } else {
            MakeLogDir();
            // The day's file is a link to the victim file.
            ASSERT_TRUE(QFile::link(victim, path));
        }
        TWarningKeeper warnings;
        TTavroLogging log(Template(), FClock);
        log.AddLog("Exec=planted", false, false);
        log.ThreadTerminate();
        EXPECT_EQ(TWarningKeeper::Told(path), TWarningKeeper::Refusal(path, c.Reason));
        EXPECT_EQ(ReadFile(victim), QByteArray("[Desktop Entry]\n"));
        // No log file may appear inside the folder the link pointed to.
        EXPECT_EQ(QDir(PathOf("victims")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' '),
                  "victim.desktop");

        // Removing the link frees the place; the refused line is still queued.
        ASSERT_TRUE(QFile::remove(c.FolderLink ? LogDir() : path));
        MakeLogDir();
        log.AddLog("kept", false, false);
        log.ThreadTerminate();
        // The withheld line and the later one both go into a new regular file.
        EXPECT_EQ(ReadFile(path), QByteArray("Exec=planted\r\nkept\r\n"));
        // 0077 masks the group and others bits, which must all be clear.
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group and others may not read the log";
        EXPECT_EQ(ReadFile(victim), QByteArray("[Desktop Entry]\n"));
    }
}

// Something other than a file of the user's own in the day's file's place (a FIFO, which
// would hold the writer's open until a reader comes, at today's name or at the name the
// next day gives; a file of someone else's) gets no line and never holds up the program's
// end: the writer says why once on stderr, the lines wait, and once the place is free they
// go into a file of the user's own.
class LogPlaceTest : public LogThreadTest {
protected:
    enum class TPlanted { Fifo, FifoWithAReader, FifoAtTomorrowsName, ForeignFile };

    void PlantAndLog(TPlanted APlanted, const QString &AReason)
    {
        ASSERT_TRUE(QDir(LogDir()).removeRecursively());
        MakeLogDir();
        FClock->Set(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
        // Here the FIFO sits at the next day's name, so the writer first logs normally to today's
        // file and meets the FIFO only after the date changes.
        const bool tomorrow = APlanted == TPlanted::FifoAtTomorrowsName;
        const QString path = LogDir() + (tomorrow ? "/2024-01-03.log" : "/2024-01-02.log");
        const QByteArray native = QFile::encodeName(path);
        int reader = -1;
        switch (APlanted) {
        case TPlanted::Fifo:
        case TPlanted::FifoAtTomorrowsName:
            // Made with mode 0600 and owned by the user, so only its file type can cause the
            // refusal.
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        case TPlanted::FifoWithAReader:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            // With a non-blocking reader attached, an open for writing would not block. This case
            // checks that the FIFO is refused for its type, and the later read must find no bytes.
            reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            break;
        case TPlanted::ForeignFile:
            WriteFile("log/2024-01-02.log", "theirs\n");
            // Changing owner needs root; uid and gid 65534 differ from root's 0, so the file
            // belongs to another user.
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
            break;
        }

        TWarningKeeper warnings;
        auto log = std::make_unique<TTavroLogging>(Template(), FClock);
        if (tomorrow) {
            log->AddLog("today", false, false);
            // Today's line must reach today's regular file before the clock jumps to 2024-01-03.
            ASSERT_EQ(WaitForContent(LogDir() + "/2024-01-02.log", "today\r\n"), QByteArray("today\r\n"));
            FClock->Set(QDateTime(QDate(2024, 1, 3), QTime(0, 0, 1)));
        }
        log->AddLog("kept", false, false);
        // The end of the writer, timed on a thread of its own: a writer held in the open
        // is set free (by a reader) so that the test can go on, and fails it.
        std::atomic<bool> ended{false};
        // Running ThreadTerminate on its own thread turns a writer stuck opening the FIFO into a
        // timed failure instead of a hung test.
        std::thread end([&] {
            log->ThreadTerminate();
            ended = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!ended && waited.elapsed() < 10000)
            QThread::msleep(10);
        const bool endedInTime = ended;
        if (!endedInTime) {
            // Opening the FIFO for reading frees a writer blocked in its open, so join can return.
            const int release = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            end.join();
            if (release >= 0)
                ::close(release);
        } else {
            end.join();
        }
        EXPECT_TRUE(endedInTime) << "the writer's end waited for what lies at the day's name";
        if (reader >= 0) {
            char buffer[64];
            // Zero means end of file and -1 means no data; either way no line entered the FIFO.
            EXPECT_LE(::read(reader, buffer, sizeof(buffer)), 0) << "a line went into the FIFO";
            ::close(reader);
        }
        if (APlanted == TPlanted::ForeignFile) {
            EXPECT_EQ(ReadFile(path), QByteArray("theirs\n"));
        }
        EXPECT_EQ(TWarningKeeper::Told(path), TWarningKeeper::Refusal(path, AReason));

        // Freeing the place lets log.reset drain "kept" and "after" into a new file of the user's
        // own.
        ASSERT_TRUE(QFile::remove(path));
        log->AddLog("after", false, false);
        log.reset();
        EXPECT_EQ(ReadFile(path), QByteArray("kept\r\nafter\r\n"));
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
    }
};

TEST_F(LogPlaceTest, OnlyARegularFileIsWrittenAndNothingElseHoldsUpTheEnd)
{
    const struct {
        const char *Label;
        TPlanted Planted;
    } cases[] = {
        {"a FIFO at today's name", TPlanted::Fifo},
        {"a FIFO that someone reads", TPlanted::FifoWithAReader},
        {"a FIFO at tomorrow's name", TPlanted::FifoAtTomorrowsName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        PlantAndLog(c.Planted, "it is not a regular file");
    }
}

TEST_F(LogPlaceTest, AFileOfAnotherUsersGetsNoLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    PlantAndLog(TPlanted::ForeignFile, "it belongs to another user");
}

// A log folder that group or others may enter, read or write to is closed to them before a
// line goes into it.
TEST_F(LogThreadTest, TheLogFolderIsMadeTheUsersAlone)
{
    const QByteArray folder = QFile::encodeName(LogDir());
    const QString path = LogDir() + "/2024-01-02.log";
    // Every mode, open or already private, must end as 0700 once a line has been written.
    for (const mode_t mode : {0700, 0777, 0707, 0703, 0701, 0702, 0704, 0750, 0770, 0740, 0720, 0710, 0755}) {
        SCOPED_TRACE(QString::number(mode, 8).toStdString());
        ASSERT_TRUE(QDir(LogDir()).removeRecursively());
        MakeLogDir();
        ASSERT_EQ(::chmod(folder.constData(), mode), 0);
        {
            TTavroLogging log(Template(), FClock);
            log.AddLog("line", false, false);
        }
        EXPECT_EQ(ReadFile(path), QByteArray("line\r\n"));
        struct stat st {};
        ASSERT_EQ(::stat(folder.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// A log folder of someone else's gets no line.
TEST_F(LogThreadTest, AFolderOfAnotherUsersGetsNoLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    MakeLogDir();
    const QByteArray folder = QFile::encodeName(LogDir());
    // Only root can give the folder to uid and gid 65534.
    ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    const QString path = LogDir() + "/2024-01-02.log";
    TWarningKeeper warnings;
    {
        TTavroLogging log(Template(), FClock);
        log.AddLog("line", false, false);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    // The folder path is a prefix of the file path, so filtering by it finds the one refusal
    // naming the file.
    EXPECT_EQ(TWarningKeeper::Told(LogDir()), TWarningKeeper::Refusal(path, "its folder belongs to another user"));
}

TEST_F(LogThreadTest, RegisteredSecretsAreMaskedAndShortOnesIgnored)
{
    MakeLogDir();
    {
        TTavroLogging log(Template(), FClock);
        // Occurrences of a registered secret are replaced by "***"; "short" is expected not to be
        // masked, so the logger ignores it as a secret.
        log.AddSecret("S=s1:U=9:E=18c:C=18b:P=1cd:H=abcdef");
        log.AddSecret("short");
        log.AddLog("auth S=s1:U=9:E=18c:C=18b:P=1cd:H=abcdef failed, short", false, false);
    }
    EXPECT_EQ(ReadFile(LogDir() + "/2024-01-02.log"), QByteArray("auth *** failed, short\r\n"));
}

TEST_F(LogThreadTest, ManyThreadsKeepEveryLineInPerThreadOrder)
{
    MakeLogDir();
    constexpr int threads = 8;
    constexpr int perThread = 3000;
    {
        // The real clock is used, so lines are stamped with date and time.
        TTavroLogging log(Template(), platform::DefaultClock());
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.AddLog(QString("t%1 n%2").arg(t).arg(i));
            });
        for (auto &w : workers)
            w.join();
    }
    // The real clock may pass midnight during the run: read every day's file in order.
    QByteArray all;
    // Names of the form YYYY-MM-DD.log sort by name in date order.
    const QStringList files = QDir(LogDir()).entryList({"*.log"}, QDir::Files, QDir::Name);
    for (const QString &f : files)
        all += ReadFile(LogDir() + "/" + f);

    std::vector<int> next(threads, 0);
    int lines = 0;
    for (const QByteArray &line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        ASSERT_TRUE(line.endsWith('\r'));
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // A stamped line splits into date, time, tN and nM.
        ASSERT_EQ(parts.size(), 4) << line.toStdString();
        const int t = parts[2].mid(1).toInt();
        const int n = parts[3].mid(1).toInt();
        // Each thread's numbers must appear in order with none skipped.
        ASSERT_EQ(n, next[t]) << "thread " << t;
        ++next[t];
        ++lines;
    }
    // 8 threads of 3000 lines give 24000 lines, none lost.
    EXPECT_EQ(lines, threads * perThread);
}

} // namespace
