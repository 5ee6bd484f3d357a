#pragma once

#include <QDateTime>
#include <memory>

namespace platform {

// Wall and monotonic time behind one interface, so that code whose timing matters
// (log lines, polling workers) can be driven by tests without sleeping.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;          // local date-time
    virtual qint64 SteadyMSec() const = 0;      // monotonic milliseconds
};

class SystemClock final : public IClock {
public:
    QDateTime Now() const override;
    qint64 SteadyMSec() const override;
};

// The process-wide real clock.
std::shared_ptr<IClock> DefaultClock();

} // namespace platform
