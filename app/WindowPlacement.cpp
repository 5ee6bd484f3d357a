#include "WindowPlacement.h"

#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// How long a placement waits for the window manager's frame: a busy desktop (or one
// still starting) may take seconds to frame a new window.
constexpr int kFrameWaitMsec = 10000;
constexpr int kFramePollMsec = 25;

// The free area (without panels) of the screen the window is on.
QRect AvailableArea(const QWidget *AWindow)
{
    const QScreen *screen = AWindow ? AWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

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

QSize FitWindowSize(const QWidget *AWindow, const QSize &ASize)
{
    const QRect area = AvailableArea(AWindow);
    if (!AWindow || area.isEmpty())
        return ASize;
    const QSize frameExtra = AWindow->frameGeometry().size() - AWindow->size();
    return ASize.boundedTo(area.size() - frameExtra).expandedTo(AWindow->minimumSize());
}

void KeepFrameOnScreen(QWidget *AWindow)
{
    if (!AWindow)
        return;
    WhenFramed(AWindow, [](QWidget *AFramed) {
        const QRect area = AvailableArea(AFramed);
        if (area.isEmpty() || AFramed->windowState() != Qt::WindowNoState)
            return;
        const QSize fitted = FitWindowSize(AFramed, AFramed->size());
        const bool shrunk = fitted != AFramed->size();
        if (shrunk)
            AFramed->resize(fitted);
        QRect frame = AFramed->frameGeometry();
        frame.setSize(frame.size() - AFramed->size() + fitted);
        if (!shrunk && area.contains(frame.topLeft()))
            return;
        const QPoint corner(
            std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)),
            std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
        if (corner != frame.topLeft())
            AFramed->move(corner);
    });
}

void FitWidthToTitle(QWidget *AWindow)
{
    if (!AWindow)
        return;
    const int width = TitleBarWidth(AWindow->windowTitle());
    // A size of its own, not a minimum: dialogs whose layout sets their minimum would
    // drop that again.
    AWindow->adjustSize();
    if (AWindow->width() < width)
        AWindow->resize(width, AWindow->height());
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
        // A window that holds a browser view may come up normal-sized all the same (its
        // platform window is made anew for the view): once the window manager has framed
        // it, a window still normal is maximised again.
        if (state.testFlag(Qt::WindowMaximized))
            WhenFramed(AWindow, [](QWidget *AFramed) {
                if (AFramed->windowState() == Qt::WindowNoState)
                    AFramed->setWindowState(Qt::WindowMaximized);
            });
        return;
    }
    AWindow->setWindowState(Qt::WindowNoState);
    const QSize saved(AIni.ReadInteger(ASection, QStringLiteral("Width"), AWindow->width()),
                      AIni.ReadInteger(ASection, QStringLiteral("Height"), AWindow->height()));
    // Bounds saved on a larger screen (or at a smaller scale) shrink to this one; without
    // saved ones the window keeps the size it was made with (fitted there).
    const bool sizeSaved =
        AIni.ValueExists(ASection, QStringLiteral("Width")) || AIni.ValueExists(ASection, QStringLiteral("Height"));
    const QSize fitted = sizeSaved ? FitWindowSize(AWindow, saved) : saved;
    AWindow->resize(fitted);
    if (!AIni.ValueExists(ASection, QStringLiteral("Left")) || !AIni.ValueExists(ASection, QStringLiteral("Top"))) {
        KeepFrameOnScreen(AWindow);
        return;
    }
    AWindow->move(AIni.ReadInteger(ASection, QStringLiteral("Left"), 0), AIni.ReadInteger(ASection, QStringLiteral("Top"), 0));
    KeepFormOnScreen(AWindow, 200);
    if (fitted != saved) {
        // The saved corner may no longer leave room for the window: it is moved onto the area.
        KeepFrameOnScreen(AWindow);
        return;
    }
    MoveFrameTo(AWindow, AWindow->pos());
}
