#include "WindowPlacement.h"

#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

// The free area (without panels) of the screen the window is on.
QRect AvailableArea(const QWidget *AWindow)
{
    const QScreen *screen = AWindow ? AWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Runs a placement step once the window manager has framed the window. Framing brings
// events of its own (the window moved into its frame, exposed, activated), and each of
// them is a moment to look again; so the wait lasts as long as a busy window manager
// needs, and costs nothing meanwhile.
class TFrameWait : public QObject {
public:
    TFrameWait(QWidget *AWindow, std::function<void(QWidget *)> AStep)
        : QObject(AWindow), FWindow(AWindow), FStep(std::move(AStep))
    {
        setObjectName(QStringLiteral("FramePlacement"));
        AWindow->installEventFilter(this);
        WatchPlatformWindow();
    }

    // Stops waiting: a later placement of the same window takes this one's place, or the
    // frame has come.
    void Cancel()
    {
        FDone = true;
        // No longer a placement of the window, though it lives until the event loop frees it.
        setObjectName(QString());
        FWindow->removeEventFilter(this);
        if (FPlatformWindow)
            FPlatformWindow->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::WinIdChange:
        case QEvent::Show:
            // The platform window is made on the first show, and made anew for some
            // children (a browser view).
            WatchPlatformWindow();
            CheckSoon();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
        case QEvent::Paint:
            CheckSoon();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void WatchPlatformWindow()
    {
        QWindow *handle = FWindow->windowHandle();
        if (!handle || handle == FPlatformWindow)
            return;
        if (FPlatformWindow)
            FPlatformWindow->removeEventFilter(this);
        FPlatformWindow = handle;
        handle->installEventFilter(this);
    }

    // Looked at once the event is handled: the widget's geometry follows the platform
    // window's only then.
    void CheckSoon()
    {
        if (FCheckQueued || FDone)
            return;
        FCheckQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FCheckQueued = false;
                if (FDone || !FrameKnown(FWindow))
                    return;
                Cancel();
                FStep(FWindow);
            },
            Qt::QueuedConnection);
    }

    QWidget *const FWindow;
    const std::function<void(QWidget *)> FStep;
    QPointer<QWindow> FPlatformWindow;
    bool FCheckQueued = false;
    bool FDone = false;
};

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
    for (QObject *child : AWindow->findChildren<QObject *>(QStringLiteral("FramePlacement"), Qt::FindDirectChildrenOnly))
        if (auto *old = dynamic_cast<TFrameWait *>(child))
            old->Cancel();
    new TFrameWait(AWindow, std::move(AStep));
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
        // A window manager may place a window partly off the area (centred over a window
        // low on the screen): the whole frame is brought onto it, moved no further than that.
        if (!shrunk && area.contains(frame))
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
