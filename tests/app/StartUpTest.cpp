#include "app/StartUp.h"
#include "foundation/DdeServer.h"
#include "foundation/MutexCheck.h"
#include "support/EventWait.h"
#include "support/LaterStart.h"
#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
                                 "/s <text file>", "<search word>", "--version"})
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
