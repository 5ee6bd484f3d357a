#include "foundation/LogThread.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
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

    std::shared_ptr<FakeClock> FClock =
        std::make_shared<FakeClock>(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
};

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
    WriteFile("log/2024-01-02.log", "earlier\r\n");
    {
        TTavroLogging log(Template(), FClock);
        log.AddLog(QStringLiteral("start é日本"));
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
    FClock->Set(QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59, 900)));
    TTavroLogging log(Template(), FClock);
    log.AddLog("first");
    const QByteArray day1 = WaitForContent(LogDir() + "/2024-01-02.log", "first\r\n");
    ASSERT_EQ(day1, QByteArray("2024-01-02 23:59:59:900 first\r\n"));

    FClock->AdvanceMSec(200);
    for (int i = 0; i < 50; ++i)
        log.AddLog(QString("next %1").arg(i), false, false);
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
    TTavroLogging log(Template(), FClock, 5);
    for (int i = 0; i < 12; ++i)
        log.AddLog(QString("line %1").arg(i), false, false);

    // Stopping while the file still cannot be opened gives up instead of hanging.
    log.ThreadTerminate();
    EXPECT_EQ(log.DroppedCount(), 7);

    MakeLogDir();
    log.AddLog("after", false, false);
    const QByteArray bytes = WaitForContent(LogDir() + "/2024-01-02.log", "after\r\n");
    EXPECT_EQ(bytes, QByteArray("2024-01-02 03:04:05:006 log: 8 lines dropped\r\n"
                                "line 8\r\nline 9\r\nline 10\r\nline 11\r\nafter\r\n"));
}

// A link planted in the day's file's place, or in its folder's, is never written through:
// its target keeps its contents, the lines wait, and once the link is gone they go into a
// file of the user's own.
TEST_F(LogThreadTest, LinkInTheDaysFileOrFolderPlaceIsRefused)
{
    const QString path = LogDir() + "/2024-01-02.log";
    const struct {
        const char *Label;
        bool FolderLink; // the log folder is the link, else the day's file
    } cases[] = {{"file", false}, {"folder", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QFile::remove(LogDir()); // a link left by the case before, never followed
        ASSERT_TRUE(QDir(LogDir()).removeRecursively());
        ASSERT_TRUE(QDir(PathOf("victims")).removeRecursively());
        const QString victim = WriteFile("victims/victim.desktop", "[Desktop Entry]\n");
        if (c.FolderLink) {
            ASSERT_TRUE(QFile::link(PathOf("victims"), LogDir()));
        } else {
            MakeLogDir();
            ASSERT_TRUE(QFile::link(victim, path));
        }
        TTavroLogging log(Template(), FClock);
        log.AddLog("Exec=planted", false, false);
        log.ThreadTerminate();
        EXPECT_EQ(ReadFile(victim), QByteArray("[Desktop Entry]\n"));
        EXPECT_EQ(QDir(PathOf("victims")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' '),
                  "victim.desktop");

        ASSERT_TRUE(QFile::remove(c.FolderLink ? LogDir() : path));
        MakeLogDir();
        log.AddLog("kept", false, false);
        log.ThreadTerminate();
        EXPECT_EQ(ReadFile(path), QByteArray("Exec=planted\r\nkept\r\n"));
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group and others may not read the log";
        EXPECT_EQ(ReadFile(victim), QByteArray("[Desktop Entry]\n"));
    }
}

TEST_F(LogThreadTest, RegisteredSecretsAreMaskedAndShortOnesIgnored)
{
    MakeLogDir();
    {
        TTavroLogging log(Template(), FClock);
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
        ASSERT_EQ(parts.size(), 4) << line.toStdString();
        const int t = parts[2].mid(1).toInt();
        const int n = parts[3].mid(1).toInt();
        ASSERT_EQ(n, next[t]) << "thread " << t;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, threads * perThread);
}

} // namespace
