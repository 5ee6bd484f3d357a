#include "FirstInstance.h"

#include "AccountSetupForm.h"
#include "HideForm.h"
#include "notes/NoteEditForm.h"
#include "StartUp.h"
#include "foundation/DdeServer.h"
#include "foundation/MutexCheck.h"
#include "widgets/WindowHelpers.h"

#include <QTimer>

TFirstInstance::TFirstInstance(TMutexCheck &AGuard, TMainFormOptions AOptions)
    : FGuard(AGuard)
    , FTrayAvailable(AOptions.TrayAvailable)
    , FStartInTray(AOptions.HasSwitch(QStringLiteral("/t")))
    , FSignInResultGiven(startup::ChooseHandOver(AOptions.Arguments).Topic == startup::AccountTopic)
{
    // What a later start sends while the windows are being made waits for them.
    TDdeServer *server = FGuard.DdeServer();
    if (server) {
        server->HoldTopic(startup::MainTopic);
        server->HoldTopic(startup::ActivationTopic);
        server->HoldTopic(startup::AccountTopic);
    }

    FTray = std::make_unique<THideForm>(FTrayAvailable);
    FMainForm = std::make_unique<TGuiMainForm>(std::move(AOptions));
    TGuiMainForm *mainForm = FMainForm.get();
    FTray->SetMainForm({mainForm, [mainForm] { mainForm->FormSizeRestore(); }, [mainForm] { mainForm->PrepareExit(); },
                        AskEditorsBeforeExit});
    THideForm *tray = FTray.get();
    FMainForm->SetOnExitApp([tray] { tray->Close(); });
    FTray->SetOnCreateNote([mainForm] { mainForm->NewNoteCommand(); });
    SetApplicationMainForm(FMainForm.get());

    if (server) {
        TGuiMainForm *form = FMainForm.get();
        server->SetOnExecuteMacro(startup::ActivationTopic, [form](const QStringList &ALines) {
            if (!ALines.isEmpty())
                form->SetActivationToken(ALines.front());
        });
        server->SetOnExecuteMacro(startup::AccountTopic,
                                  [form](const QStringList &ALines) { form->AccountSignInResult(ALines); });
        server->SetOnExecuteMacro(startup::MainTopic, [form](const QStringList &ALines) {
            // One empty line stands for a start without words.
            if (ALines.size() == 1 && ALines.front().isEmpty())
                form->SorvanelExecuteMacro({});
            else
                form->SorvanelExecuteMacro(ALines);
        });
    }
}

TFirstInstance::~TFirstInstance()
{
    if (TDdeServer *server = FGuard.DdeServer()) {
        server->SetOnExecuteMacro(startup::MainTopic, {});
        server->SetOnExecuteMacro(startup::ActivationTopic, {});
        server->SetOnExecuteMacro(startup::AccountTopic, {});
    }
    SetApplicationMainForm(nullptr);
    // The main window goes before the tray controller, as its accounts and workers
    // must end before anything they report to.
    FMainForm.reset();
    FTray.reset();
}

void TFirstInstance::ShowAtStart()
{
    if (!FStartInTray)
        FMainForm->show();
    else if (!FTrayAvailable)
        FMainForm->showMinimized();
    // The browser started the program with a sign-in result: a program that was not
    // running has no sign-in of its own waiting for it.
    if (FSignInResultGiven)
        QTimer::singleShot(0, FMainForm.get(),
                           [] { MessageDlgCenter(FirstStartSignInText(), TMsgDlgType::mtWarning, mbOK, nullptr); });
}
