#include "FakeClock.h"

namespace testsupport {

FakeClock::FakeClock(QDateTime start) : FNow(std::move(start)) {}

QDateTime FakeClock::Now() const
{
    QMutexLocker lock(&FLock);
    return FNow;
}

qint64 FakeClock::SteadyMSec() const
{
    QMutexLocker lock(&FLock);
    return FSteady;
}

void FakeClock::Set(const QDateTime &now)
{
    QMutexLocker lock(&FLock);
    FNow = now;
}

void FakeClock::AdvanceMSec(qint64 ms)
{
    QMutexLocker lock(&FLock);
    FNow = FNow.addMSecs(ms);
    FSteady += ms;
}

} // namespace testsupport
