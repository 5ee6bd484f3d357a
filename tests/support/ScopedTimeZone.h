#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <optional>

namespace testsupport {

// Switches the process's local time zone for one test and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *ATz)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            FOld = qgetenv("TZ");
        qputenv("TZ", ATz);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (FOld)
            qputenv("TZ", *FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<QByteArray> FOld;
};

} // namespace testsupport
