#pragma once

#include "platform/Clock.h"

#include <QMutex>

namespace testsupport {

// A clock that moves only when the test says so.
class FakeClock final : public platform::IClock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
    QDateTime Now() const override;
    qint64 SteadyMSec() const override;
    void Set(const QDateTime &now);
    void AdvanceMSec(qint64 ms);

private:
    mutable QMutex FLock;
    QDateTime FNow;
    qint64 FSteady = 0;
};

} // namespace testsupport
