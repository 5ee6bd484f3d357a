#include "LaterStart.h"

#include "EventWait.h"

#include <QProcess>

namespace testsupport {

bool RunLaterStart(const QString &AProgram, const QStringList &AArgs, const QProcessEnvironment &AEnv,
                   const QString &AWorkingDir)
{
    QProcess later;
    later.setProcessEnvironment(AEnv);
    if (!AWorkingDir.isEmpty())
        later.setWorkingDirectory(AWorkingDir);
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start(AProgram, AArgs);
    if (!later.waitForStarted())
        return false;
    if (!ProcessEventsUntil([&] { return later.state() == QProcess::NotRunning; }, 30000)) {
        later.kill();
        later.waitForFinished();
        return false;
    }
    return later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0;
}

QProcessEnvironment OffscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace testsupport
