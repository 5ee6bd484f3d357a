#include "WindowPlacement.h"

#include "foundation/IniFile.h"
#include "foundation/WindowHelpers.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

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

// Runs AStep on the window once the window manager has framed it (at once when it has);
// a later placement of the same window replaces a waiting one.
void WhenFramed(QWidget *AWindow, std::function<void(QWidget *)> AStep)
{
    if (FrameKnown(AWindow)) {
        AStep(AWindow);
        return;
    }
    for (QTimer *old : AWindow->findChildren<QTimer *>(QStringLiteral("FramePlacement"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto *poll = new QTimer(AWindow);
    poll->setObjectName(QStringLiteral("FramePlacement"));
    poll->setInterval(kFramePollMsec);
    auto age = std::make_shared<QElapsedTimer>();
    age->start();
    QObject::connect(poll, &QTimer::timeout, AWindow, [window = QPointer<QWidget>(AWindow), poll, age, AStep] {
        if (!window || age->elapsed() > kFrameWaitMsec) {
            poll->deleteLater();
            return;
        }
        if (!FrameKnown(window))
            return;
        poll->deleteLater();
        AStep(window);
    });
    poll->start();
}

void MoveFrameTo(QWidget *AWindow, const QPoint &AFramePos)
{
    if (!AWindow)
        return;
    AWindow->move(AFramePos);
    if (FrameKnown(AWindow))
        return;
    // Corrected once the frame is known.
    WhenFramed(AWindow, [AFramePos](QWidget *AFramed) {
        if (AFramed->frameGeometry().topLeft() != AFramePos && AFramed->windowState() == Qt::WindowNoState)
            AFramed->move(AFramePos);
    });
}

void KeepFrameOnScreen(QWidget *AWindow)
{
    if (!AWindow)
        return;
    WhenFramed(AWindow, [](QWidget *AFramed) {
        const QScreen *screen = AFramed->screen();
        if (!screen || AFramed->windowState() != Qt::WindowNoState)
            return;
        const QRect area = screen->availableGeometry();
        const QRect frame = AFramed->frameGeometry();
        if (area.contains(frame.topLeft()))
            return;
        AFramed->move(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)),
                      std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    });
}

bool SaveWindowBounds(TIniFile &AIni, const QString &ASection, const QWidget *AWindow)
{
    const int state = WindowStateNumber(AWindow->windowState());
    if (!AIni.WriteInteger(ASection, QStringLiteral("State"), state))
        return false;
    if (state != 0)
        return true;
    const QRect frame = AWindow->frameGeometry();
    return AIni.WriteInteger(ASection, QStringLiteral("Left"), frame.left())
        && AIni.WriteInteger(ASection, QStringLiteral("Top"), frame.top())
        && AIni.WriteInteger(ASection, QStringLiteral("Width"), AWindow->width())
        && AIni.WriteInteger(ASection, QStringLiteral("Height"), AWindow->height());
}

void LoadWindowBounds(const TIniFile &AIni, const QString &ASection, QWidget *AWindow)
{
    const Qt::WindowStates state = WindowStateFromNumber(
        AIni.ReadInteger(ASection, QStringLiteral("State"), WindowStateNumber(AWindow->windowState())));
    if (state != Qt::WindowNoState) {
        AWindow->setWindowState(state);
        return;
    }
    AWindow->setWindowState(Qt::WindowNoState);
    AWindow->resize(AIni.ReadInteger(ASection, QStringLiteral("Width"), AWindow->width()),
                    AIni.ReadInteger(ASection, QStringLiteral("Height"), AWindow->height()));
    if (!AIni.ValueExists(ASection, QStringLiteral("Left")) || !AIni.ValueExists(ASection, QStringLiteral("Top"))) {
        KeepFrameOnScreen(AWindow);
        return;
    }
    AWindow->move(AIni.ReadInteger(ASection, QStringLiteral("Left"), 0), AIni.ReadInteger(ASection, QStringLiteral("Top"), 0));
    KeepFormOnScreen(AWindow, 200);
    MoveFrameTo(AWindow, AWindow->pos());
}
