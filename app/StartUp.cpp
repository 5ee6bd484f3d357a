#include "StartUp.h"

#include "GuiMainForm.h"
#include "HideForm.h"
#include "foundation/DdeServer.h"
#include "foundation/MutexCheck.h"
#include "foundation/WindowHelpers.h"

#include <QApplication>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationVersion(GetExeFileVersion());
    const QStringList arguments = QApplication::arguments().mid(1);

    TMutexCheck guard(MutexName);
    if (guard.AlreadyExists()) {
        const QString token = LauncherActivationToken();
        if (!token.isEmpty())
            guard.PostStringDDE(ActivationTopic, token);
        const THandOver handOver = ChooseHandOver(arguments);
        guard.PostListDDE(handOver.Topic, handOver.Lines);
        return 0;
    }
    // What a later start sends while the windows are being made waits for them.
    if (TDdeServer *server = guard.DdeServer()) {
        server->HoldTopic(MainTopic);
        server->HoldTopic(ActivationTopic);
    }

    // The program lives in the tray; closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    THideForm tray(trayAvailable);

    TMainFormOptions options;
    options.Arguments = arguments;
    options.TrayAvailable = trayAvailable;
    auto mainForm = std::make_unique<TGuiMainForm>(options);
    tray.SetMainForm(mainForm.get());
    mainForm->OnExitApp = [&tray] { tray.Close(); };
    SetApplicationMainForm(mainForm.get());

    if (TDdeServer *server = guard.DdeServer()) {
        TGuiMainForm *form = mainForm.get();
        server->SetOnExecuteMacro(ActivationTopic, [form](const QStringList &ALines) {
            if (!ALines.isEmpty())
                form->SetActivationToken(ALines.front());
        });
        server->SetOnExecuteMacro(MainTopic, [form](const QStringList &ALines) {
            // One empty line stands for a start without words.
            if (ALines.size() == 1 && ALines.front().isEmpty())
                form->SorvanelExecuteMacro({});
            else
                form->SorvanelExecuteMacro(ALines);
        });
    }

    if (!HasCmdSwitch(QStringLiteral("/t"), arguments))
        mainForm->show();
    else if (!trayAvailable)
        mainForm->showMinimized();

    const int result = app.exec();

    if (TDdeServer *server = guard.DdeServer()) {
        server->SetOnExecuteMacro(MainTopic, {});
        server->SetOnExecuteMacro(ActivationTopic, {});
    }
    SetApplicationMainForm(nullptr);
    // The main window goes before the tray controller, as its accounts and workers
    // must end before anything they report to.
    mainForm.reset();
    return result;
}

} // namespace startup
