#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class TIniFile;

class QWidget;

// Places a top-level window so that its frame (title bar and borders) starts at
// AFramePos, the point a window's saved position names. Until the window manager has
// framed the window its frame size is unknown and Qt would take the point for the
// client area's corner: the window is then put there first and moved once the frame is
// known, so a saved position comes back unchanged instead of creeping by the frame.
void MoveFrameTo(QWidget *AWindow, const QPoint &AFramePos);

// For a window the window manager places: once it is framed, a frame larger than the
// screen's free area shrinks to it, and a frame that does not lie wholly on that area (a
// title bar out of reach, a lower part below the screen's edge) is moved onto it, no
// further than needed. Call before or after showing.
void KeepFrameOnScreen(QWidget *AWindow);

// ASize bounded by the free area of the window's screen (less its frame, once known):
// the size a window without saved bounds, or with saved bounds too large, starts with.
QSize FitWindowSize(const QWidget *AWindow, const QSize &ASize);

// True once the window is shown and its frame is known. A window that never gets a
// frame (no window manager, an offscreen display) never reads as known.
bool FrameKnown(const QWidget *AWindow);

// Writes the window's state under ASection and, for a normal window, the corner of its
// frame and the size of its client area.
bool SaveWindowBounds(TIniFile &AIni, const QString &ASection, const QWidget *AWindow);

// Widens the window, when needed, so that its title bar shows its whole title as the
// desktop shows it (the program's name appended), beside the icon and the buttons.
void FitWidthToTitle(QWidget *AWindow);

// Reads back what SaveWindowBounds wrote: the state (a maximised window that the window
// manager frames normal-sized all the same is maximised again then); for a normal window
// the size (made to fit the screen's free area), and the saved corner (pulled back onto
// the screen) or, without one, the window manager's placement.
void LoadWindowBounds(const TIniFile &AIni, const QString &ASection, QWidget *AWindow);
