#include "FirstInstance.h"
#include "StartUp.h"
#include "notes/ConversionProcess.h"
#include "foundation/MutexCheck.h"
#include "widgets/WindowHelpers.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSystemTrayIcon>

namespace startup {

int RunFirstInstance(int argc, char **argv, TMutexCheck &AGuard)
{
    // The browser engine reports its settings on every start, a screenful on stderr, which
    // is kept for the program's own warnings. QT_LOGGING_RULES still turns the report on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sorvanel"));
    QApplication::setApplicationVersion(GetExeFileVersion());
    const QStringList arguments = QApplication::arguments().mid(1);
    AGuard.Serve();

    if (!AGuard.Guarded()) {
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
    int status = 0;
    {
        TFirstInstance instance(AGuard, std::move(options));
        instance.ShowAtStart();
        status = app.exec();
        // Nobody waits for a conversion any more.
        TConversionProcess::StopAll();
    }
    return status;
}

} // namespace startup
