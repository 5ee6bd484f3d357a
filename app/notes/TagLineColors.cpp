/*
 * Finds the coloured stretches of a note's tag line. SplitTagLine cuts the comma text into items
 * with their offsets, and TagColorSpans asks the caller's colour function about each non-empty
 * item, keeping those with a valid colour.
 */
#include "TagLineColors.h"

namespace {

// Start and Length are offsets into the original line and include any quotes, so a span covers the
// item as shown; Name drops the quotes and undoes doubled ones.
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
    // Going on while i equals n yields an empty last item after a trailing comma, or for empty
    // text; each pass leaves i past a comma, so the loop stops at n + 1.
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
            // Text after the closing quote, up to the comma, is part of the item's place but not
            // its name.
            while (i < n && ALine[i] != QLatin1Char(','))
                ++i;
        } else {
            while (i < n && ALine[i] != QLatin1Char(','))
                item.Name += ALine[i++];
        }
        // For a,"x,y" the second item starts at 2 and ends at the line's end, 7: Start 2, Length
        // 5, Name x,y.
        item.Length = i - item.Start;
        items << item;
        ++i; // past the comma
    }
    return items;
}

} // namespace

QList<TTagColorSpan> TagColorSpans(const QString &ATagLine, const std::function<QColor(const QString &)> &AColorOf)
{
    QList<TTagColorSpan> spans;
    if (ATagLine.isEmpty() || !AColorOf)
        return spans;
    for (const TTagItem &item : SplitTagLine(ATagLine)) {
        // Empty items, from ",," or a trailing comma, get no colour call.
        if (item.Name.isEmpty())
            continue;
        const QColor color = AColorOf(item.Name);
        if (color.isValid())
            spans << TTagColorSpan{item.Start, item.Length, color};
    }
    return spans;
}
