/*
 * Gives the real clock: wall time from Qt, monotonic milliseconds from std::chrono's steady clock,
 * and one process-wide shared instance.
 */
#include "Clock.h"

#include <chrono>

namespace platform {

QDateTime SystemClock::Now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::SteadyMSec() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<IClock> DefaultClock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace platform
