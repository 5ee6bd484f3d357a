#pragma once

#include <QDateTime>

// Service timestamps are milliseconds since the Unix epoch; the program works in
// whole seconds, so both directions drop the milliseconds (truncating toward zero).

// The instant as a date-time in UTC (AReturnUTC) or in local time.
QDateTime EdamTimeToDateTime(qint64 AValue, bool AReturnUTC);

// The instant that EdamTimeToDateTime gives, as milliseconds since the epoch: the value
// with its milliseconds dropped. Needs no time-zone look-up, so comparing many times
// (sorting) reads this, and only what is shown becomes a local date-time.
constexpr qint64 EdamTimeWholeSeconds(qint64 AValue)
{
    return AValue / 1000 * 1000;
}

// The wall-clock fields of AValue are read as UTC (AInputIsUTC) or as local time,
// whatever time spec the value carries. An invalid date-time gives 0.
qint64 DateTimeToEdamTime(const QDateTime &AValue, bool AInputIsUTC);
