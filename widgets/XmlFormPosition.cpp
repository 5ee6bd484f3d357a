/*
 * Saves and restores a window's position, size and state, and a tree view's column widths, as keys
 * under a parent node of a TXMLIniFileTavro store. The read functions pass the widget's current
 * values as defaults. The write functions store the same keys that the read functions look up.
 */
#include "XmlFormPosition.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeView>
#include <QWidget>

namespace {

// Reduces a set of state flags to one value. Minimized wins, and full screen counts as maximized,
// so a minimized full-screen window yields WindowMinimized.
Qt::WindowState StateOf(const QWidget *AWidget)
{
    const Qt::WindowStates states = AWidget->windowState();
    if (states & Qt::WindowMinimized)
        return Qt::WindowMinimized;
    if (states & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Qt::WindowMaximized;
    return Qt::WindowNoState;
}

} // namespace

void ReadFormPosition(const TXMLIniFileTavro &AStore, QWidget *AForm, const QDomElement &AParentNode)
{
    const auto *child = qobject_cast<QMdiSubWindow *>(AForm);
    const QString stateKey = QStringLiteral("WindowState");
    // A top-level form falls back to its own current state. An MDI child restores a state only
    // when it is the only subwindow in its area, and then falls back to maximized.
    if (!child) {
        AForm->setWindowState(AStore.ReadWindowState(stateKey, StateOf(AForm), AParentNode));
    } else if (child->mdiArea() && child->mdiArea()->subWindowList().size() == 1) {
        AForm->setWindowState(AStore.ReadWindowState(stateKey, Qt::WindowMaximized, AParentNode));
    }
    // An MDI child that ends up minimized or maximized is not moved or resized. Top-level forms
    // always get their bounds.
    if (child && StateOf(AForm) != Qt::WindowNoState)
        return;
    const int top = AStore.ReadInteger(QStringLiteral("Top"), AForm->y(), AParentNode);
    const int left = AStore.ReadInteger(QStringLiteral("Left"), AForm->x(), AParentNode);
    const int height = AStore.ReadInteger(QStringLiteral("Height"), AForm->height(), AParentNode);
    const int width = AStore.ReadInteger(QStringLiteral("Width"), AForm->width(), AParentNode);
    AForm->move(left, top);
    AForm->resize(width, height);
}

void WriteFormPosition(TXMLIniFileTavro &AStore, const QWidget *AForm, const QDomElement &AParentNode)
{
    const Qt::WindowState state = StateOf(AForm);
    // Bounds are written only in normal state, so maximizing or minimizing keeps the last normal
    // bounds in the store.
    if (state == Qt::WindowNoState) {
        AStore.WriteInteger(QStringLiteral("Top"), AForm->y(), AParentNode);
        AStore.WriteInteger(QStringLiteral("Left"), AForm->x(), AParentNode);
        AStore.WriteInteger(QStringLiteral("Height"), AForm->height(), AParentNode);
        AStore.WriteInteger(QStringLiteral("Width"), AForm->width(), AParentNode);
    }
    AStore.WriteWindowState(QStringLiteral("WindowState"), state, AParentNode);
}

void ReadListViewColumnWidth(const TXMLIniFileTavro &AStore, QTreeView *AListView, const QDomElement &AParentNode)
{
    // Each column has its own key, so column 2 uses "ColumnWidth2". The column's current width is
    // the default.
    for (int i = 0; i < AListView->header()->count(); ++i)
        AListView->setColumnWidth(
            i, AStore.ReadInteger(QStringLiteral("ColumnWidth%1").arg(i), AListView->columnWidth(i), AParentNode));
}

void WriteListViewColumnWidth(TXMLIniFileTavro &AStore, const QTreeView *AListView, const QDomElement &AParentNode)
{
    for (int i = 0; i < AListView->header()->count(); ++i)
        AStore.WriteInteger(QStringLiteral("ColumnWidth%1").arg(i), AListView->columnWidth(i), AParentNode);
}
