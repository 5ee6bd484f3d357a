#include "SummaryDelegate.h"

#include "FindResultList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

const QColor GreyText(128, 128, 128);

// One line of text: line breaks and tabs of a summary become blanks.
QString OneLine(QString AText)
{
    for (QChar &c : AText)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return AText;
}

void DrawLine(QPainter &APainter, int AX, int AY, const QString &AText)
{
    const QFontMetrics metrics(APainter.font());
    // The top of the text stands at AY, as a label's text does.
    APainter.drawText(AX, AY + metrics.ascent(), AText);
}

} // namespace

TSummaryDelegate::TSummaryDelegate(TSource ASource, QObject *parent)
    : QStyledItemDelegate(parent), FSource(std::move(ASource))
{
    FCaptionFont.setFamilies({QStringLiteral("Segoe UI"), QApplication::font().family()});
    FCaptionFont.setPixelSize(12);
    FCaptionFont.setBold(true);
    FTagsFont.setFamilies({QStringLiteral("Segoe UI"), QApplication::font().family()});
    FTagsFont.setPixelSize(12);
}

QSize TSummaryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // As wide as the list shows now: a width kept from a wider list would scroll sideways.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return {view->viewport()->width(), ItemHeight};
    return {option.rect.width() > 0 ? option.rect.width() : 400, ItemHeight};
}

QString TSummaryDelegate::DateLineText(const IFindResultNote &ANote,
                                       const std::function<QString(const QDateTime &)> &ADateText)
{
    const QString updated = ADateText(ANote.Updated());
    if (ANote.Created() == ANote.Updated())
        return updated;
    return updated + QStringLiteral(" (") + ADateText(ANote.Created()) + QStringLiteral(")");
}

void TSummaryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    IFindResultNote *note = FSource.Note ? FSource.Note(index.row()) : nullptr;
    // Selection and focus look as the platform's list draws them.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!note)
        return;

    painter->save();
    painter->translate(option.rect.topLeft());
    const int width = option.rect.width();
    const QPalette &palette = option.palette;
    // A selected item's texts stand on the highlight in its own text colour.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor windowText = palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    const QColor greyText = selected ? windowText : GreyText;
    const QColor buttonFace = palette.color(QPalette::Button);
    const QStringList tags = note->TagNames();

    // Tag bars: one per coloured tag, uncoloured tags leave no gap.
    QRect bar(10, 0, 40, 4);
    for (const QString &tag : tags) {
        const std::optional<QColor> colour = FSource.TagColor ? FSource.TagColor(tag) : std::nullopt;
        if (!colour)
            continue;
        painter->fillRect(bar, *colour);
        bar.moveLeft(bar.left() + 40 + 5);
    }

    // The thumbnail is read from its file on every paint; the window keeps no copy.
    int bitmapWidth = 0;
    if (FSource.ShowThumbnail && FSource.ShowThumbnail()) {
        const QString path = note->ThumbnailPath(ThumbnailSize);
        if (!path.isEmpty()) {
            const QImage image(path);
            if (!image.isNull()) {
                painter->drawImage(width - image.width() - 4, (ItemHeight - ThumbnailSize) / 2, image);
                bitmapWidth = image.width();
            }
        }
    }

    QRect clip(0, 0, width - 4, ItemHeight);
    if (bitmapWidth > 0)
        clip.setRight(clip.right() - (bitmapWidth + 4));
    painter->save();
    painter->setClipRect(clip);

    if (FSource.ShowSummary && FSource.ShowSummary()) {
        painter->setFont(FTagsFont);
        painter->setPen(greyText);
        DrawLine(*painter, 8, 29, OneLine(note->ContentSummary()));
    }

    painter->setFont(FCaptionFont);
    painter->setPen(windowText);
    DrawLine(*painter, 8, 8, OneLine(note->Title()));

    painter->setFont(FTagsFont);
    const QFontMetrics tagMetrics(FTagsFont);
    int x = 8;
    const int y = 47;
    for (const QString &tag : tags) {
        const int textWidth = tagMetrics.horizontalAdvance(tag);
        painter->fillRect(QRect(x - 2, y - 2, textWidth + 4, tagMetrics.height() + 4), buttonFace);
        const std::optional<QColor> colour = FSource.TagColor ? FSource.TagColor(tag) : std::nullopt;
        painter->setPen(colour ? *colour : palette.color(QPalette::WindowText));
        DrawLine(*painter, x, y, tag);
        x += textWidth + 8;
    }
    painter->restore();

    // The date line and the separator lie over the drawing, as the item's fixed parts.
    painter->setFont(option.font);
    painter->setPen(greyText);
    if (FSource.DateText)
        DrawLine(*painter, 8, 64, DateLineText(*note, FSource.DateText));
    painter->fillRect(QRect(0, ItemHeight - 1, width, 1), buttonFace);
    painter->restore();
}
