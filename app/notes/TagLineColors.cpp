#include "TagLineColors.h"

namespace {

struct TTagItem {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QString Name;
};

// Splits comma text into its items with their places; a quoted item may hold commas
// and doubled quotes.
QList<TTagItem> SplitTagLine(const QString &ALine)
{
    QList<TTagItem> items;
    qsizetype i = 0;
    const qsizetype n = ALine.size();
    while (i <= n) {
        TTagItem item;
        item.Start = i;
        if (i < n && ALine[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (ALine[i] == QLatin1Char('"')) {
                    if (i + 1 < n && ALine[i + 1] == QLatin1Char('"')) {
                        item.Name += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.Name += ALine[i++];
            }
            while (i < n && ALine[i] != QLatin1Char(','))
                ++i;
        } else {
            while (i < n && ALine[i] != QLatin1Char(','))
                item.Name += ALine[i++];
        }
        item.Length = i - item.Start;
        items << item;
        ++i; // past the comma
    }
    return items;
}

} // namespace

QColor TagColorToQColor(TColor AColor)
{
    if (AColor < 0)
        return QColor();
    return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

QList<TTagColorSpan> TagColorSpans(const QString &ATagLine, const QList<TTagColor> &AColors)
{
    QList<TTagColorSpan> spans;
    if (ATagLine.isEmpty())
        return spans;
    for (const TTagItem &item : SplitTagLine(ATagLine)) {
        for (const TTagColor &entry : AColors) {
            if (entry.tag.isEmpty() || entry.tag != item.Name)
                continue;
            const QColor color = TagColorToQColor(entry.color);
            if (color.isValid())
                spans << TTagColorSpan{item.Start, item.Length, color};
            break;
        }
    }
    return spans;
}
