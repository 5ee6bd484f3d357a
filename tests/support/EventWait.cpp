#include "EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testsupport {

bool ProcessEventsUntil(const std::function<bool()> &ADone, int ATimeoutMSec)
{
    QElapsedTimer timer;
    timer.start();
    while (!ADone()) {
        if (timer.elapsed() > ATimeoutMSec)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void ProcessEventsFor(int AMSec)
{
    ProcessEventsUntil([] { return false; }, AMSec);
}

} // namespace testsupport
