#include "app/StartUp.h"
#include "foundation/DdeServer.h"
#include "foundation/MutexCheck.h"
#include "support/EventWait.h"
#include "support/LaterStart.h"
#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

TEST(StartUpTest, ChoosesTopicAndLinesOfALaterStart)
{
    using startup::AccountTopic;
    using startup::MainTopic;
    const QString url = "dralmoxensorvanel://oauth?oauth_token=x";
    const struct {
        QStringList Args;
        THandOver Expected;
    } cases[] = {
        {{}, {MainTopic, {QString()}}},
        {{"/t"}, {MainTopic, {"/t"}}},
        {{url}, {AccountTopic, {url}}},
        {{url, "more"}, {MainTopic, {url, "more"}}},
        {{"DralmoxenSorvanel://oauth"}, {MainTopic, {"DralmoxenSorvanel://oauth"}}}, // letter case counts
        {{" " + url}, {MainTopic, {" " + url}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(startup::ChooseHandOver(c.Args), c.Expected) << c.Args.join(' ').toStdString();
}

// As root the browser engine refuses to start with its sandbox on; the program says so
// in its own words unless one of the engine's own switches turns the sandbox off.
TEST(StartUpTest, RootWithTheBrowserSandboxOnIsRefusedUnlessASwitchTurnsItOff)
{
    const auto environment = [](std::initializer_list<std::pair<QString, QString>> AVariables) {
        QProcessEnvironment env;
        for (const auto &[name, value] : AVariables)
            env.insert(name, value);
        return env;
    };
    const QString flags = QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS");
    const struct {
        const char *Name;
        bool Root;
        QProcessEnvironment Environment;
        QStringList Arguments;
        bool Refused;
    } cases[] = {
        {"a user", false, environment({}), {}, false},
        {"root", true, environment({}), {"/t"}, true},
        {"root, sandbox off", true, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}), {}, false},
        // The engine asks only whether the variable is there.
        {"root, variable empty", true, environment({{"QTWEBENGINE_DISABLE_SANDBOX", ""}}), {}, false},
        {"root, variable 0", true, environment({{"QTWEBENGINE_DISABLE_SANDBOX", "0"}}), {}, false},
        {"root, other variable", true, environment({{"QTWEBENGINE_DISABLE_GPU", "1"}}), {}, true},
        {"root, flag", true, environment({{flags, "--disable-gpu --no-sandbox"}}), {}, false},
        {"root, one dash", true, environment({{flags, "-no-sandbox"}}), {}, false},
        {"root, other flags", true, environment({{flags, "--disable-gpu --no-sandboxes --sandbox"}}), {}, true},
        {"root, flag as a word of its own", true, environment({{flags, "x--no-sandbox"}}), {}, true},
        {"root, engine argument", true, environment({}), {"/t", "--webEngineArgs", "--no-sandbox"}, false},
        // Before --webEngineArgs, or without it, the word is the program's, not the engine's.
        {"root, program argument", true, environment({}), {"--no-sandbox", "--webEngineArgs"}, true},
        {"root, no engine arguments", true, environment({}), {"--no-sandbox"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString refusal = startup::BrowserSandboxRefusal(c.Root, c.Environment, c.Arguments);
        EXPECT_EQ(!refusal.isEmpty(), c.Refused) << refusal.toStdString();
        if (c.Refused) {
            EXPECT_TRUE(refusal.contains("as root")) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains("QTWEBENGINE_DISABLE_SANDBOX=1 sorvanel")) << refusal.toStdString();
        }
    }
}

namespace {

struct TProgramRun {
    bool Ended = false;
    int ExitCode = -1;
    QString Out;
};

// Runs the real program with its own runtime folder, serving this process's event loop
// meanwhile (a running instance answers from it).
TProgramRun RunProgram(const QStringList &AArgs, const QString &ARuntimeDir)
{
    QProcessEnvironment env = testsupport::OffscreenEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ARuntimeDir);
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(SORVANEL_PROGRAM), AArgs);
    TProgramRun run;
    if (!program.waitForStarted())
        return run;
    run.Ended = testsupport::ProcessEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 20000);
    if (!run.Ended) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.ExitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(program.readAllStandardOutput());
    return run;
}

} // namespace

// Help and version are answered by the start itself: a running instance hears nothing
// of them (it would search for the word), while any other command line still reaches it.
TEST(StartUpTest, HelpAndVersionPrintAndEndWithoutTheRunningInstance)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    testsupport::ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QList<QStringList> received;
    {
        TMutexCheck running(startup::MutexName);
        ASSERT_FALSE(running.AlreadyExists());
        ASSERT_NE(running.DdeServer(), nullptr);
        for (const QString &topic : {startup::MainTopic, startup::AccountTopic, startup::ActivationTopic})
            running.DdeServer()->SetOnExecuteMacro(topic, [&](const QStringList &ALines) { received << ALines; });

        const struct {
            QStringList Args;
            QString Begins; // empty: handed over
        } cases[] = {
            {{"--help"}, "Usage: sorvanel "},
            {{"-h"}, "Usage: sorvanel "},
            {{"--version"}, QStringLiteral("Sorvanel " SORVANEL_VERSION "\n")},
            {{"--HELP"}, {}},
            {{"--help", "more"}, {}},
            {{"/t", "--version"}, {}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Args.join(' ').toStdString());
            received.clear();
            const TProgramRun run = RunProgram(c.Args, runtime.path());
            ASSERT_TRUE(run.Ended);
            EXPECT_EQ(run.ExitCode, 0);
            if (c.Begins.isEmpty()) {
                EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
                EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !received.isEmpty(); }, 10000));
                EXPECT_EQ(received, QList<QStringList>{c.Args});
                continue;
            }
            EXPECT_TRUE(run.Out.startsWith(c.Begins)) << run.Out.toStdString();
            QCoreApplication::processEvents();
            EXPECT_TRUE(received.isEmpty()) << received.value(0).join(' ').toStdString();
        }
        const QString usage = RunProgram({"--help"}, runtime.path()).Out;
        for (const char *word : {"/t ", "/NA ", "/n ", "/u=<user id>", "/nb <notebook>", "/a <file>", "/i <title>",
                                 "/s <text file>", "<search word>", "--version", "signed in", "names no file"})
            EXPECT_TRUE(usage.contains(QLatin1String(word))) << word;
    }

    // Without a running instance the answer comes alike, and no lock or hand-over socket
    // is left behind in the runtime folder.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const TProgramRun alone = RunProgram({"--version"}, empty.path());
    ASSERT_TRUE(alone.Ended);
    EXPECT_EQ(alone.ExitCode, 0);
    EXPECT_EQ(alone.Out, QStringLiteral("Sorvanel " SORVANEL_VERSION "\n"));
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// The real program as root, with the browser's sandbox on: a first start ends at once with
// its own words on stderr, before it makes a window or any folder or file of its own (the
// instance lock included, in the runtime folder or in its stand-in below the cache
// folder); a later start still hands its words to the instance that runs.
TEST(StartUpTest, StartAsRootWithTheSandboxOnEndsWithItsOwnWordsOrHandsOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    const QStringList homes{"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    const struct {
        const char *Label;
        bool RuntimeDir; // XDG_RUNTIME_DIR set; else the lock's folder lies below HOME's ~/.cache
        bool Running;    // an instance holds the lock
        bool Blocked = false; // a file takes the place of the program's folder in the runtime folder
    } cases[] = {
        {"first start", true, false},
        {"first start without a runtime folder", false, false},
        {"later start", true, true},
        {"later start without a runtime folder", false, true},
        {"later start while a file takes the runtime folder's place", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = testsupport::OffscreenEnvironment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.insert(QStringLiteral("HOME"), home.filePath("home"));
        ASSERT_TRUE(QDir().mkpath(home.filePath("home")));
        for (const QString &name : homes) {
            const bool unset = name == QLatin1String("XDG_CACHE_HOME")
                || (name == QLatin1String("XDG_RUNTIME_DIR") && !c.RuntimeDir);
            if (unset) {
                env.remove(name);
                continue;
            }
            const QString folder = home.filePath(name);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            env.insert(name, folder);
        }
        // This process plays the running instance in the same places.
        testsupport::ScopedEnv places;
        for (const QString &name : homes + QStringList{"HOME"}) {
            if (env.contains(name))
                places.Set(name.toLatin1().constData(), QFile::encodeName(env.value(name)));
            else
                places.Unset(name.toLatin1().constData());
        }
        if (c.Blocked) {
            ASSERT_TRUE(QFile(home.filePath("XDG_RUNTIME_DIR/sorvanel")).open(QIODevice::WriteOnly));
        }
        std::optional<TMutexCheck> running;
        QList<QStringList> received;
        if (c.Running) {
            running.emplace(startup::MutexName);
            ASSERT_FALSE(running->AlreadyExists());
            ASSERT_NE(running->DdeServer(), nullptr);
            running->DdeServer()->SetOnExecuteMacro(startup::MainTopic,
                                                    [&](const QStringList &ALines) { received << ALines; });
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(SORVANEL_PROGRAM), {"find", "me"});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
        if (c.Running) {
            EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
            EXPECT_FALSE(err.contains("not started")) << err.toStdString();
            EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !received.isEmpty(); }, 10000));
            EXPECT_EQ(received, QList<QStringList>{QStringList({"find", "me"})});
            continue;
        }
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("sorvanel: not started: the browser engine")) << err.toStdString();
        EXPECT_TRUE(err.contains("QTWEBENGINE_DISABLE_SANDBOX=1 sorvanel")) << err.toStdString();
        EXPECT_FALSE(err.contains("zygote")) << err.toStdString();
        const auto entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
        for (const QString &name : homes + QStringList{"home"})
            EXPECT_TRUE(QDir(home.filePath(name)).entryList(entries).isEmpty()) << name.toStdString();
    }
}
