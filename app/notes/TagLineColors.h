#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

// One coloured stretch of a note's tag line.
struct TTagColorSpan {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QColor Color;

    bool operator==(const TTagColorSpan &) const = default;
};

// Where the tag line (comma text, names with blanks or commas quoted) shows tags that
// have a colour; AColorOf gives a name's colour, invalid for none. Each tag is matched
// as a whole item, so "b" never colours the end of "ab".
QList<TTagColorSpan> TagColorSpans(const QString &ATagLine, const std::function<QColor(const QString &)> &AColorOf);
