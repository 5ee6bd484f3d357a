#pragma once

#include "evernote/JsonRecords.h"

#include <QList>
#include <QPoint>
#include <QToolBar>

class QAction;
class QMenu;

// The main window's shortcut toolbar: one button per shortcut record (caption beside
// its image), a narrow separator for a record without a name, its own pop-up menu, and
// reordering by dragging a button with Shift held, shown by a drop marker.
//
// Every widget carries the index of its record until the next SetButtons. The toolbar
// only reports what the user asked for; its owner changes the list and rebuilds.
class TShortcutToolBar : public QToolBar {
    Q_OBJECT
public:
    // Property of each button and separator holding its record's index.
    static constexpr const char *IndexProperty = "favoriteIndex";

    explicit TShortcutToolBar(QWidget *parent = nullptr);

    // Drops every button and makes one per record, in list order.
    void SetButtons(const QList<TFavoriteRecord> &AList);
    // The buttons and separators in toolbar order.
    QList<QWidget *> Items() const { return FItems; }

    // The record index of the button or separator strictly inside whose rectangle the
    // point (toolbar coordinates) lies; -1 when there is none.
    int IndexAt(const QPoint &APos) const;

    QMenu *PopupMenu() const { return ToolbarPopupMenu; }
    // Where the pop-up menu was last opened, in toolbar coordinates.
    QPoint PopupPoint() const { return FPopupPoint; }
    // Opens the pop-up menu for the point (toolbar coordinates) as a right-click does.
    void PopupAt(const QPoint &APos);
    // The drop marker, shown while a button is dragged.
    QWidget *DropMarker() const { return FDropMarker; }

signals:
    void ButtonClicked(int AIndex);
    void SeparatorRequested(int AIndex);
    void DeleteRequested(int AIndex);
    // The records' old indexes in the new order the user dragged them into.
    void Customized(const QList<int> &AOrder);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // The slot a drop at the point (toolbar coordinates) lands in: the position of the
    // item it goes in front of, or the item count for the end.
    int DropSlot(const QPoint &APos) const;
    void ShowDropMarker(int ASlot);
    void EndDrag();

    QMenu *ToolbarPopupMenu = nullptr;
    QAction *popToolbarSeparator = nullptr;
    QAction *popToolbarButtonDel = nullptr;
    QAction *popToolbarMoveInfo = nullptr;
    QWidget *FDropMarker = nullptr;
    QList<QWidget *> FItems;
    QList<QAction *> FItemActions;
    QPoint FPopupPoint{-1, -1};

    // The dragged item's position in FItems, -1 while none is held.
    int FDragFrom = -1;
    bool FDragging = false;
    QPoint FDragStart;
};
