#pragma once

#include "GuiMainForm.h"

#include <memory>

class THideForm;
class TMutexCheck;

// The windows of the first start: the tray controller first (it applies the saved
// style, so every window is made in it), then the main window, with the hand-over of
// later starts served to the main window for as long as it lives.
class TFirstInstance final {
public:
    // AOptions.Arguments and AOptions.TrayAvailable say how the program was started.
    TFirstInstance(TMutexCheck &AGuard, TMainFormOptions AOptions);
    ~TFirstInstance();
    TFirstInstance(const TFirstInstance &) = delete;
    TFirstInstance &operator=(const TFirstInstance &) = delete;

    // Shows the main window, unless "/t" asks for the tray; without a tray "/t" starts
    // minimised, so the program stays reachable. A sign-in result on the command line
    // is not taken: the user is told why.
    void ShowAtStart();

    TGuiMainForm &MainForm() const { return *FMainForm; }
    THideForm &Tray() const { return *FTray; }

private:
    TMutexCheck &FGuard;
    bool FTrayAvailable;
    bool FStartInTray;
    bool FSignInResultGiven;
    std::unique_ptr<THideForm> FTray;
    std::unique_ptr<TGuiMainForm> FMainForm;
};
