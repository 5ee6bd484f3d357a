// Adding an account end to end: this process plays the first instance with the real
// windows and hand-over server, the sign-in page is the fake service's, and the real
// program binary plays the later start that the browser makes with the sign-in result.
#include "app/AccountSetupForm.h"
#include "app/FirstInstance.h"
#include "app/GuiMainForm.h"
#include "app/NotebookTree.h"
#include "app/StartUp.h"
#include "evernote/JsonFile.h"
#include "foundation/CustomScheme.h"
#include "foundation/IniFile.h"
#include "foundation/MutexCheck.h"
#include "foundation/WinCrypt.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/LaterStart.h"
#include "support/MessageBoxCloser.h"

#include <FakeEvernote.h>
#include <FakeSampleData.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ProcessEventsUntil;

// Takes the place of the desktop's web browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

namespace {

// Presses the default button of the next message box that comes up.
void AcceptNextMessageBox()
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->deleteLater();
        poll->stop();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
}

} // namespace

class AccountsEndToEndTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        ASSERT_TRUE(FRuntime.isValid());
        SetEnv("XDG_DATA_HOME", QFile::encodeName(PathOf("data")));
        SetEnv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        FPref = PrefDir();
        FAccounts = FillSampleData(FFake);
        for (const TSampleAccount &a : FAccounts)
            FFake.AddSignInUser(a.UserId, a.Token);
        ASSERT_TRUE(FFake.Start());
        TIniFile(FPref + "/Sorvanel.ini")
            .WriteString("System", "OAuthPageUrl", QString::fromStdString(FFake.OAuthPageUrl()));
        QDesktopServices::setUrlHandler("http", &FBrowser, "Open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("http");
        FInstance.reset();
        FGuard.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    void StartFirstInstance(const QStringList &AArguments = {})
    {
        FGuard = std::make_unique<TMutexCheck>(startup::MutexName);
        ASSERT_FALSE(FGuard->AlreadyExists());
        TMainFormOptions options;
        options.Arguments = AArguments;
        options.TrayAvailable = false;
        options.ProgramDir = QStringLiteral(SORVANEL_TEST_DATA "/../../resources");
        options.WorkerStopBound = 2000ms;
        FInstance = std::make_unique<TFirstInstance>(*FGuard, options);
        FInstance->ShowAtStart();
    }

    // A later start of the real program; true when it ended well.
    static bool RunLaterStart(const QStringList &AArgs)
    {
        return testsupport::RunLaterStart(QStringLiteral(SORVANEL_PROGRAM), AArgs, testsupport::OffscreenEnvironment());
    }

    // What the browser does on the sign-in page: the user picks a name, the page answers
    // with a redirect to the program's URL protocol.
    static std::string SignInRedirect(const QUrl &APage, const std::string &AUser)
    {
        httplib::Client client(APage.host().toStdString(), APage.port());
        const auto page = client.Get(APage.path().toStdString());
        if (!page || page->status != 200 || page->body.find("?user=" + AUser) == std::string::npos)
            return {};
        const auto answer = client.Get(APage.path().toStdString() + "?user=" + AUser);
        if (!answer || answer->status != 302)
            return {};
        return answer->get_header_value("Location");
    }

    TGuiMainForm &Form() const { return FInstance->MainForm(); }

    bool TreeShows(const QString &AUsername) const
    {
        if (Form().NotebookTreeView()->IsBuilding())
            return false;
        QTreeWidget *tree = Form().NotebookTreeView();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == AUsername)
                return true;
        return false;
    }

    QTemporaryDir FRuntime;
    QString FPref;
    TFakeEvernote FFake;
    std::vector<TSampleAccount> FAccounts;
    TUrlCatcher FBrowser;
    std::unique_ptr<TMutexCheck> FGuard;
    std::unique_ptr<TFirstInstance> FInstance;
};

TEST_F(AccountsEndToEndTest, NewcomerAddsAnAccountThroughTheSignInPage)
{
    StartFirstInstance();
    ASSERT_TRUE(Form().EvernoteList().empty());
    const TSampleAccount &ada = FAccounts.at(0);

    bool dialogSeen = false;
    std::string redirect;
    QString rowCaption;
    bool registered = false;
    QStringList questions;
    QList<bool> plainTexts;
    QTimer::singleShot(0, [&] {
        TAccountSetupForm *dialog = TAccountSetupForm::Current();
        if (!dialog)
            return;
        dialogSeen = dialog->isVisible();
        auto *add = dialog->findChild<QToolButton *>("AddButton");
        AcceptNextMessageBox();
        add->click();
        if (!ProcessEventsUntil([&] { return !FBrowser.Urls.isEmpty(); }, 10000)) {
            dialog->reject();
            return;
        }
        registered = TTavroCustomScheme("DralmoxenSorvanel", {}).RegExists();
        redirect = SignInRedirect(FBrowser.Urls.front(), ada.Username);
        // The user says Yes to the account that the service names.
        testsupport::TBoxCloser yes(QMessageBox::Yes);
        if (!redirect.empty() && RunLaterStart({QString::fromStdString(redirect)}))
            ProcessEventsUntil([&] { return dialog->Accounts().size() == 1 && !dialog->Checking(); }, 20000);
        questions = yes.Texts;
        plainTexts = yes.PlainTexts;
        rowCaption = dialog->RowCaption(0);
        dialog->findChild<QPushButton *>("CloseButton")->click();
    });
    Form().AccountsCommand();

    EXPECT_TRUE(dialogSeen);
    ASSERT_EQ(FBrowser.Urls.size(), 1);
    EXPECT_EQ(FBrowser.Urls.front().toString(), QString::fromStdString(FFake.OAuthPageUrl()));
    EXPECT_TRUE(registered);
    EXPECT_EQ(redirect.rfind("dralmoxensorvanel://", 0), 0u) << redirect;
    EXPECT_EQ(questions, QStringList({QStringLiteral("Add the account of %1 (%2/%3)?")
                                          .arg(QString::fromStdString(ada.Username), QString::fromStdString(ada.Shard))
                                          .arg(ada.UserId)}));
    EXPECT_EQ(plainTexts, QList<bool>({true}));
    EXPECT_EQ(rowCaption, QString::fromStdString(ada.Username));

    TEvernoteAccountList stored;
    ASSERT_EQ(LoadJsonRecord(FPref + "/accounts.json", stored).Status, TJsonFileStatus::Loaded);
    ASSERT_EQ(stored.accounts.size(), 1);
    QString token;
    ASSERT_TRUE(DecryptToken(stored.accounts[0].token, token));
    EXPECT_EQ(token.toStdString(), ada.Token);

    // The main window has taken the new account in and shows it in the tree.
    ASSERT_TRUE(ProcessEventsUntil([&] { return TreeShows(QString::fromStdString(ada.Username)); }, 20000));
    EXPECT_EQ(Form().EvernoteList().size(), 1u);

    // The command keeps the tree's expanded nodes across the rebuild that follows a save.
    QTreeWidgetItem *root = Form().NotebookTreeView()->topLevelItem(0);
    ASSERT_TRUE(root->isExpanded());
    root->setExpanded(false);
    QTimer::singleShot(0, [] {
        if (TAccountSetupForm *dialog = TAccountSetupForm::Current()) {
            dialog->SaveAccountList();
            dialog->reject();
        }
    });
    Form().AccountsCommand();
    ASSERT_TRUE(ProcessEventsUntil([&] { return TreeShows(QString::fromStdString(ada.Username)); }, 20000));
    EXPECT_FALSE(Form().NotebookTreeView()->topLevelItem(0)->isExpanded());
}

TEST_F(AccountsEndToEndTest, ResultArrivingWhileTheDialogIsClosedOpensItAndIsAdded)
{
    StartFirstInstance();
    const TSampleAccount &ben = FAccounts.at(1);
    const std::string redirect =
        SignInRedirect(QUrl(QString::fromStdString(FFake.OAuthPageUrl())), ben.Username);
    ASSERT_FALSE(redirect.empty());

    // The user starts the sign-in and closes the dialog before the browser answers.
    QTimer::singleShot(0, [&] {
        TAccountSetupForm *dialog = TAccountSetupForm::Current();
        if (!dialog)
            return;
        AcceptNextMessageBox();
        dialog->findChild<QToolButton *>("AddButton")->click();
        ProcessEventsUntil([&] { return !FBrowser.Urls.isEmpty(); }, 10000);
        dialog->reject();
    });
    Form().AccountsCommand();
    ASSERT_EQ(FBrowser.Urls.size(), 1);

    // Closes the dialog that the result opens, once its row is there.
    bool closedWithRow = false;
    auto *poll = new QTimer(&Form());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [&closedWithRow, poll] {
        TAccountSetupForm *dialog = TAccountSetupForm::Current();
        if (!dialog || dialog->Accounts().size() != 1 || dialog->Checking())
            return;
        poll->stop();
        closedWithRow = dialog->RowCaption(0) == "ben";
        dialog->reject();
    });
    poll->start();

    testsupport::TBoxCloser yes(QMessageBox::Yes);
    ASSERT_TRUE(RunLaterStart({QString::fromStdString(redirect)}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return TreeShows("ben"); }, 30000));
    EXPECT_TRUE(closedWithRow);
    EXPECT_EQ(yes.Texts.size(), 1);
    EXPECT_EQ(TAccountSetupForm::Current(), nullptr);
    EXPECT_EQ(Form().EvernoteList().size(), 1u);
}

// A web page can start the program's URL protocol with a result of its own making: with
// no sign-in started, it opens no dialog and stores nothing, the user is told.
TEST_F(AccountsEndToEndTest, ResultWithoutAStartedSignInIsRefused)
{
    StartFirstInstance();
    const TSampleAccount &ben = FAccounts.at(1);
    const std::string redirect =
        SignInRedirect(QUrl(QString::fromStdString(FFake.OAuthPageUrl())), ben.Username);
    ASSERT_FALSE(redirect.empty());

    testsupport::TBoxCloser boxes;
    bool dialogOpened = false;
    auto *poll = new QTimer(&Form());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [&dialogOpened] {
        if (TAccountSetupForm *dialog = TAccountSetupForm::Current()) {
            dialogOpened = true;
            dialog->reject();
        }
    });
    poll->start();
    ASSERT_TRUE(RunLaterStart({QString::fromStdString(redirect)}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Texts.isEmpty(); }, 20000)) << "no message";
    poll->stop();
    EXPECT_FALSE(dialogOpened);
    EXPECT_TRUE(boxes.Texts.front().contains(QString::fromStdString(ben.Shard) + "/" + QString::number(ben.UserId)))
        << boxes.Texts.front().toStdString();
    EXPECT_FALSE(boxes.Texts.front().contains(QString::fromStdString(ben.Token)));
    EXPECT_FALSE(QFileInfo::exists(FPref + "/accounts.json"));
    EXPECT_TRUE(Form().EvernoteList().empty());
}

// The browser starts the program with a result while none runs: no sign-in of the user's
// can be waiting for it, so that start stores nothing and says why.
TEST_F(AccountsEndToEndTest, FirstStartGivenAResultStoresNothingAndSaysWhy)
{
    const TSampleAccount &ben = FAccounts.at(1);
    testsupport::TBoxCloser boxes;
    StartFirstInstance({QString::fromStdString(FFake.SignInResult(ben.UserId, ben.Token))});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Texts.isEmpty(); }, 20000)) << "no message";
    EXPECT_TRUE(boxes.Texts.front().contains("nothing was stored. Start Sorvanel first, then sign in"))
        << boxes.Texts.front().toStdString();
    EXPECT_FALSE(boxes.Texts.front().contains(QString::fromStdString(ben.Token)));
    EXPECT_EQ(TAccountSetupForm::Current(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(FPref + "/accounts.json"));
    EXPECT_TRUE(Form().EvernoteList().empty());
}

TEST_F(AccountsEndToEndTest, AccountsCommandReloadsOnlyAfterTheRunningBuild)
{
    const TSampleAccount &ada = FAccounts.at(0);
    const TSampleAccount &ben = FAccounts.at(1);
    TEvernoteAccountList list;
    TEvernoteAccount entry;
    entry.token = QString::fromStdString(ada.Token); // stored in plain text: still signs in
    entry.shard = QString::fromStdString(ada.Shard);
    entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(ada.Shard));
    entry.userid = ada.UserId;
    entry.expiry = QDateTime::currentDateTime().addDays(1);
    list.accounts.append(entry);
    ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
    // The tree's first sign-in hangs for a while, so the build runs while the dialog does.
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 6000, 1));
    StartFirstInstance();
    ASSERT_TRUE(Form().NotebookTreeView()->IsBuilding());
    // The build's sign-in has taken the slow answer before the dialog's own check starts.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FFake.CallCount() > 0; }, 10000));

    const QString result = QString::fromStdString(FFake.SignInResult(ben.UserId, ben.Token));
    QStringList captions;
    QTimer::singleShot(0, [&] {
        TAccountSetupForm *dialog = TAccountSetupForm::Current();
        if (!dialog)
            return;
        dialog->Host().PendingSignIn->Start();
        testsupport::TBoxCloser yes(QMessageBox::Yes);
        dialog->SorvanelAccountExecuteMacro({result});
        ProcessEventsUntil([&] { return !dialog->TakingResults() && !dialog->Checking(); }, 10000);
        for (int row = 0; row < dialog->Accounts().size(); ++row)
            captions << dialog->RowCaption(row);
        dialog->reject();
    });
    Form().AccountsCommand();
    EXPECT_EQ(captions, QStringList({"ada", "ben"}));
    // The running build keeps its accounts until it ends; then the list is reloaded.
    EXPECT_TRUE(Form().NotebookTreeView()->IsBuilding());
    EXPECT_EQ(Form().EvernoteList().size(), 1u);
    EXPECT_TRUE(ProcessEventsUntil([&] { return TreeShows("ada") && TreeShows("ben"); }, 30000));
    EXPECT_EQ(Form().EvernoteList().size(), 2u);
}

#include "AccountsEndToEndTest.moc"
