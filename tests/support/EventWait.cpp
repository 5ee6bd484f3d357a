#include "EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace testsupport {

namespace {

// How often a sleeping wait wakes to look again: conditions that change on other threads
// (a worker's flag, a file) come with no event of their own.
constexpr int kLookAgainMsec = 5;

} // namespace

bool ProcessEventsUntil(const std::function<bool()> &ADone, int ATimeoutMSec)
{
    QElapsedTimer timer;
    timer.start();
    // Between events the wait sleeps instead of spinning, so that it leaves the processors
    // to what it waits for (the X server, a window manager, the browser's processes, a
    // worker); that matters on a busy machine. Only the main thread has an event loop to
    // sleep in.
    const QCoreApplication *app = QCoreApplication::instance();
    const bool sleep = app && QThread::currentThread() == app->thread();
    QTimer look;
    if (sleep)
        look.start(kLookAgainMsec);
    while (!ADone()) {
        if (timer.elapsed() > ATimeoutMSec)
            return false;
        if (sleep)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void ProcessEventsFor(int AMSec)
{
    ProcessEventsUntil([] { return false; }, AMSec);
}

} // namespace testsupport
