/*
 * Exercises TMutexCheck, the per-name instance lock that also runs a TDdeServer on a Unix socket
 * in the private runtime folder, and the handover encoding that carries a topic and lines between
 * processes. Cross-process cases start this same test binary again with a role and a name in
 * environment variables, filtered down to the disabled MutexCheckChild test. That test reports by
 * printing a RESULT line, which the parent reads from its output. The fixture points
 * XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME at fresh temporary folders and picks a random lock
 * name, so tests never share a lock. Further cases cover the fallback below the cache folder,
 * folder modes and raw bytes sent to the socket.
 */
#include "foundation/DdeServer.h"
#include "foundation/HandOverMessage.h"
#include "foundation/MutexCheck.h"
#include "foundation/PrivateIpc.h"
#include "support/AsUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include "support/EventWait.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ProcessEventsUntil;

// Environment variables through which the parent tells the child process which role to play and
// which lock name to use.
constexpr char kRoleVar[] = "SORVANEL_TEST_INSTANCE_ROLE";
constexpr char kNameVar[] = "SORVANEL_TEST_INSTANCE_NAME";
// Mixes Greek, Japanese and a symbol outside Latin-1, so the handover must carry arbitrary
// Unicode.
const QString kGreekAndJapanese = QStringLiteral("Ελληνικά 日本語 ✓");

// Runs work on a thread of its own while this thread's event loop keeps serving.
void RunBesideEventLoop(const std::function<void()> &work)
{
    // The worker sets finished and the event-loop thread reads it, hence atomic. Capturing by
    // reference holds because join runs before either local leaves scope.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    // Pumps events instead of blocking, since the work may talk to a server that is served by this
    // thread's event loop.
    ProcessEventsUntil([&] { return finished.load(); });
    worker.join();
}

// Connects a blocking Unix stream socket to path and returns its descriptor, or -1 when connect
// fails; the caller closes it. snprintf truncates a path longer than sun_path.
int ConnectRaw(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", native.constData());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends raw bytes to a socket and returns all it answers until it closes.
QByteArray RawExchange(const QString &path, const QByteArray &bytes)
{
    QByteArray reply;
    // Runs on a worker because the server answering the socket may live on this thread's event
    // loop.
    RunBesideEventLoop([&] {
        const int fd = ConnectRaw(path);
        // Without a connection the reply stays empty.
        if (fd < 0)
            return;
        // Reading follows only a complete write. The loop ends when the peer closes (read returns
        // 0) or on an error (-1).
        if (::write(fd, bytes.constData(), bytes.size()) == bytes.size()) {
            char buffer[64];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
                reply.append(buffer, n);
        }
        ::close(fd);
    });
    return reply;
}

// Every test gets runtime and temporary folders of its own, so tests running side by
// side never meet each other's locks.
class MutexCheckTest : public ::testing::Test {
protected:
    // Saves the three variables before overwriting them, so TearDown can put each one back.
    void SetUp() override
    {
        ASSERT_TRUE(FRuntime.isValid());
        ASSERT_TRUE(FTmp.isValid());
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        FOldTmp = qgetenv("TMPDIR");
        FOldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
        // The fallback folder lies below the cache folder, so the cache folder must point into the
        // temporary folder too.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(FTmp.filePath("cache")));
        // Id128 gives 32 hex digits without braces or dashes, so the name fits into file names.
        FName = QStringLiteral("sorvanel-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    void TearDown() override
    {
        Restore("XDG_RUNTIME_DIR", FOldRuntime);
        Restore("TMPDIR", FOldTmp);
        Restore("XDG_CACHE_HOME", FOldCache);
    }
    // A null value means the variable was unset before SetUp, so it is removed rather than set to
    // an empty string.
    static void Restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // This test program again, playing a later start of the program.
    void StartSecondProcess(QProcess &process, const char *role, const QStringList &args = {})
    {
        // The child inherits this process's environment, including the folders redirected in
        // SetUp, so both processes look in the same place.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRoleVar, role);
        env.insert(kNameVar, FName);
        // Makes gtest run only the child test; disabled tests run only when explicitly allowed.
        env.insert("GTEST_FILTER", "MutexCheckChild.DISABLED_SecondProcess");
        env.insert("GTEST_ALSO_RUN_DISABLED_TESTS", "1");
        // Removed so the child does not write a gtest report over the parent's.
        env.remove("GTEST_OUTPUT");
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(args);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }

    // Returns the socket path only when exactly one .sock entry exists, and an empty string
    // otherwise. QDir::System is needed because sockets are not regular files.
    QString SocketPath() const
    {
        const QDir folder(PrivateRuntimeFolder());
        const QStringList sockets = folder.entryList({"*.sock"}, QDir::System);
        return sockets.size() == 1 ? folder.filePath(sockets.first()) : QString();
    }

    QTemporaryDir FRuntime;
    QTemporaryDir FTmp;
    QByteArray FOldRuntime;
    QByteArray FOldTmp;
    QByteArray FOldCache;
    QString FName;
};

// The leading newline keeps the RESULT line apart from gtest's own output. The flush makes the
// line visible even if the parent kills the process right after.
void Report(const QByteArray &line)
{
    std::printf("\nRESULT %s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

// The second process of the tests below; it does nothing in an ordinary run.
TEST(MutexCheckChild, DISABLED_SecondProcess)
{
    // Without the role variable this is an ordinary run, so the test is skipped.
    const QByteArray role = qgetenv(kRoleVar);
    if (role.isEmpty())
        GTEST_SKIP();
    // Both roles open a check on the parent's name. A holder reports whether it found another
    // instance, and a poster hands its lines to the running one.
    TMutexCheck check(qEnvironmentVariable(kNameVar));
    if (role == "hold") {
        Report("held exists=" + QByteArray::number(check.AlreadyExists()));
        // The parent kills this process; the limit only keeps an orphan from lingering.
        for (int i = 0; i < 600; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else if (role == "post") {
        // The parent expects these lines to be the arguments it started this process with.
        const bool param = check.PostParamDDE("Main");
        const bool empty = check.PostStringDDE("LATE", "");
        const bool nobody = check.PostListDDE("Nobody", {"lost"});
        Report("exists=" + QByteArray::number(check.AlreadyExists()) + " param=" + QByteArray::number(param) +
               " empty=" + QByteArray::number(empty) + " nobody=" + QByteArray::number(nobody));
    }
}

TEST_F(MutexCheckTest, SecondProcessHandsItsLinesToTheFirst)
{
    // The first check finds no other holder, so it takes the lock and starts the server.
    TMutexCheck first(FName);
    ASSERT_FALSE(first.AlreadyExists());
    TDdeServer *server = first.DdeServer();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->IsListening());
    QList<QStringList> mainCalls;
    QList<QStringList> lateCalls;
    server->SetOnExecuteMacro("Main", [&](const QStringList &lines) { mainCalls.append(lines); });
    // Stands for a topic whose window is still being made.
    server->HoldTopic("Late");

    QProcess second;
    StartSecondProcess(second, "post", {"two words", kGreekAndJapanese});
    // Events are pumped while waiting, because the server answering the child lives on this
    // thread.
    ASSERT_TRUE(ProcessEventsUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    const QString output = QString::fromUtf8(second.readAllStandardOutput());
    // exists=1 because the parent holds the lock. The empty string to the held topic is accepted,
    // while a topic with neither handler nor hold is refused.
    EXPECT_TRUE(output.contains("RESULT exists=1 param=1 empty=1 nobody=0")) << output.toStdString();

    ASSERT_TRUE(ProcessEventsUntil([&] { return !mainCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls, (QList<QStringList>{{"two words", kGreekAndJapanese}}));

    // The post to "LATE" was queued under the held topic. A handler set later under yet another
    // spelling receives it, so topics match without regard to case, and the empty string arrives
    // as one empty line.
    EXPECT_TRUE(lateCalls.isEmpty());
    server->SetOnExecuteMacro("late", [&](const QStringList &lines) { lateCalls.append(lines); });
    EXPECT_TRUE(lateCalls.isEmpty()) << "queued lines wait for the event loop";
    ASSERT_TRUE(ProcessEventsUntil([&] { return !lateCalls.isEmpty(); }));
    EXPECT_EQ(lateCalls, (QList<QStringList>{{""}}));
}

TEST_F(MutexCheckTest, CrashOfTheFirstProcessFreesTheLock)
{
    QProcess first;
    // Here the child holds the lock and this process plays the later start.
    StartSecondProcess(first, "hold");
    QString output;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        output += QString::fromUtf8(first.readAllStandardOutput());
        return output.contains("RESULT held");
    }, 60000)) << output.toStdString();
    ASSERT_TRUE(output.contains("RESULT held exists=0")) << output.toStdString();

    {
        // A later start that finds the holder runs no server of its own.
        TMutexCheck second(FName);
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_EQ(second.DdeServer(), nullptr);
    }

    // A killed process cannot clean up, yet its lock must free, and a new listener must take over
    // the stale socket path.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));
    TMutexCheck third(FName);
    EXPECT_FALSE(third.AlreadyExists());
    ASSERT_NE(third.DdeServer(), nullptr);
    EXPECT_TRUE(third.DdeServer()->IsListening()) << "the dead instance's socket is replaced";
}

TEST_F(MutexCheckTest, NameRuleAndLockLifetime)
{
    // An empty name derives the name from the program's path, with every slash turned into an
    // underscore.
    auto derived = std::make_unique<TMutexCheck>(QString());
    EXPECT_EQ(derived->MutexName(), QCoreApplication::applicationFilePath().replace('/', '_'));
    EXPECT_FALSE(derived->AlreadyExists());
    // A second check with the same derived name sees the first object's lock.
    EXPECT_TRUE(TMutexCheck(QString()).AlreadyExists()) << "the same program started twice";
    EXPECT_FALSE(TMutexCheck(FName).AlreadyExists()) << "another name is another program";

    derived.reset();
    EXPECT_FALSE(TMutexCheck(QString()).AlreadyExists()) << "freed with its object";
}

// A start that will not run only looks: it finds the running instance and hands over to
// it, and without one it makes no folder and no file, in the runtime folder or in the
// stand-in below the cache folder.
TEST_F(MutexCheckTest, ALookMakesNothingAndFindsTheRunningInstance)
{
    // Hidden and System are included so that dot files and sockets also count as traces the look
    // left behind.
    const auto entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const bool runtimeDir : {true, false}) {
        SCOPED_TRACE(runtimeDir ? "runtime folder" : "cache folder");
        // In the second pass no runtime folder is set, so the cache-folder fallback is tested.
        if (!runtimeDir)
            qunsetenv("XDG_RUNTIME_DIR");
        {
            const TMutexCheck look(FName, TMutexCheck::LookOnly);
            EXPECT_FALSE(look.AlreadyExists());
            // Guarded is false because a look takes no lock.
            EXPECT_FALSE(look.Guarded());
            EXPECT_EQ(look.DdeServer(), nullptr);
        }
        EXPECT_TRUE(QDir(FRuntime.path()).entryList(entries).isEmpty());
        EXPECT_TRUE(QDir(FTmp.path()).entryList(entries).isEmpty());

        auto holder = std::make_unique<TMutexCheck>(FName);
        ASSERT_NE(holder->DdeServer(), nullptr);
        QList<QStringList> calls;
        holder->DdeServer()->SetOnExecuteMacro("Main", [&](const QStringList &lines) { calls.append(lines); });
        {
            const TMutexCheck look(FName, TMutexCheck::LookOnly);
            EXPECT_TRUE(look.AlreadyExists());
            EXPECT_EQ(look.DdeServer(), nullptr);
            bool posted = false;
            // The server that answers the post runs on this thread, so the post runs beside the
            // event loop.
            RunBesideEventLoop([&] { posted = look.PostListDDE("Main", {"a", "b"}); });
            EXPECT_TRUE(posted);
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return !calls.isEmpty(); }));
        EXPECT_EQ(calls, (QList<QStringList>{{"a", "b"}}));
        // The look left the lock with its holder.
        EXPECT_TRUE(TMutexCheck(FName).AlreadyExists());
        holder.reset();
        // With the holder gone, neither a look nor a real start finds an instance.
        EXPECT_FALSE(TMutexCheck(FName, TMutexCheck::LookOnly).AlreadyExists());
        EXPECT_FALSE(TMutexCheck(FName).AlreadyExists());

        // The folder and the lock file stay for the next start, as a holder leaves them.
        ASSERT_TRUE(QDir(PrivateRuntimeFolder()).removeRecursively());
    }
}

class MutexCheckFallbackTest : public MutexCheckTest {
protected:
    // Four ways the program's subfolder of the runtime folder can be unusable: the runtime folder
    // is open to all, a file or a link stands where the folder belongs, or the folder belongs to
    // another owner.
    enum class TBlocked { RuntimeOpenToOthers, FileInThePlace, LinkInThePlace, ForeignFolder };

    // Clears both candidate places and blocks the runtime one in the given way. It then checks
    // that the holder moves to the cache fallback and that a look finds it there and hands lines
    // over.
    void BlockAndLook(TBlocked ABlocked)
    {
        const QByteArray runtime = QFile::encodeName(FRuntime.path());
        const QString inRuntime = FRuntime.filePath("sorvanel");
        const QString fallback = FTmp.filePath("cache/sorvanel-runtime");
        // Restores the runtime folder's mode first, since an earlier case may have opened it.
        ASSERT_EQ(::chmod(runtime.constData(), 0700), 0);
        // Both a file and a folder in the place are removed, since an earlier case may have left
        // either.
        QFile::remove(inRuntime);
        ASSERT_TRUE(QDir(inRuntime).removeRecursively());
        ASSERT_TRUE(QDir(fallback).removeRecursively());
        const QByteArray place = QFile::encodeName(inRuntime);
        switch (ABlocked) {
        case TBlocked::RuntimeOpenToOthers:
            ASSERT_EQ(::chmod(runtime.constData(), 0777), 0);
            break;
        case TBlocked::FileInThePlace:
            ASSERT_TRUE(QFile(inRuntime).open(QIODevice::WriteOnly));
            break;
        case TBlocked::LinkInThePlace:
            ASSERT_TRUE(QDir().mkpath(FTmp.filePath("elsewhere")));
            ASSERT_EQ(::symlink(QFile::encodeName(FTmp.filePath("elsewhere")).constData(), place.constData()), 0);
            break;
        case TBlocked::ForeignFolder:
            ASSERT_EQ(::mkdir(place.constData(), 0700), 0);
            // Only root can change the owner; the folder gets an owner id other than the test's.
            ASSERT_EQ(::chown(place.constData(), 65534, 65534), 0);
            break;
        }

        auto holder = std::make_unique<TMutexCheck>(FName);
        ASSERT_FALSE(holder->AlreadyExists());
        ASSERT_NE(holder->DdeServer(), nullptr);
        EXPECT_EQ(PrivateRuntimeFolder(), fallback);
        QList<QStringList> calls;
        holder->DdeServer()->SetOnExecuteMacro("Main", [&](const QStringList &lines) { calls.append(lines); });
        bool posted = false;
        {
            const TMutexCheck look(FName, TMutexCheck::LookOnly);
            EXPECT_TRUE(look.AlreadyExists());
            // A post is attempted only when the look found the holder.
            if (look.AlreadyExists())
                RunBesideEventLoop([&] { posted = look.PostListDDE("Main", {"handed", "over"}); });
        }
        EXPECT_TRUE(posted);
        if (posted) {
            EXPECT_TRUE(ProcessEventsUntil([&] { return !calls.isEmpty(); }));
            EXPECT_EQ(calls, (QList<QStringList>{{"handed", "over"}}));
        }
        holder.reset();
        EXPECT_FALSE(TMutexCheck(FName, TMutexCheck::LookOnly).AlreadyExists());
        ::chmod(runtime.constData(), 0700);
    }
};

// Where the runtime folder cannot serve, the holder takes the stand-in below the cache
// folder, and a start that only looks (one refused as root, say) finds it there and hands
// its words over.
TEST_F(MutexCheckFallbackTest, ALookFollowsTheHolderToTheCacheFolder)
{
    const struct {
        const char *Label;
        TBlocked Blocked;
    } cases[] = {
        {"the runtime folder is open to others", TBlocked::RuntimeOpenToOthers},
        {"a file in the folder's place", TBlocked::FileInThePlace},
        {"a link in the folder's place", TBlocked::LinkInThePlace},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        BlockAndLook(c.Blocked);
    }
}

TEST_F(MutexCheckFallbackTest, ALookFollowsTheHolderPastAFolderOfAnotherUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    BlockAndLook(TBlocked::ForeignFolder);
}

// A private folder of the program's that has been opened to others is no longer one a
// running instance keeps: a look does not take what lies in it (a lock another user could
// have put there and holds) for a running instance, and changes nothing.
TEST_F(MutexCheckTest, ALookTakesNoFolderOpenToOthersForARunningInstance)
{
    // Each mode gives the group or others some access, which a look must treat as no longer
    // private.
    for (const mode_t mode : {0777, 0707, 0770, 0755}) {
        SCOPED_TRACE(mode);
        TMutexCheck holder(FName);
        ASSERT_NE(holder.DdeServer(), nullptr);
        const QString folder = PrivateRuntimeFolder();
        // The holder got the runtime location, because the folder was still private when it
        // started.
        ASSERT_EQ(folder, FRuntime.filePath("sorvanel"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        {
            const TMutexCheck look(FName, TMutexCheck::LookOnly);
            EXPECT_FALSE(look.AlreadyExists());
            EXPECT_FALSE(look.Guarded());
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The look must leave the opened mode as it was.
        EXPECT_EQ(st.st_mode & 0777, mode);
        // A start that runs closes it again and finds the holder.
        EXPECT_TRUE(TMutexCheck(FName).AlreadyExists());
    }
}

TEST_F(MutexCheckTest, WithoutARunningInstanceNothingIsDelivered)
{
    auto holder = std::make_unique<TMutexCheck>(FName);
    // The sender only found the holder. Once the holder is gone, no server answers, so both posts
    // return false.
    const TMutexCheck sender(FName);
    ASSERT_TRUE(sender.AlreadyExists());
    holder.reset();
    EXPECT_FALSE(sender.PostStringDDE("Main", "x"));
    EXPECT_FALSE(sender.PostListDDE("Main", {"a", "b"}));
}

TEST_F(MutexCheckTest, RuntimeFolderIsPrivate)
{
    const QString folder = FRuntime.filePath("sorvanel");
    // chmod follows mkdir because umask masks mkdir's mode. PrivateRuntimeFolder must then tighten
    // the folder to 0700 and still use it.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(PrivateRuntimeFolder(), folder);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder that others may write to is not used; nor is a predictable name in
    // the temporary folder, which another user may have made first.
    ::chmod(QFile::encodeName(FRuntime.path()).constData(), 0777);
    const QString fallback = FTmp.filePath("cache/sorvanel-runtime");
    EXPECT_EQ(PrivateRuntimeFolder(), fallback);
    ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With no runtime folder set at all, the cache fallback is used too.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PrivateRuntimeFolder(), fallback);

    // A planted link in its place: no folder, and the check says it is not guarded.
    ASSERT_EQ(::rmdir(QFile::encodeName(fallback).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(FTmp.path()).constData(), QFile::encodeName(fallback).constData()), 0);
    // An empty result means no private folder, so a check runs unguarded and cannot see other
    // instances.
    EXPECT_EQ(PrivateRuntimeFolder(), QString());
    {
        TMutexCheck check(FName);
        EXPECT_FALSE(check.Guarded());
        EXPECT_FALSE(check.AlreadyExists());
    }
    ::chmod(QFile::encodeName(FRuntime.path()).constData(), 0700);
}

TEST_F(MutexCheckTest, AnotherUserCannotReachTheSocket)
{
    if (testsupport::IsUnprivileged())
        GTEST_SKIP() << "needs root to play another user";
    TMutexCheck holder(FName);
    const QString path = SocketPath();
    ASSERT_FALSE(path.isEmpty());
    // Returns true only when connecting as the other user fails.
    EXPECT_TRUE(testsupport::RunAsUnprivileged([&] {
        const int fd = ConnectRaw(path);
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }));
}

TEST_F(MutexCheckTest, ServerAnswersPerTopicAndDropsMalformedMessages)
{
    TMutexCheck holder(FName);
    TDdeServer *server = holder.DdeServer();
    ASSERT_NE(server, nullptr);
    const QString path = SocketPath();
    ASSERT_FALSE(path.isEmpty());
    QList<QStringList> calls;
    server->SetOnExecuteMacro("Main", [&](const QStringList &lines) { calls.append(lines); });
    server->HoldTopic("Held");

    // Built by hand, because EncodeMessage only produces well-formed messages. The explicit size
    // 12 keeps the embedded zero bytes.
    QByteArray countBeyondPayload;
    countBeyondPayload.append("\0\0\0\x08" "\0\0\0\0" "\0\0\x03\xe8", 12);
    struct TCase {
        const char *What;
        QByteArray Sent;
        QByteArray Reply;
    };
    // A one-byte reply of 1 means accepted, whether handled or held, and 0 means an unknown topic.
    // An empty reply means the server closed without answering. The held line is queued, so only
    // two calls arrive.
    const TCase cases[] = {
        {"handled topic", handover::EncodeMessage("Main", {"a", "b"}), QByteArray(1, '\1')},
        {"topic case ignored", handover::EncodeMessage("MAIN", {"c"}), QByteArray(1, '\1')},
        {"held topic", handover::EncodeMessage("Held", {"h"}), QByteArray(1, '\1')},
        {"unknown topic", handover::EncodeMessage("Other", {"x"}), QByteArray(1, '\0')},
        {"size beyond the limit", QByteArray("\xff\xff\xff\xff", 4), QByteArray()},
        {"count beyond the payload", countBeyondPayload, QByteArray()},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(RawExchange(path, c.Sent), c.Reply) << c.What;

    ASSERT_TRUE(ProcessEventsUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QList<QStringList>{{"a", "b"}, {"c"}}));

    // Clearing the handler makes Main unknown again, so the next message is refused and adds no
    // call.
    server->SetOnExecuteMacro("Main", {});
    EXPECT_EQ(RawExchange(path, handover::EncodeMessage("Main", {"late"})), QByteArray(1, '\0'));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 2);
}

TEST(HandOverMessage, RoundTripsEveryCharacterAndWaitsForWholeMessages)
{
    // Includes an empty topic with no lines, an empty line, CR LF inside a line and a character
    // outside the Basic Multilingual Plane.
    const QList<QPair<QString, QStringList>> messages = {
        {"Sorvanel", {""}},
        {"SorvanelAccount", {"dralmoxensorvanel://oauth?x=1&y=%20"}},
        {"", {}},
        {"Main", {"two words", kGreekAndJapanese, "line\r\nbreak", "", "😀"}},
    };
    QByteArray stream;
    for (const auto &message : messages)
        stream.append(handover::EncodeMessage(message.first, message.second));

    // Fed byte by byte, each message comes out whole, once, in order.
    QByteArray buffer;
    QList<QPair<QString, QStringList>> decoded;
    // TakeMessage must take a message off the front of buffer only once it is complete, and must
    // never call an incomplete prefix Bad.
    for (char byte : stream) {
        buffer.append(byte);
        QString topic;
        QStringList lines;
        const auto result = handover::TakeMessage(buffer, topic, lines);
        ASSERT_NE(result, handover::TDecodeResult::Bad);
        if (result == handover::TDecodeResult::Done)
            decoded.append({topic, lines});
    }
    EXPECT_EQ(decoded, messages);
    EXPECT_TRUE(buffer.isEmpty());

    // é takes two bytes in UTF-8, so half the limit in characters already fills the limit in bytes
    // before topic and framing. Encoding therefore refuses and returns an empty array.
    const QString huge(handover::kMaxMessageBytes / 2, u'é');
    EXPECT_TRUE(handover::EncodeMessage("Main", {huge}).isEmpty()) << "too large to send";
}
