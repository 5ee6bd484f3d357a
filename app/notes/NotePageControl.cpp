/*
 * Widgets for the main window's note tabs. A sheet holds one note view filling it. The bar lays
 * out tabs at one fixed width and paints their captions itself. It lets the pressed active tab be
 * dragged with a private MIME type and dropped onto another tab of the same bar, which moves it
 * there. The page control installs that bar and reports each resize through Resized.
 */
#include "NotePageControl.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QVBoxLayout>

TNoteTabSheet::TNoteTabSheet(QWidget *parent) : QWidget(parent)
{
    // Zero margins and spacing let the frame fill the whole sheet.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TNoteTabSheet::SetFrame(QWidget *AFrame)
{
    if (FFrame == AFrame)
        return;
    // The old frame only leaves the layout; it is neither deleted nor hidden and keeps this sheet
    // as parent.
    if (FFrame && FFrame->parentWidget() == this)
        layout()->removeWidget(FFrame);
    FFrame = AFrame;
    if (AFrame) {
        AFrame->setParent(this);
        layout()->addWidget(AFrame);
        // setParent leaves a widget hidden, so the new frame is shown explicitly.
        AFrame->show();
    }
}

// ---- tab bar --------------------------------------------------------------------

TNoteTabBar::TNoteTabBar(QWidget *parent) : QTabBar(parent)
{
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    // Tabs keep their hint width instead of stretching, and Qt does no eliding because FitCaption
    // cuts captions itself.
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(true);
    setAcceptDrops(true);
}

void TNoteTabBar::SetFixedTabWidth(int AWidth)
{
    if (AWidth == FTabWidth)
        return;
    FTabWidth = AWidth;
    // Lets the bar lay its tabs out again with the new size hint.
    setIconSize(iconSize());
    updateGeometry();
    update();
}

QString TNoteTabBar::FitCaption(const QString &ACaption, const QFontMetrics &AMetrics, int ARectWidth)
{
    QString s = ACaption;
    // The text must end narrower than ARectWidth - 8. For a 200 px tab it is cut until it measures
    // under 192 px. A single character stays even when it is wider.
    while (s.size() > 1 && AMetrics.horizontalAdvance(s) >= ARectWidth - 8)
        s.chop(1);
    return s;
}

QSize TNoteTabBar::tabSizeHint(int index) const
{
    return QSize(FTabWidth, QTabBar::tabSizeHint(index).height());
}

QSize TNoteTabBar::minimumTabSizeHint(int index) const
{
    // A minimum equal to the hint keeps the bar from squeezing tabs below FTabWidth; extra tabs go
    // behind the scroll buttons.
    return tabSizeHint(index);
}

void TNoteTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    const QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        // The text is cleared so the style draws only the tab shape, and the caption is drawn over
        // it below.
        opt.text.clear();
        p.drawControl(QStyle::CE_TabBarTabShape, opt);

        const QRect r = tabRect(i);
        const QFont &f = i == currentIndex() ? bold : regular;
        p.setFont(f);
        p.setBrush(Qt::NoBrush);
        p.setPen(palette().color(QPalette::WindowText));
        const QString caption = FitCaption(tabText(i), QFontMetrics(f), r.width());
        // The caption sits 4 px in from the tab's left and top edges. With FitCaption's 8 px
        // margin, that leaves at least 4 px free at the right.
        p.drawText(QRect(r.left() + 4, r.top() + 4, r.width() - 4, r.height() - 4), Qt::AlignLeft | Qt::AlignTop,
                   caption);
    }
}

int TNoteTabBar::TabIndexAt(const QPoint &APos) const
{
    for (int i = 0; i < count(); ++i)
        if (tabRect(i).contains(APos))
            return i;
    // -1 means no tab lies under APos.
    return -1;
}

bool TNoteTabBar::DragStarts(const QPoint &APressPos, const QPoint &AMovePos) const
{
    const int index = TabIndexAt(APressPos);
    return index >= 0 && index == currentIndex()
        && (AMovePos - APressPos).manhattanLength() >= QApplication::startDragDistance();
}

bool TNoteTabBar::AcceptsDropAt(const QPoint &APos) const
{
    // Empty bar area (-1) also counts as acceptable while dragging; DropAt then changes nothing
    // there.
    return TabIndexAt(APos) != currentIndex();
}

bool TNoteTabBar::DropAt(const QPoint &APos)
{
    const int target = TabIndexAt(APos);
    const int active = currentIndex();
    if (target < 0 || target == active)
        return false;
    moveTab(active, target);
    return true;
}

void TNoteTabBar::mousePressEvent(QMouseEvent *event)
{
    // Decided before the press may change the active tab.
    FPressedOnActive = event->button() == Qt::LeftButton && TabIndexAt(event->pos()) == currentIndex()
        && currentIndex() >= 0;
    // The press position is kept so the move handler can measure the drag distance from it.
    FPressPos = event->pos();
    QTabBar::mousePressEvent(event);
}

void TNoteTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (FPressedOnActive && (event->buttons() & Qt::LeftButton) && DragStarts(FPressPos, event->pos())) {
        // Cleared first, so one press starts at most one drag.
        FPressedOnActive = false;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        // The payload is the process id. The drag is recognised by its format and by coming from
        // this bar.
        data->setData(QString::fromLatin1(DragMimeType), QByteArray::number(QCoreApplication::applicationPid()));
        drag->setMimeData(data);
        // exec runs the drag to its end before returning.
        drag->exec(Qt::MoveAction);
        // The base class does not see the move that started the drag.
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void TNoteTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a drag ends the press, so a later move cannot start one.
    FPressedOnActive = false;
    QTabBar::mouseReleaseEvent(event);
}

bool TNoteTabBar::IsOwnDrag(const QMimeData *AData) const
{
    return AData && AData->hasFormat(QString::fromLatin1(DragMimeType));
}

void TNoteTabBar::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags from anywhere else are ignored from the start, even when they carry the same format.
    if (IsOwnDrag(event->mimeData()) && event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TNoteTabBar::dragMoveEvent(QDragMoveEvent *event)
{
    // The format was checked on enter; here the source and the target tab decide.
    if (event->source() == this && AcceptsDropAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TNoteTabBar::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The drop is accepted even when DropAt moved nothing.
    DropAt(event->position().toPoint());
    event->acceptProposedAction();
}

// ---- page control ---------------------------------------------------------------

TNotePageControl::TNotePageControl(QWidget *parent) : QTabWidget(parent), FTabBar(new TNoteTabBar(this))
{
    // The bar is installed in the constructor, before any tab is added.
    setTabBar(FTabBar);
}

void TNotePageControl::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    // Emitted after the base class has laid out its bar and pages for the new size.
    emit Resized();
}
