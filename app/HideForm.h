#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// What the tray needs of the main window.
struct TTrayMainFormHost {
    QPointer<QWidget> Window;
    // Brings the window to the front.
    std::function<void()> Restore;
    // Closing the window then ends the program instead of hiding it.
    std::function<void()> PrepareExit;
    // Asks the windows with unsaved work first: true when the program may end now; false when
    // the user cancelled, or when the end waits for work that then calls AThenExit.
    std::function<bool(const std::function<void()> &AThenExit)> ConfirmExit;
};

// The program's presence in the notification area: the tray icon with its menu.
// It exists before the main window (it applies the saved style first, so every window
// is made in it) and ends the program on "E&xit".
class THideForm : public QObject {
    Q_OBJECT

public:
    explicit THideForm(bool ATrayAvailable, QObject *parent = nullptr);
    ~THideForm() override;

    // Reads [Theme] Style of "Sorvanel.ini" and applies it, "Windows" when unknown.
    static void ApplySavedStyle();
    static QString SettingsDirectory();
    static QString SettingsIniPath();

    void SetMainForm(TTrayMainFormHost AHost) { FMainForm = std::move(AHost); }
    // The new-note editor, once there is one; the menu item is disabled without it.
    void SetOnCreateNote(std::function<void()> AHandler);

    QSystemTrayIcon *TrayIcon1() const { return FTrayIcon1; }
    QMenu *TaskTrayMenu() const { return FTaskTrayMenu.get(); }

    void popTrayMainFormClick();
    void popTrayExitClick();
    // Closes the main window (saving its position) and ends the event loop.
    void Close();

private:
    std::unique_ptr<QMenu> FTaskTrayMenu;
    QSystemTrayIcon *FTrayIcon1 = nullptr;
    QAction *popTrayMainForm = nullptr;
    QAction *popCreateNote = nullptr;
    QAction *popTrayExit = nullptr;
    TTrayMainFormHost FMainForm;
    std::function<void()> FOnCreateNote;
};
