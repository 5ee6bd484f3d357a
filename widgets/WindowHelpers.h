#pragma once

#include <QFlags>
#include <QtGlobal>
#include <qnamespace.h>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>

class QObject;
class QWidget;

// Window, shell and process helpers shared by every window of the program.
// Everything that touches widgets runs on the main thread.

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes = 0x0001,
    mbNo = 0x0002,
    mbOK = 0x0004,
    mbCancel = 0x0008,
    mbAbort = 0x0010,
    mbRetry = 0x0020,
    mbIgnore = 0x0040,
    mbAll = 0x0080,
    mbNoToAll = 0x0100,
    mbYesToAll = 0x0200,
    mbHelp = 0x0400,
    mbClose = 0x0800,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Modal results; the numbers are the ones stored settings and callers compare with.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// The application's main form: message boxes without an asking window centre on it
// while it is shown.
void SetApplicationMainForm(QWidget *form);
QWidget *ApplicationMainForm();

// A modal message box centred on form; without one on the shown main form, else on
// the primary screen. Returns the pressed button's modal result. Enter presses
// defaultButton when one is named, else the button the library picks.
int MessageDlgCenter(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                     QWidget *form = nullptr, TMsgDlgButtons defaultButton = {});

// A message box that does not wait: shown at once with an OK button, centred on owner
// while that is shown, else as MessageDlgCenter's; it goes when closed, or with owner.
// For news that must not hold the code that brings it (a window that is closing, the
// result of work that ended meanwhile). Its text is plain text and can be selected.
void ShowMessageCenter(const QString &msg, TMsgDlgType dlgType, QWidget *owner);

// The width a window needs for its title bar to show the whole title as the desktop
// shows it (the program's name appended), beside the frame's icon and buttons. The
// title bar's own font is the desktop's: a bold face of the program's font stands in.
int TitleBarWidth(const QString &title);

// Centres form on base's window rectangle.
void CenterFormOnForm(QWidget *form, const QWidget *base);

// Pulls a window back when its left (top) edge lies beyond the virtual desktop's
// width (height); callers pass a margin of 200.
void KeepFormOnScreen(QWidget *form, int margin);

// The settings section that keeps a window's bounds for the current desktop size:
// prefix + width + "x" + height of the whole virtual desktop.
QString DesktopSizeSection(const QString &prefix);

// Disables a menu action at once and enables it again after msec, so a held key
// repeats its command at most that often. Senders that are no action are ignored.
void MenuItemDisableLittleTime(QObject *sender, int msec);

// Opens a local file or folder, or a URL of a scheme the program opens itself
// (http, https, mailto, evernote), with the desktop's default handler. Anything else
// is refused with a log line. On a thread the result is true at once: the opening is
// queued on the main thread's event loop and its outcome is not reported.
bool ShellOpenFile(const QString &fileName, const QString &parameter = QString(),
                   bool onThread = false, const QString &verb = QStringLiteral("open"));

// Replaces list by the local files of the clipboard's file list; false when there is none.
bool ClipboardFileList(QStringList &list);

// The program's version as set in the build.
QString GetExeFileVersion();
QString VersionText(const QString &suffix64, const QString &suffix32);

// The zone's standard offset from UTC (local minus UTC) at the given moment, without
// daylight saving. Add it to a UTC moment to get local standard time.
std::chrono::seconds TimeZoneBiasTime(const QTimeZone &zone = QTimeZone::systemTimeZone(),
                                      const QDateTime &at = QDateTime::currentDateTimeUtc());

// True when one of the arguments after the program path equals word, ASCII letters
// compared without regard to case. Without args the process's own arguments are used.
bool HasCmdSwitch(const QString &word);
bool HasCmdSwitch(const QString &word, const QStringList &args);

// Window states as stored in position files: 0 normal, 1 minimised, 2 maximised.
int WindowStateNumber(Qt::WindowStates AState);
Qt::WindowStates WindowStateFromNumber(int ANumber);
