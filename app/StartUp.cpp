/*
 * Decides what a start does before any window exists: answers --help or --version, refuses to run
 * the browser engine as root with its sandbox on, and for a later start hands the command line
 * over. HandOverToRunningInstance posts the launcher's activation token first and then the topic
 * and lines that ChooseHandOver picked, both through the guard.
 */
#include "StartUp.h"

#include "NoteCommandLine.h"
#include "foundation/MutexCheck.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace startup {

THandOver ChooseHandOver(const QStringList &AArguments)
{
    if (AArguments.size() == 1 && AArguments.front().startsWith(QStringLiteral("dralmoxensorvanel://")))
        return {AccountTopic, AArguments};
    // Even without arguments one line is posted, so the list handed over is never empty.
    if (AArguments.isEmpty())
        return {MainTopic, {QString()}};
    return {MainTopic, AArguments};
}

QString InformationRequest(const QStringList &AArguments)
{
    // Only a lone argument counts: "--help foo" starts the program or hands its words over like
    // any other command line.
    if (AArguments.size() != 1)
        return {};
    const QString &word = AArguments.front();
    if (word == QStringLiteral("--version"))
        return QStringLiteral("Sorvanel " SORVANEL_VERSION "\n");
    if (word != QStringLiteral("--help") && word != QStringLiteral("-h"))
        return {};
    return QStringLiteral(
        "Usage: sorvanel [/t] [/NA] [/u=<user id>] [<search word>...]\n"
        "       sorvanel /n [/u=<user id>] [/nb <notebook>] [/t <tag>...] [/a <file>...] [/i <title>] [/s <text file>]\n"
        "       sorvanel --help | -h | --version\n"
        "\n"
        "The first start opens the window; a later start hands its words to the running\n"
        "program and ends.\n"
        "\n"
        "  /t                 first start: start in the tray, without the window\n"
        "  /NA                first start: start without loading the accounts\n"
        "  <search word>...   later start: search these words (a note link opens its note)\n"
        "  /u=<user id>       later start: search in this account\n"
        "  /n                 later start: open the new-note editor (it needs an account\n"
        "                     that is signed in), filled from:\n"
        "    /u=<user id>       the account\n"
        "    /nb <notebook>     the notebook\n"
        "    /t <tag>...        the tags, up to the next word that begins with \"/\"\n"
        "    /a <file>...       the attachments, up to the next switch: a word of \"/\" and\n"
        "                       letters (perhaps \"=\" and a value) that names no file\n"
        "    /i <title>         the title\n"
        "    /s <text file>     the note's text, read from a UTF-8 text file\n"
        "  -h, --help         print this text and end\n"
        "  --version          print the version and end\n");
}

namespace {

// The engine takes a switch with one dash or two, and a value after "=" does not change it.
bool IsNoSandboxSwitch(const QString &AWord)
{
    QStringView name(AWord);
    if (name.startsWith(u"--"))
        name = name.mid(2);
    else if (name.startsWith(u'-'))
        name = name.mid(1);
    else
        return false;
    // With no "=", indexOf gives -1 and left keeps the whole name. So "--no-sandbox=1" and
    // "-no-sandbox" match, but "--no-sandboxes" does not.
    return name.left(name.indexOf(u'=')) == u"no-sandbox";
}

} // namespace

QString BrowserSandboxRefusal(bool ARoot, const QProcessEnvironment &AEnvironment, const QStringList &AArguments)
{
    // The variable counts when it is set to any value, an empty one included.
    if (!ARoot || AEnvironment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return {};
    const QStringList flags =
        AEnvironment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).split(u' ', Qt::SkipEmptyParts);
    if (std::any_of(flags.begin(), flags.end(), IsNoSandboxSwitch))
        return {};
    // Only words after the first "--webEngineArgs" are the engine's. A --no-sandbox before it does
    // not count.
    const qsizetype engineArguments = AArguments.indexOf(QStringLiteral("--webEngineArgs"));
    if (engineArguments >= 0
        && std::any_of(AArguments.begin() + engineArguments + 1, AArguments.end(), IsNoSandboxSwitch))
        return {};
    return QStringLiteral(
        "not started: the browser engine that shows the notes (Qt WebEngine) does not run as root\n"
        "while its sandbox is on. Start Sorvanel as your own user; where it must run as root (a test\n"
        "machine, a container), switch the engine's sandbox off for it:\n"
        "\n"
        "    QTWEBENGINE_DISABLE_SANDBOX=1 sorvanel\n");
}

QString LauncherActivationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    // An empty XDG_ACTIVATION_TOKEN counts as unset.
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

int HandOverToRunningInstance(int argc, char **argv, const TMutexCheck &AGuard)
{
    // arguments() needs a core application object, and this one makes no window-system object.
    QCoreApplication app(argc, argv);
    const QString token = LauncherActivationToken();
    if (!token.isEmpty())
        AGuard.PostStringDDE(ActivationTopic, token);
    const THandOver handOver =
        ChooseHandOver(AbsoluteNotePaths(QCoreApplication::arguments().mid(1), QDir::currentPath()));
    AGuard.PostListDDE(handOver.Topic, handOver.Lines);
    return 0;
}

} // namespace startup
