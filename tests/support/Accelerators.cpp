#include "Accelerators.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>

namespace testsupport {
namespace {

// Adds AText to the captions met so far; a clash when its letter was taken.
void Collect(const QString &AText, QMap<int, QString> &ATaken, QStringList &AClashes)
{
    const QKeySequence key = QKeySequence::mnemonic(AText);
    if (key.isEmpty())
        return;
    const int code = key[0].toCombined();
    if (ATaken.contains(code))
        AClashes << ATaken.value(code) + QStringLiteral(" | ") + AText;
    else
        ATaken.insert(code, AText);
}

QStringList ControlClashes(QWidget *AWindow)
{
    QMap<int, QString> taken;
    QStringList clashes;
    for (QWidget *child : AWindow->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(AWindow) || child->window() != AWindow)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(child))
            Collect(button->text(), taken, clashes);
        else if (auto *label = qobject_cast<QLabel *>(child); label && label->buddy())
            Collect(label->text(), taken, clashes);
        else if (auto *group = qobject_cast<QGroupBox *>(child))
            Collect(group->title(), taken, clashes);
        else if (auto *tabs = qobject_cast<QTabBar *>(child))
            for (int i = 0; i < tabs->count(); ++i)
                Collect(tabs->tabText(i), taken, clashes);
        else if (auto *bar = qobject_cast<QMenuBar *>(child))
            for (QAction *item : bar->actions())
                if (item->isVisible())
                    Collect(item->text(), taken, clashes);
    }
    return clashes;
}

} // namespace

QStringList MenuAcceleratorClashes(const QList<QAction *> &AItems)
{
    QMap<int, QString> taken;
    QStringList clashes;
    for (QAction *item : AItems) {
        if (item->isSeparator())
            continue;
        Collect(item->text(), taken, clashes);
        if (item->menu())
            clashes << MenuAcceleratorClashes(item->menu());
    }
    return clashes;
}

QStringList MenuAcceleratorClashes(const QMenu *AMenu)
{
    return AMenu ? MenuAcceleratorClashes(AMenu->actions()) : QStringList();
}

QStringList WindowAcceleratorClashes(QWidget *AWindow)
{
    QStringList clashes = ControlClashes(AWindow);
    for (QTabWidget *tabs : AWindow->findChildren<QTabWidget *>()) {
        const int current = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (const QString &clash : ControlClashes(AWindow))
                if (!clashes.contains(clash))
                    clashes << clash;
        }
        tabs->setCurrentIndex(current);
    }
    for (QMenuBar *bar : AWindow->findChildren<QMenuBar *>())
        for (QAction *title : bar->actions())
            clashes << MenuAcceleratorClashes(title->menu());
    return clashes;
}

} // namespace testsupport
