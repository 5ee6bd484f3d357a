#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace appicons {

// The program's own icon: the installed theme's "sorvanel", else the one built in.
QIcon ProgramIcon();

// The names of the action icons the windows use (freedesktop icon names).
const QStringList &ActionIconNames();

// An action icon from one consistent set: under the desktop's own look the desktop
// theme's when the theme has every name of ActionIconNames(), else the built-in set for
// all of them, drawn in a colour that stands out on the active style's window colour.
// Mixing the two sets would put icons of different looks side by side. The choice is
// made each time the icon is drawn, so it follows a change of style.
QIcon ActionIcon(const QString &AName);

} // namespace appicons
