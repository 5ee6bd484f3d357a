#include "StartUp.h"

#include "FirstInstance.h"
#include "NoteCommandLine.h"
#include "foundation/MutexCheck.h"
#include "foundation/WindowHelpers.h"

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>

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

int RunSorvanel(int argc, char **argv)
{
    // A later start only hands its words over: it decides before any window-system
    // object exists, so it works without a display and stays light.
    TMutexCheck guard(MutexName, TMutexCheck::DeferServer);
    if (guard.AlreadyExists()) {
        QCoreApplication app(argc, argv);
        const QString token = LauncherActivationToken();
        if (!token.isEmpty())
            guard.PostStringDDE(ActivationTopic, token);
        const THandOver handOver =
            ChooseHandOver(AbsoluteNotePaths(QCoreApplication::arguments().mid(1), QDir::currentPath()));
        guard.PostListDDE(handOver.Topic, handOver.Lines);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationVersion(GetExeFileVersion());
    const QStringList arguments = QApplication::arguments().mid(1);
    guard.Serve();

    if (!guard.Guarded()) {
        // Two instances on one cache would overwrite each other's files.
        MessageDlgCenter(QStringLiteral("Sorvanel cannot start: there is no private folder for its "
                                        "single-instance lock."),
                         TMsgDlgType::mtError, mbOK, nullptr);
        return 1;
    }
    // The program lives in the tray; closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    TMainFormOptions options;
    options.Arguments = arguments;
    options.TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    TFirstInstance instance(guard, std::move(options));
    instance.ShowAtStart();
    return app.exec();
}

} // namespace startup
