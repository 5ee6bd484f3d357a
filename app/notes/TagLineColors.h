#pragma once

#include "evernote/JsonRecords.h"

#include <QColor>
#include <QList>
#include <QString>

// One coloured stretch of a note's tag line.
struct TTagColorSpan {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QColor Color;

    bool operator==(const TTagColorSpan &) const = default;
};

// The stored colour (red in the lowest byte, then green and blue); invalid for the
// negative system colours.
QColor TagColorToQColor(TColor AColor);

// Where the tag line (comma text, names with blanks or commas quoted) shows tags that
// have a colour. Each tag is matched as a whole item, so "b" never colours the end of
// "ab". When several entries name one tag, the earlier entry of the list wins.
QList<TTagColorSpan> TagColorSpans(const QString &ATagLine, const QList<TTagColor> &AColors);
