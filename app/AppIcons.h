#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace appicons {

// The program's own icon: the installed theme's "sorvanel", else the one built in.
QIcon ProgramIcon();

// The names of the action icons the windows use (freedesktop icon names).
const QStringList &ActionIconNames();

// An action icon from one consistent set: the desktop theme's when the theme has every
// name of ActionIconNames(), else the built-in set for all of them. Mixing the two would
// put icons of different looks side by side.
QIcon ActionIcon(const QString &AName);

} // namespace appicons
