/*
 * Round-trips window geometry and list column widths through an XML store. The test writes a
 * normal form, a maximised form under its own node and three column widths, then reloads the store
 * and reads them into fresh widgets. A maximised form stores only its WindowState. A lone
 * workspace child opens maximised when its section is empty.
 */
#include "widgets/XmlFormPosition.h"

#include "support/XmlStoreTest.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using XmlFormPositionTest = testsupport::XmlStoreTest;

} // namespace

TEST_F(XmlFormPositionTest, FormPositionAndColumnWidths)
{
    auto store = StoreOn("");
    QWidget form;
    form.move(40, 50);
    form.resize(300, 200);
    WriteFormPosition(*store, &form);
    QWidget maximized;
    maximized.setWindowState(Qt::WindowMaximized);
    // Opens and creates "Max", so the next write lands under it and not at the root.
    store->OpenNode("Max", true);
    WriteFormPosition(*store, &maximized);
    EXPECT_TRUE(store->ChildNodeByName("Top").isNull());
    EXPECT_EQ(store->ReadString("WindowState", ""), "wsMaximized");
    // Back at the root, so the column widths sit beside the first form's position.
    store->OpenNode("/", false);

    QTreeWidget list;
    list.setColumnCount(3);
    list.setColumnWidth(0, 111);
    list.setColumnWidth(1, 122);
    list.setColumnWidth(2, 133);
    WriteListViewColumnWidth(*store, &list);
    store = Reloaded(std::move(store));

    QWidget other;
    other.move(1, 2);
    other.resize(10, 10);
    ReadFormPosition(*store, &other);
    EXPECT_EQ(other.pos(), QPoint(40, 50));
    EXPECT_EQ(other.size(), QSize(300, 200));
    EXPECT_EQ(other.windowState(), Qt::WindowNoState);

    QTreeWidget otherList;
    otherList.setColumnCount(3);
    ReadListViewColumnWidth(*store, &otherList);
    EXPECT_EQ(otherList.columnWidth(0), 111);
    EXPECT_EQ(otherList.columnWidth(2), 133);

    // A lone child window of a workspace opens maximised when nothing is stored.
    QMdiArea area;
    QMdiSubWindow *child = area.addSubWindow(new QWidget);
    store->OpenNode("/Empty", true);
    ReadFormPosition(*store, child);
    EXPECT_TRUE(child->windowState() & Qt::WindowMaximized);
}
