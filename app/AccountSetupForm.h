#pragma once

#include "AccountIntake.h"
#include "WorkerGroup.h"
#include "evernote/JsonRecords.h"
#include "widgets/WindowHelpers.h"
#include "platform/Clock.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTavroCustomScheme;

// What the account dialog takes from the main window: copies and functions that the
// main window answers on the main thread, so nothing the dialog holds goes away while
// it runs modally.
struct TAccountSetupHost {
    QString AccountsPath;   // "accounts.json"
    QString DataDir;        // where temporary sign-ins keep their caches
    QString OAuthPageUrl;   // the sign-in page; results are checked against its host
    // Opens or copies the sign-in page and registers the URL protocol; may be null.
    std::shared_ptr<TTavroCustomScheme> CustomScheme;
    // The user name of an enabled account that the main window has signed in with exactly
    // this token; empty when there is none.
    std::function<QString(const QString &AToken)> UsernameFromToken;
    std::shared_ptr<platform::IClock> Clock = platform::DefaultClock();
    // The user-name check's sign-in; the real service's when empty.
    accountintake::TSignInName SignIn;
    // Asks the service whom a sign-in result's token belongs to; the real service when empty.
    accountintake::TTokenOwnerCheck TokenOwner;
    // Message boxes; MessageDlgCenter when empty.
    std::function<int(const QString &, TMsgDlgType, TMsgDlgButtons, QWidget *)> Message;
    // The option dialog; ShowAccountOption when empty.
    std::function<bool(TEvernoteAccount &, QWidget *)> EditAccount;
    // Stores a token; EncryptToken when empty. Raises on a failure of the cipher.
    std::function<QString(const QString &)> Encrypt;
    QWidget *CenterOn = nullptr;
    // The sign-in the user started in this run, shared with the main window; without it
    // every result is refused.
    std::shared_ptr<accountintake::TPendingSignIn> PendingSignIn;
    // How long closing waits for a user-name check before it lets the check go.
    std::chrono::milliseconds WorkerStopBound{5000};
};

// "Account Setup": the accounts of "accounts.json", signing in new ones through the
// browser, their options, enabling, disabling, order and removal.
class TAccountSetupForm final : public QDialog {
public:
    explicit TAccountSetupForm(TAccountSetupHost AHost, QWidget *AParent = nullptr);
    ~TAccountSetupForm() override;

    // The dialog that is open, if any (main thread).
    static TAccountSetupForm *Current();

    // True once the dialog has written "accounts.json".
    bool Updated() const { return FUpdated; }
    TAccountSetupHost &Host() { return FHost; }

    void LoadAccountList();
    void SaveAccountList();
    void AccountListUpdate();

    // A sign-in result handed over by a later start; its first line is the result. It is
    // taken after the hand-over has returned, one result at a time: its token is checked
    // with the service and a new account is stored only when the user says so.
    void SorvanelAccountExecuteMacro(const QStringList &AMsg);
    // True while sign-in results wait or one is being checked or asked about.
    bool TakingResults() const;

    // The commands of the buttons and menus.
    void AddAccount(bool ACopyUrl);
    void EditSelected();
    void EraseSelected();
    void SetSelectedDisabled(bool ADisable);
    // Moves a row as a drop of row AFrom on row AOnto (-1: below the last row) does.
    void MoveRow(int AFrom, int AOnto);

    // The rows' records in list order, tokens as stored.
    const QList<TEvernoteAccount> &Accounts() const { return FRecords; }
    int SelectedRow() const;
    void SelectRow(int ARow);
    // The first column of a row; empty while its check runs.
    QString RowCaption(int ARow) const;
    // True while a user-name check has rows left.
    bool Checking() const;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void CreateControls();
    void RebuildView();
    void WriteRow(int ARow);
    void SetCaption(quint64 ARowId, quint64 AGeneration, const QString &AText);
    void ScheduleNextResult();
    void TakeNextResult();
    void TakeCheckedResult(const accountintake::TIntake &AIntake, const accountintake::TTokenOwner &AOwner);
    // Asks where a question is due and stores what the user agrees to.
    void StoreResult(const accountintake::TIntake &AIntake, const accountintake::TTokenOwner &AOwner);
    void FinishResult();
    int Message(const QString &AText, TMsgDlgType AType, TMsgDlgButtons AButtons);
    void ShowPopup(const QPoint &APos);

    TAccountSetupHost FHost;
    bool FUpdated = false;
    QList<TEvernoteAccount> FRecords;
    QList<quint64> FRowIds;
    QList<QString> FCaptions;
    quint64 FNextRowId = 1;
    quint64 FGeneration = 0;
    int FPendingChecks = 0;
    std::shared_ptr<std::atomic<bool>> FCheckCancel;
    QStringList FWaitingResults;
    bool FNextResultPosted = false;
    bool FTakingResult = false;
    TWorkerGroup FWorkers;

    QLabel *AccountListLabel = nullptr;
    QTreeWidget *FListView = nullptr;
    QToolButton *AddButton = nullptr;
    QMenu *AddButtonMenu = nullptr;
    QPushButton *EditButton = nullptr;
    QPushButton *EraseButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QMenu *DisablePopupMenu = nullptr;
};

// The message that refuses a sign-in result for AUser that arrived without a sign-in
// started in this run.
QString SignInNotStartedText(const QString &AUser);

// The message of a first start that was handed a sign-in result: no sign-in can be
// waiting in a program that was not running.
QString FirstStartSignInText();

// Runs the account dialog modally and returns whether it wrote "accounts.json". Sign-in
// results in APending are taken in as soon as the dialog runs. The user-name check is
// stopped before the dialog goes.
bool ShowAccountSetup(const TAccountSetupHost &AHost, QWidget *AParent, const QStringList &APending = {});
