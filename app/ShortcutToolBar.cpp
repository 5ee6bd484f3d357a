/*
 * Builds the shortcut toolbar's widgets from a record list and turns clicks, pop-up menu choices
 * and Shift-drags into signals, leaving the list itself to the owner. SetButtons rebuilds FItems
 * and FItemActions in step, tags each widget with its record index and installs this toolbar as
 * the widget's event filter. The filter runs the drag: a Shift left press stores FDragFrom and
 * FDragStart, moves past the drag distance show the drop marker at DropSlot, and a release maps
 * the new order to record indexes and queues Customized. EndDrag resets the drag state and runs
 * before every rebuild.
 */
#include "ShortcutToolBar.h"

#include "FavoriteList.h"
#include "NotebookImages.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>

#include <optional>

namespace {

// A separator between shortcut buttons: 8 pixels wide, drawn as the style draws the
// toolbar's own separators, and a widget of its own so it can carry its index.
class TShortcutSeparator : public QWidget {
public:
    explicit TShortcutSeparator(QWidget *parent)
        : QWidget(parent)
    {
        // A fixed width with an expanding height, so the separator spans the toolbar's height
        // whatever the buttons' size.
        setFixedWidth(8);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        // The flag tells the style the toolbar is horizontal, so the separator matches the
        // toolbar's own separators between buttons.
        option.state |= QStyle::State_Horizontal;
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &painter, this);
    }
};

// The bar that stands where a dragged button would land.
class TDropMarker : public QWidget {
public:
    explicit TDropMarker(QWidget *parent)
        : QWidget(parent)
    {
        // The marker lies over the buttons, so it must never take the mouse events meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
    }
};

} // namespace

TShortcutToolBar::TShortcutToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("ToolBar1"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(20, 20));
    setContentsMargins(3, 0, 3, 0);

    ToolbarPopupMenu = new QMenu(this);
    ToolbarPopupMenu->setObjectName(QStringLiteral("ToolbarPopupMenu"));
    popToolbarSeparator = ToolbarPopupMenu->addAction(QStringLiteral("&Separator"), this, [this] {
        // The item is looked up at the point where the menu was opened, not where the mouse is
        // when the action is chosen. Opened over a gap, IndexAt gives -1 and nothing is emitted.
        const int index = IndexAt(FPopupPoint);
        if (index >= 0)
            emit SeparatorRequested(index);
    });
    popToolbarSeparator->setObjectName(QStringLiteral("popToolbarSeparator"));
    popToolbarButtonDel = ToolbarPopupMenu->addAction(QStringLiteral("&Delete"), this, [this] {
        const int index = IndexAt(FPopupPoint);
        if (index >= 0)
            emit DeleteRequested(index);
    });
    popToolbarButtonDel->setObjectName(QStringLiteral("popToolbarButtonDel"));
    ToolbarPopupMenu->addSeparator();
    // "&&" shows one literal ampersand. Disabled, the entry only informs.
    popToolbarMoveInfo = ToolbarPopupMenu->addAction(QStringLiteral("Move = Shift + Drag && Drop"));
    popToolbarMoveInfo->setObjectName(QStringLiteral("popToolbarMoveInfo"));
    popToolbarMoveInfo->setEnabled(false);

    // Not part of the toolbar's layout: it stands over the gap a drop would fill.
    FDropMarker = new TDropMarker(this);
    FDropMarker->setObjectName(QStringLiteral("ToolbarDropMarker"));
    FDropMarker->hide();
}

void TShortcutToolBar::SetButtons(const QList<TFavoriteRecord> &AList)
{
    // EndDrag resets the dragged item's cursor by its position, so it must run while the old items
    // still exist.
    EndDrag();
    // Each action owns its widget and takes it along.
    for (QAction *action : std::as_const(FItemActions)) {
        removeAction(action);
        delete action;
    }
    FItemActions.clear();
    FItems.clear();

    const QList<QIcon> &images = notebookimages::VirtualNotebookImageList();
    for (int i = 0; i < AList.size(); ++i) {
        const TFavoriteRecord &record = AList[i];
        QWidget *item = nullptr;
        if (favorites::IsSeparator(record)) {
            item = new TShortcutSeparator(this);
        } else {
            auto *button = new QToolButton(this);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAutoRaise(true);
            // The name is shown as it stands: "&" marks no accelerator.
            button->setText(QString(record.name).replace(u'&', QStringLiteral("&&")));
            const int image = favorites::FavoriteImageIndex(record);
            // An image index outside the image list leaves the button without an icon rather than
            // reading past the list.
            if (image >= 0 && image < images.size())
                button->setIcon(images[image]);
            const QString hint = favorites::FavoriteHint(record);
            if (!hint.isEmpty())
                button->setToolTip(Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal));
            // i is the record index at build time. It stays right because the owner rebuilds after
            // each change to the list.
            connect(button, &QToolButton::clicked, this, [this, i] { emit ButtonClicked(i); });
            item = button;
        }
        // IndexAt and the drag's order mapping read the record index from the widget itself
        // through this property.
        item->setProperty(IndexProperty, i);
        item->installEventFilter(this);
        // addWidget returns the action that holds the widget. FItemActions keeps these parallel to
        // FItems so the next SetButtons can remove them.
        FItemActions.append(addWidget(item));
        FItems.append(item);
    }
}

int TShortcutToolBar::IndexAt(const QPoint &APos) const
{
    for (QWidget *item : FItems) {
        // Hidden items are skipped so that their geometry can never match the point.
        if (!item->isVisible())
            continue;
        const QRect r = item->geometry();
        // Strict bounds: for an item at left 10 and width 20, x 10 and x 30 miss, and x 11 to 29
        // hit.
        if (r.left() < APos.x() && APos.x() < r.left() + r.width() && r.top() < APos.y()
            && APos.y() < r.top() + r.height())
            return item->property(IndexProperty).toInt();
    }
    return -1;
}

void TShortcutToolBar::PopupAt(const QPoint &APos)
{
    FPopupPoint = APos;
    // The menu opens at the global point, while FPopupPoint keeps toolbar coordinates for the
    // menu's actions.
    ToolbarPopupMenu->popup(mapToGlobal(APos));
}

void TShortcutToolBar::contextMenuEvent(QContextMenuEvent *event)
{
    // The toolbar's own menu, never the main window's menu that offers to hide it.
    PopupAt(event->pos());
    event->accept();
}

int TShortcutToolBar::DropSlot(const QPoint &APos) const
{
    for (int i = 0; i < FItems.size(); ++i) {
        const QWidget *item = FItems[i];
        // A drop goes before the first visible item whose centre lies right of it. With centres at
        // x 20 and 60, x 45 gives slot 1, and x 70 gives the item count (the end).
        if (item->isVisible() && APos.x() < item->geometry().center().x())
            return i;
    }
    return FItems.size();
}

void TShortcutToolBar::ShowDropMarker(int ASlot)
{
    int x = 0;
    // The marker stands just left of the item in the slot, just right of the last item for the
    // end, or at x 0 with no items.
    if (ASlot < FItems.size())
        x = FItems[ASlot]->geometry().left() - 1;
    else if (!FItems.isEmpty())
        x = FItems.last()->geometry().right() + 1;
    const int top = 2;
    // The marker is 3 pixels wide and centred on x, inset 2 pixels from top and bottom, and at
    // least 1 pixel high on a very short toolbar.
    FDropMarker->setGeometry(x - 1, top, 3, std::max(1, height() - 2 * top));
    FDropMarker->show();
    // The item widgets were added after the marker, so without raise they would cover it.
    FDropMarker->raise();
}

void TShortcutToolBar::EndDrag()
{
    if (FDragFrom >= 0 && FDragFrom < FItems.size())
        FItems[FDragFrom]->unsetCursor();
    FDragFrom = -1;
    FDragging = false;
    FDropMarker->hide();
}

bool TShortcutToolBar::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    auto *item = qobject_cast<QWidget *>(AWatched);
    // Only the items' events are handled here. Any other object, including a widget no longer in
    // FItems, goes to the base filter.
    const int position = item ? FItems.indexOf(item) : -1;
    if (position < 0)
        return QToolBar::eventFilter(AWatched, AEvent);

    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ShiftModifier)) {
            // Held with Shift the button moves instead of clicking.
            FDragFrom = position;
            FDragging = false;
            // The press is kept in toolbar coordinates, the same coordinates as the later moves it
            // is compared with.
            FDragStart = item->mapTo(this, mouse->position().toPoint());
            // Consuming the press keeps the button from pressing, so the release never emits
            // clicked.
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        if (FDragFrom < 0)
            break;
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        const QPoint pos = item->mapTo(this, mouse->position().toPoint());
        // Dragging begins only once the Manhattan distance from the press reaches the platform's
        // threshold. A Shift-click that barely moves reorders nothing.
        if (!FDragging && (pos - FDragStart).manhattanLength() >= QApplication::startDragDistance()) {
            FDragging = true;
            FItems[FDragFrom]->setCursor(Qt::DragMoveCursor);
        }
        if (FDragging) {
            if (rect().contains(pos))
                ShowDropMarker(DropSlot(pos));
            else
                FDropMarker->hide();
        }
        // Every move is consumed while the button is held, even below the threshold.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (FDragFrom < 0)
            break;
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        const QPoint pos = item->mapTo(this, mouse->position().toPoint());
        std::optional<QList<int>> order;
        // A drop outside the toolbar puts the button back.
        if (FDragging && rect().contains(pos)) {
            const int slot = DropSlot(pos);
            // Positions map to indexes, which are the positions since the last rebuild.
            order = favorites::MoveOrder(int(FItems.size()), FDragFrom, slot);
            if (order) {
                // Each entry is a position in FItems and is replaced by that item's record index.
                for (int &entry : *order)
                    entry = FItems[entry]->property(IndexProperty).toInt();
            }
        }
        // The state is reset even when no order results, as after a drop outside the toolbar or a
        // Shift-click that never dragged.
        EndDrag();
        if (order) {
            // The owner rebuilds the buttons: not while this one still handles its event.
            QMetaObject::invokeMethod(
                this, [this, order = *order] { emit Customized(order); }, Qt::QueuedConnection);
        }
        return true;
    }
    case QEvent::KeyPress:
        // Escape cancels a held drag. It reaches this filter only when the watched item has the
        // keyboard focus.
        if (FDragFrom >= 0 && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape) {
            EndDrag();
            return true;
        }
        break;
    default:
        break;
    }
    return QToolBar::eventFilter(AWatched, AEvent);
}
