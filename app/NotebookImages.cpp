/*
 * Paints the tree and toolbar icons in code. Paint draws the picture for one TImageIndex on a
 * transparent 32 by 32 pixmap, using DrawPerson and DrawNotebook as shared shapes.
 * VirtualNotebookImageList builds the icons once, in index order, so an icon's position in the
 * list is its enum value.
 */
#include "NotebookImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace notebookimages {

namespace {

constexpr int Size = 32; // drawn large, scaled down by the views

// Draws in a 32-unit box moved to AOrigin and scaled by AScale; save and restore keep that
// transform from reaching later drawing.
void DrawPerson(QPainter &p, QPointF AOrigin, qreal AScale, const QColor &AColor)
{
    p.save();
    p.translate(AOrigin);
    p.scale(AScale, AScale);
    p.setPen(Qt::NoPen);
    p.setBrush(AColor);
    p.drawEllipse(QRectF(10, 3, 12, 12));
    QPainterPath body;
    body.moveTo(4, 30);
    body.cubicTo(4, 17, 28, 17, 28, 30);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

// The spine covers the left 22% of the cover; the label starts 38% across and 20% down, and is 48%
// wide and 16% high. For the 21-wide single notebook the spine is 4.62 wide.
void DrawNotebook(QPainter &p, const QRectF &ARect, const QColor &ACover)
{
    p.setPen(QPen(ACover.darker(150), 1.5));
    p.setBrush(ACover);
    p.drawRoundedRect(ARect, 2, 2);
    // spine and label
    p.setBrush(ACover.darker(130));
    p.drawRect(QRectF(ARect.left(), ARect.top(), ARect.width() * 0.22, ARect.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawRect(QRectF(ARect.left() + ARect.width() * 0.38, ARect.top() + ARect.height() * 0.2,
                      ARect.width() * 0.48, ARect.height() * 0.16));
}

QPixmap Paint(int AIndex)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x2d, 0xa4, 0x4e);
    // An index outside the enum falls to default and leaves the pixmap fully transparent.
    switch (AIndex) {
    case LoginUser:
        DrawPerson(p, {0, 0}, 1.0, QColor(0x3b, 0x73, 0xb9));
        break;
    case Log:
        DrawNotebook(p, QRectF(6, 3, 21, 26), green);
        break;
    case Library:
        DrawNotebook(p, QRectF(2, 9, 16, 20), QColor(0xc9, 0x7c, 0x1c));
        DrawNotebook(p, QRectF(9, 6, 16, 22), QColor(0x8e, 0x5b, 0xb5));
        DrawNotebook(p, QRectF(15, 3, 15, 24), green);
        break;
    case LogPopulation:
        DrawNotebook(p, QRectF(3, 3, 19, 24), QColor(0x1f, 0x8f, 0x9a));
        // At scale 0.55 the person's 32-unit box shrinks to 17.6, so from (15,14) it sits over the
        // notebook's lower right corner.
        DrawPerson(p, {15, 14}, 0.55, QColor(0x3b, 0x73, 0xb9));
        break;
    case SmartTag: {
        QPainterPath tag;
        tag.moveTo(4, 4);
        tag.lineTo(17, 4);
        tag.lineTo(29, 16);
        tag.lineTo(17, 28);
        tag.lineTo(4, 15);
        tag.closeSubpath();
        // With the odd-even rule the small circle inside the tag outline stays unfilled, which
        // leaves a hole.
        tag.addEllipse(QRectF(8, 8, 5, 5));
        tag.setFillRule(Qt::OddEvenFill);
        p.setPen(QPen(QColor(0xa6, 0x6a, 0x00), 1.5));
        p.setBrush(QColor(0xf2, 0xb1, 0x2e));
        p.drawPath(tag);
        break;
    }
    case Editor: {
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 3, 19, 25));
        p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.5));
        // Four lines, at y 9, 13, 17 and 21.
        for (int y = 9; y <= 21; y += 4)
            p.drawLine(QPointF(8, y), QPointF(19, y));
        p.setPen(QPen(QColor(0xd9, 0x53, 0x4f), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(15, 27), QPointF(28, 12));
        break;
    }
    case ShowWordDiff:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd9, 0x53, 0x4f));
        p.drawRoundedRect(QRectF(3, 6, 26, 8), 2, 2);
        p.setBrush(green);
        p.drawRoundedRect(QRectF(3, 18, 26, 8), 2, 2);
        break;
    case Delete: {
        const QColor grey(0x6b, 0x6b, 0x6b);
        p.setPen(QPen(grey, 2));
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(8, 9, 16, 20));
        p.drawLine(QPointF(5, 7), QPointF(27, 7));
        p.drawLine(QPointF(13, 4), QPointF(19, 4));
        // Three bars on the bin, at x 12, 16 and 20.
        for (int x = 12; x <= 20; x += 4)
            p.drawLine(QPointF(x, 13), QPointF(x, 25));
        break;
    }
    default:
        break;
    }
    return pixmap;
}

} // namespace

const QList<QIcon> &VirtualNotebookImageList()
{
    // A function-local static, so the list is built on the first call only and every later call
    // returns the same list.
    static const QList<QIcon> images = [] {
        QList<QIcon> list;
        for (int i = 0; i < ImageCount; ++i)
            list.append(QIcon(Paint(i)));
        return list;
    }();
    return images;
}

} // namespace notebookimages
