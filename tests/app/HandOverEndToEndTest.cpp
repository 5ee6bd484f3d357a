// The program's start-up end to end: this process plays the first instance with the
// real windows and hand-over server, the real program binary plays a later start, and
// the accounts are the sandbox's on the fake service.
#include "app/FirstInstance.h"
#include "app/GuiMainForm.h"
#include "app/HideForm.h"
#include "app/StartUp.h"
#include "app/NotebookTree.h"
#include "app/SearchController.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "app/notes/NoteView.h"
#include "evernote/EvernoteItem.h"
#include "evernote/JsonFile.h"
#include "foundation/IniFile.h"
#include "foundation/MutexCheck.h"
#include "widgets/WindowHelpers.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/LaterStart.h"

#include <FakeEvernote.h>
#include <FakeSampleData.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ProcessEventsUntil;

// Every test has its own configuration and runtime folders, so its instance lock and
// hand-over socket meet neither a running Sorvanel nor a test running beside it.
class HandOverEndToEndTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        ASSERT_TRUE(FRuntime.isValid());
        SetEnv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        UnsetEnv("XDG_ACTIVATION_TOKEN");
        UnsetEnv("DESKTOP_STARTUP_ID");
        FPref = PrefDir();
    }
    void TearDown() override
    {
        FInstance.reset();
        FGuard.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    // The sandbox's two accounts in "accounts.json", as the demo writes them.
    void WriteSandboxAccounts()
    {
        FAccounts = FillSampleData(FFake);
        ASSERT_TRUE(FFake.Start());
        TEvernoteAccountList list;
        for (const TSampleAccount &a : FAccounts) {
            TEvernoteAccount entry;
            entry.token = QString::fromStdString(a.Token);
            entry.shard = QString::fromStdString(a.Shard);
            entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl(a.Shard));
            entry.userid = a.UserId;
            entry.expiry = QDateTime::currentDateTime().addDays(1);
            list.accounts.append(entry);
        }
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
    }

    // The first start: the instance lock with the program's own name, the tray
    // controller and the main window, shown as the program shows them.
    void StartFirstInstance(const QStringList &AArgs, bool ATrayAvailable)
    {
        FGuard = std::make_unique<TMutexCheck>(startup::MutexName);
        ASSERT_FALSE(FGuard->AlreadyExists());
        ASSERT_NE(FGuard->DdeServer(), nullptr);
        TMainFormOptions options;
        options.Arguments = AArgs;
        options.TrayAvailable = ATrayAvailable;
        options.ProgramDir = QStringLiteral(SORVANEL_TEST_DATA "/../../resources");
        options.WorkerStopBound = 2000ms;
        FInstance = std::make_unique<TFirstInstance>(*FGuard, options);
        FInstance->ShowAtStart();
    }

    // A later start of the real program with these arguments; true when it ended well.
    bool RunLaterStart(const QStringList &AArgs, const QString &AActivationToken = {}, bool AWithoutDisplay = false)
    {
        QProcessEnvironment env = testsupport::OffscreenEnvironment();
        if (AWithoutDisplay) {
            // A shell without any display: a window-system object would abort the start.
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        if (!AActivationToken.isEmpty())
            env.insert("DESKTOP_STARTUP_ID", AActivationToken);
        return testsupport::RunLaterStart(QStringLiteral(SORVANEL_PROGRAM), AArgs, env);
    }

    TGuiMainForm &Form() const { return FInstance->MainForm(); }

    QStringList ResultTitles() const
    {
        QStringList titles;
        for (const auto &entry : Form().Search().FindResultList())
            titles << (entry->NoteItem() ? entry->NoteItem()->Title() : QString());
        titles.sort();
        return titles;
    }

    QStringList TabGuids() const
    {
        QStringList guids;
        TNotePageControl *tabs = Form().NotePageControl();
        for (int i = 0; i < tabs->count(); ++i)
            if (INoteView *view = Form().NoteFrameByTab(qobject_cast<TNoteTabSheet *>(tabs->widget(i))))
                guids << view->Guid();
        return guids;
    }

    QTemporaryDir FRuntime;
    QString FPref;
    TFakeEvernote FFake;
    std::vector<TSampleAccount> FAccounts;
    std::unique_ptr<TMutexCheck> FGuard;
    std::unique_ptr<TFirstInstance> FInstance;
};

TEST_F(HandOverEndToEndTest, LaterStartWithWordsSearchesAllAccountsAndALinkOpensItsNote)
{
    WriteSandboxAccounts();
    const TSampleAccount &ben = FAccounts.at(1);
    const std::string linked =
        FFake.AddNote(ben.UserId, TFakeEvernote::MakeNote("Handed over", "<p>Opened from a link.</p>"));
    StartFirstInstance({}, false);
    ASSERT_EQ(Form().EvernoteList().size(), 2u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form().NotebookTreeView()->IsBuilding(); }));
    QTreeWidget *tree = Form().NotebookTreeView();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    ASSERT_EQ(tree->topLevelItem(0)->text(0), "All accounts");
    // The user looks at one account when the later start comes.
    tree->setCurrentItem(tree->topLevelItem(1));
    Form().showMinimized();

    ASSERT_TRUE(RunLaterStart({"garden"}, "launcher-token-1"));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return QApplication::overrideCursor() == nullptr && Form().Search().FindResultList().size() == 5;
    })) << ResultTitles().join(", ").toStdString();
    EXPECT_EQ(Form().SearchWordsBox()->text(), "garden");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(ResultTitles(), QStringList({"Sample garden 1", "Sample garden 17", "Sample garden 25",
                                           "Sample garden 33", "Sample garden 9"}));
    // The window comes back, raised with the launcher's token.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Form().isVisible() && !Form().isMinimized(); }, 5000));
    EXPECT_EQ(qgetenv("DESKTOP_STARTUP_ID"), "launcher-token-1");

    // A note link of the second account opens in a tab of its own and searches nothing.
    const QString link = QStringLiteral("evernote:///view/%1/%2/%3/%3/")
                             .arg(ben.UserId)
                             .arg(QString::fromStdString(ben.Shard), QString::fromStdString(linked));
    ASSERT_TRUE(RunLaterStart({link}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return TabGuids().contains(QString::fromStdString(linked)); }))
        << TabGuids().join(", ").toStdString();
    EXPECT_EQ(Form().SearchWordsBox()->text(), "garden");
    EXPECT_EQ(Form().Search().FindResultList().size(), 5u);
    EXPECT_GE(Form().NotePageControl()->count(), 2);
    INoteView *active = Form().ActiveNoteFrame();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Guid(), QString::fromStdString(linked));
    EXPECT_TRUE(ProcessEventsUntil([&] { return active->Title() == "Handed over"; }, 10000))
        << active->Title().toStdString();

    // Words that come with a link search, but their first result does not replace the link's note.
    ASSERT_TRUE(RunLaterStart({"travel", link}));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const QStringList titles = ResultTitles();
        return QApplication::overrideCursor() == nullptr && titles.size() == 5 &&
               titles.filter(QStringLiteral("travel")).size() == 5;
    })) << ResultTitles().join(", ").toStdString();
    EXPECT_EQ(Form().SearchWordsBox()->text(), "travel");
    testsupport::ProcessEventsFor(500);
    INoteView *shown = Form().ActiveNoteFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Guid(), QString::fromStdString(linked));
}

TEST_F(HandOverEndToEndTest, LaterStartWithoutADisplayHandsItsWordsOver)
{
    WriteSandboxAccounts();
    StartFirstInstance({}, false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form().NotebookTreeView()->IsBuilding(); }));
    ASSERT_TRUE(RunLaterStart({"garden"}, {}, true));
    EXPECT_TRUE(ProcessEventsUntil([&] { return Form().SearchWordsBox()->text() == "garden"; }, 10000))
        << Form().SearchWordsBox()->text().toStdString();
}

TEST_F(HandOverEndToEndTest, TraySwitchOfTheFirstStartHidesOrMinimises)
{
    const struct {
        QStringList Args;
        bool Tray;
        bool Visible;
        bool Minimised;
    } cases[] = {
        {{}, true, true, false},
        {{"/T"}, true, false, false},           // in the tray only
        {{"/t"}, false, true, true},            // no tray: still reachable on the task bar
        {{"words", "/t"}, false, true, true},   // the switch may stand anywhere
        {{"/tray"}, true, true, false},         // not the switch
    };
    for (const auto &c : cases) {
        const std::string label = c.Args.join(' ').toStdString() + (c.Tray ? " with tray" : " without tray");
        StartFirstInstance(c.Args, c.Tray);
        QCoreApplication::processEvents();
        EXPECT_EQ(Form().isVisible(), c.Visible) << label;
        EXPECT_EQ(Form().isMinimized(), c.Minimised) << label;
        FInstance.reset();
        FGuard.reset();
    }
}

TEST_F(HandOverEndToEndTest, NoAccountsSwitchAloneSkipsTheAccounts)
{
    WriteSandboxAccounts();
    StartFirstInstance({"/na"}, false);
    EXPECT_TRUE(Form().EvernoteList().empty());
    FInstance.reset();
    FGuard.reset();
    StartFirstInstance({}, false);
    EXPECT_EQ(Form().EvernoteList().size(), 2u);
}

TEST_F(HandOverEndToEndTest, ExitingSavesThePositionThatTheNextStartRestores)
{
    TIniFile ini(FPref + "/Sorvanel.ini");
    const QString section = DesktopSizeSection("Pos");
    StartFirstInstance({}, true);
    // Sizes that fit the offscreen screen (800 wide), which a start would shrink to.
    Form().resize(780, 470);
    Form().findChild<QAction *>("mnExitApp")->trigger();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(ini.ReadInteger(section, "State", -1), 0);
    EXPECT_EQ(ini.ReadInteger(section, "Width", -1), 780);
    EXPECT_EQ(ini.ReadInteger(section, "Height", -1), 470);
    FInstance.reset();
    FGuard.reset();

    // The tray menu's "E&xit" saves as well; the next start shows the saved size.
    StartFirstInstance({}, true);
    EXPECT_EQ(Form().size(), QSize(780, 470));
    Form().resize(790, 530);
    FInstance->Tray().popTrayExitClick();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(ini.ReadInteger(section, "Width", -1), 790);
    EXPECT_EQ(ini.ReadInteger(section, "Height", -1), 530);
    FInstance.reset();
    FGuard.reset();

    // Closed to the tray before, the exit keeps what the close saved.
    StartFirstInstance({}, true);
    Form().resize(785, 560);
    Form().close();
    EXPECT_FALSE(Form().isVisible());
    FInstance->Tray().popTrayExitClick();
    EXPECT_EQ(ini.ReadInteger(section, "Width", -1), 785);
    EXPECT_EQ(ini.ReadInteger(section, "Height", -1), 560);
}
