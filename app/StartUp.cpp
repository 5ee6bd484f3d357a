#include "StartUp.h"

#include "NoteCommandLine.h"
#include "foundation/MutexCheck.h"

#include <QCoreApplication>
#include <QDir>

namespace startup {

THandOver ChooseHandOver(const QStringList &AArguments)
{
    if (AArguments.size() == 1 && AArguments.front().startsWith(QStringLiteral("dralmoxensorvanel://")))
        return {AccountTopic, AArguments};
    if (AArguments.isEmpty())
        return {MainTopic, {QString()}};
    return {MainTopic, AArguments};
}

QString InformationRequest(const QStringList &AArguments)
{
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
        "  /n                 later start: open the new-note editor, filled from:\n"
        "    /u=<user id>       the account\n"
        "    /nb <notebook>     the notebook\n"
        "    /t <tag>...        the tags, up to the next word that begins with \"/\"\n"
        "    /a <file>...       the attachments, up to the next word that begins with \"/\"\n"
        "    /i <title>         the title\n"
        "    /s <text file>     the note's text, read from a UTF-8 text file\n"
        "  -h, --help         print this text and end\n"
        "  --version          print the version and end\n");
}

QString LauncherActivationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

int HandOverToRunningInstance(int argc, char **argv, const TMutexCheck &AGuard)
{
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
