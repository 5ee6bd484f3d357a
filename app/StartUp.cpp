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
