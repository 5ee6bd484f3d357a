#include "WindowPlacement.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// How long a placement waits for the window manager's frame.
constexpr int kFrameWaitMsec = 3000;
constexpr int kFramePollMsec = 25;

} // namespace

bool FrameKnown(const QWidget *AWindow)
{
    if (!AWindow || !AWindow->isVisible() || !AWindow->windowHandle())
        return false;
    return AWindow->frameGeometry() != AWindow->geometry();
}

void MoveFrameTo(QWidget *AWindow, const QPoint &AFramePos)
{
    if (!AWindow)
        return;
    AWindow->move(AFramePos);
    if (FrameKnown(AWindow))
        return;
    // Corrected once the frame is known; a later placement replaces this one.
    for (QTimer *old : AWindow->findChildren<QTimer *>(QStringLiteral("FramePlacement"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto *poll = new QTimer(AWindow);
    poll->setObjectName(QStringLiteral("FramePlacement"));
    poll->setInterval(kFramePollMsec);
    auto age = std::make_shared<QElapsedTimer>();
    age->start();
    QObject::connect(poll, &QTimer::timeout, AWindow, [window = QPointer<QWidget>(AWindow), poll, age, AFramePos] {
        if (!window || age->elapsed() > kFrameWaitMsec) {
            poll->deleteLater();
            return;
        }
        if (!FrameKnown(window))
            return;
        poll->deleteLater();
        if (window->frameGeometry().topLeft() != AFramePos && window->windowState() == Qt::WindowNoState)
            window->move(AFramePos);
    });
    poll->start();
}
