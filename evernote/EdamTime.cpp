#include "EdamTime.h"


QDateTime EdamTimeToDateTime(qint64 AValue, bool AReturnUTC)
{
    // C++ integer division truncates toward zero, as the service's readers expect:
    // -1500 ms is -1 s, not -2 s.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(AValue / 1000, Qt::UTC);
    return AReturnUTC ? utc : utc.toLocalTime();
}

qint64 DateTimeToEdamTime(const QDateTime &AValue, bool AInputIsUTC)
{
    if (!AValue.isValid())
        return 0;
    const QDateTime fields = AInputIsUTC
        ? QDateTime(AValue.date(), AValue.time(), Qt::UTC)
        : QDateTime(AValue.date(), AValue.time(), Qt::LocalTime);
    return fields.toMSecsSinceEpoch() / 1000 * 1000;
}
