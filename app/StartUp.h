#pragma once

#include <QString>
#include <QStringList>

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

// The launcher's token from XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
QString LauncherActivationToken();

// The program: the single-instance check, the hand-over of a later start, or the
// windows and the event loop of the first.
int RunSorvanel(int argc, char **argv);

} // namespace startup
