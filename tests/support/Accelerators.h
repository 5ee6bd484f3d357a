#pragma once

#include <QList>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;

namespace testsupport {

// Captions of one menu that share an accelerator letter with an earlier item of the same
// menu, as "first | second"; each submenu is a menu of its own. Empty when none clash.
QStringList MenuAcceleratorClashes(const QList<QAction *> &AItems);
QStringList MenuAcceleratorClashes(const QMenu *AMenu);

// The same for the controls of a window that answer Alt+letter together: buttons, labels
// with a buddy, group boxes, tab titles and the menu bar's titles, of the controls not
// hidden in it. Each page of its tab widgets is checked in turn, and every menu of its
// menu bar as above.
QStringList WindowAcceleratorClashes(QWidget *AWindow);

} // namespace testsupport
