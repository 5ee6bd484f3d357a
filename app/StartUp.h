#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TMutexCheck;

// What a later start hands to the running instance.
struct THandOver {
    QString Topic;
    QStringList Lines;
    bool operator==(const THandOver &) const = default;
};

namespace startup {

inline const QString MutexName = QStringLiteral("dralmoxen_sorvanel_mutex");
inline const QString MainTopic = QStringLiteral("Sorvanel");
inline const QString AccountTopic = QStringLiteral("SorvanelAccount");
// Carries the launcher's activation token ahead of the words, so that the running
// instance may raise its window on desktops that prevent focus stealing.
inline const QString ActivationTopic = QStringLiteral("SorvanelActivation");

// One argument that begins with the URL protocol (letter case counts) goes to the
// account dialog; no argument sends one empty line; otherwise every argument is a line.
THandOver ChooseHandOver(const QStringList &AArguments);

// What a start whose only argument is "--help" or "-h" (the usage) or "--version" (the
// version) prints before it ends; empty for any other command line, which starts the
// program or hands its words over.
QString InformationRequest(const QStringList &AArguments);

// The launcher's token from XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
QString LauncherActivationToken();

// The browser engine does not run as root while its sandbox is on: it ends the process
// with an error of its own when the first page is made. What a first start says instead
// before it ends; empty when the engine may start: not root (ARoot false), or the sandbox
// switched off by QTWEBENGINE_DISABLE_SANDBOX (set to anything), by --no-sandbox among
// QTWEBENGINE_CHROMIUM_FLAGS or after --webEngineArgs among AArguments.
QString BrowserSandboxRefusal(bool ARoot, const QProcessEnvironment &AEnvironment, const QStringList &AArguments);

// A later start: hands its words (or a sign-in result) to the running instance and
// ends. Makes no window-system object, so it works without a display and stays light.
int HandOverToRunningInstance(int argc, char **argv, const TMutexCheck &AGuard);

// The first start: the windows and the event loop, serving later starts through AGuard.
int RunFirstInstance(int argc, char **argv, TMutexCheck &AGuard);

} // namespace startup
