#include "app/AppStyles.h"
#include "app/GuiMainForm.h"
#include "app/StatusPanel.h"
#include "evernote/Evernote.h"
#include "evernote/JsonFile.h"
#include "foundation/IniFile.h"
#include "foundation/WinCrypt.h"
#include "widgets/WindowHelpers.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <FakeEvernote.h>

using namespace std::chrono_literals;

using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

// Each test gets its own configuration folder, so the preference folder and every
// settings file lie below the temporary folder.
class GuiMainFormTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        FPref = PrefDir();
    }
    void TearDown() override
    {
        ConfigFolderTest::TearDown();
        appstyles::SetAppStyle(appstyles::DefaultStyleName);
    }
    // Starts the fake with one account whose every call answers after 20 s, and stores
    // that account in "accounts.json".
    void SaveSlowAccount(TFakeEvernote &AFake)
    {
        ASSERT_TRUE(AFake.Start());
        const int32_t alice = AFake.AddUser("alice", "s1");
        const std::string token = TFakeEvernote::MakeToken("s1", alice, 0, 4102444800000LL);
        AFake.AddToken(alice, token);
        AFake.SetFault({TFakeFaultKind::Slow, 20000, -1, {}});

        TEvernoteAccountList list;
        TEvernoteAccount a;
        a.token = QString::fromStdString(token);
        a.shard = "s1";
        a.storeUrl = QString::fromStdString(AFake.NoteStoreUrl("s1"));
        a.userid = alice;
        a.expiry = QDateTime::currentDateTime().addDays(1);
        list.accounts.append(a);
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
    }

    std::unique_ptr<TGuiMainForm> MakeForm(QStringList AArgs = {"/NA"},
                                           std::chrono::milliseconds AWorkerStopBound = 300ms)
    {
        TMainFormOptions options;
        options.Arguments = AArgs;
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = AWorkerStopBound;
        return std::make_unique<TGuiMainForm>(options);
    }

    QString FPref;
};

TEST_F(GuiMainFormTest, ConfigMissingKeysReadAsZeroButTinyFileGivesDefaults)
{
    WriteFile("config/Dralmoxen/Sorvanel/config.json", R"({"searchMax":250})");
    auto form = MakeForm();
    EXPECT_EQ(form->Config().searchMax, 250);
    EXPECT_EQ(form->Config().searchLimit, 0);
    EXPECT_EQ(form->Config().searchWordsWaitMSec, 0);
    EXPECT_FALSE(form->Config().useEvernoteResourceCache);
    EXPECT_TRUE(form->Config().EvernoteResourceCachePath.isEmpty());
    // Without accounts.json the settings are not applied: the timer keeps 500 ms.
    EXPECT_EQ(form->FindWaitTimer()->interval(), 500);
    form->ApplyConfig();
    EXPECT_EQ(form->FindWaitTimer()->interval(), 500);

    WriteFile("config/Dralmoxen/Sorvanel/config.json", "{}");
    WriteFile("config/Dralmoxen/Sorvanel/preference.json", R"({"SORTORDER":5})");
    form = MakeForm();
    EXPECT_EQ(form->Config().searchMax, 100);
    EXPECT_EQ(form->Config().searchLimit, 50);
    EXPECT_TRUE(form->Config().openEvernoteWebLink);
    EXPECT_EQ(form->Preference().sortOrder, 5);
    EXPECT_FALSE(form->Preference().sortAsc);
}

TEST_F(GuiMainFormTest, DataCacheFolderAndDefaultContent)
{
    WriteFile("program/contentDefault/none.html", "<html></html>");
    WriteFile("program/contentDefault/theme/dark.css", "body{}");
    TIniFile(FPref + "/Sorvanel.ini").WriteString("System", "CacheDir", PathOf("cache"));
    auto form = MakeForm();
    EXPECT_EQ(form->DataCacheDirectory(false), PathOf("cache"));
    EXPECT_EQ(form->NoneHtmlPath(), PathOf("cache/none.html"));
    EXPECT_TRUE(QFileInfo::exists(PathOf("cache/none.html")));
    EXPECT_TRUE(QFileInfo::exists(PathOf("cache/theme/dark.css")));

    EXPECT_TRUE(form->WriteContentStyle("dark"));
    EXPECT_EQ(ReadFile(PathOf("cache/theme.js")), "const themes = ['dark'];\r\nconst themeIndex = 0;");
    EXPECT_EQ(form->ReadContentStyle(), "dark");
    EXPECT_TRUE(form->WriteContentStyle(""));
    EXPECT_EQ(ReadFile(PathOf("cache/theme.js")), "const themes = ['dark'];\r\nconst themeIndex = -1;");
}

TEST_F(GuiMainFormTest, WithoutContentDefaultTheThemeFolderStillExists)
{
    auto form = MakeForm();
    EXPECT_TRUE(QFileInfo(form->DataCacheDirectory(false) + "/theme").isDir());
}

// Only settings lie in the preference folder: the caches go to the user's cache folder,
// the log to the state folder and the drafts of new notes to the data folder, where
// backups and versioned configurations leave them out and deleting the caches keeps the
// drafts.
TEST_F(GuiMainFormTest, CachesLogAndDraftsLieOutsideThePreferenceFolder)
{
    SetEnv("HOME", QFile::encodeName(PathOf("home")));
    const struct {
        const char *Label;
        QByteArray Cache, State, Data;
        QString CacheDir, LogDir, DraftDir;
    } cases[] = {
        {"XDG folders", QFile::encodeName(PathOf("xdg-cache")), QFile::encodeName(PathOf("xdg-state")),
         QFile::encodeName(PathOf("xdg-data")), PathOf("xdg-cache/Dralmoxen/Sorvanel"),
         PathOf("xdg-state/Dralmoxen/Sorvanel/log"), PathOf("xdg-data/Dralmoxen/Sorvanel/unfinished")},
        {"unset", {}, {}, {}, PathOf("home/.cache/Dralmoxen/Sorvanel"), PathOf("home/.local/state/Dralmoxen/Sorvanel/log"),
         PathOf("home/.local/share/Dralmoxen/Sorvanel/unfinished")},
        {"relative paths are ignored", "rel/cache", "rel/state", "rel/data", PathOf("home/.cache/Dralmoxen/Sorvanel"),
         PathOf("home/.local/state/Dralmoxen/Sorvanel/log"), PathOf("home/.local/share/Dralmoxen/Sorvanel/unfinished")},
    };
    WriteFile("config/Dralmoxen/Sorvanel/config.json", R"({"logLevel":1})");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        SetEnv("XDG_CACHE_HOME", c.Cache);
        SetEnv("XDG_STATE_HOME", c.State);
        SetEnv("XDG_DATA_HOME", c.Data);
        auto form = MakeForm();
        EXPECT_EQ(form->DataCacheDirectory(false), c.CacheDir);
        EXPECT_EQ(form->UnfinishedNoteDir(), c.DraftDir);
        EXPECT_TRUE(QFileInfo(c.CacheDir + "/theme").isDir());
        form.reset(); // writes the log's queued lines
        const QStringList logs = QDir(c.LogDir).entryList({"*.log"}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(ReadFile(c.LogDir + "/" + logs[0]).contains("start process="));
        EXPECT_EQ(QFileInfo(c.LogDir).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    EXPECT_EQ(QDir(FPref).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

    // A cache folder of the user's own still wins; the drafts stay with the user's data.
    TIniFile(FPref + "/Sorvanel.ini").WriteString("System", "CacheDir", PathOf("own"));
    auto form = MakeForm();
    EXPECT_EQ(form->DataCacheDirectory(false), PathOf("own"));
    EXPECT_EQ(form->UnfinishedNoteDir(), PathOf("home/.local/share/Dralmoxen/Sorvanel/unfinished"));
}

// A symbolic link planted in the log folder's place takes no log line to where it points:
// that run writes no log at all and says so once on stderr.
namespace {
QStringList gWarnings;
void KeepWarning(QtMsgType AType, const QMessageLogContext &, const QString &AText)
{
    if (AType == QtWarningMsg)
        gWarnings << AText;
}
} // namespace

TEST_F(GuiMainFormTest, ALinkInTheLogFoldersPlaceGetsNoLog)
{
    SetEnv("XDG_STATE_HOME", QFile::encodeName(PathOf("state")));
    WriteFile("config/Dralmoxen/Sorvanel/config.json", R"({"logLevel":2})");
    ASSERT_TRUE(QDir().mkpath(PathOf("state/Dralmoxen/Sorvanel")));
    ASSERT_TRUE(QDir().mkpath(PathOf("elsewhere")));
    const QString logDir = PathOf("state/Dralmoxen/Sorvanel/log");
    ASSERT_TRUE(QFile::link(PathOf("elsewhere"), logDir));

    gWarnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(KeepWarning);
    auto form = MakeForm();
    EXPECT_EQ(form->Logging(), nullptr);
    form->WriteLogLine("a line");
    form.reset();
    qInstallMessageHandler(before);

    EXPECT_TRUE(QDir(PathOf("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFileInfo(logDir).isSymLink());
    const QStringList told = gWarnings.filter(logDir);
    ASSERT_EQ(told.size(), 1) << gWarnings.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains("no log is written")) << told[0].toStdString();
}

TEST_F(GuiMainFormTest, AccountEntriesSkipDisabledExpiredAndUndated)
{
    const QDateTime now = QDateTime::currentDateTime();
    TEvernoteAccountList list;
    auto entry = [&](qint32 id, bool disable, QDateTime expiry) {
        TEvernoteAccount a;
        a.userid = id;
        a.disable = disable;
        a.expiry = expiry;
        list.accounts.append(a);
    };
    entry(1, false, now.addDays(1));
    entry(2, true, now.addDays(1));
    entry(3, false, now.addSecs(-1));
    entry(4, false, QDateTime());
    entry(5, false, now.addDays(30));
    const auto active = TGuiMainForm::ActiveAccountEntries(list, now);
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(active[0].userid, 1);
    EXPECT_EQ(active[1].userid, 5);
}

TEST_F(GuiMainFormTest, LoadAccountsUsesPlainAndEncryptedTokensAndAppliesConfig)
{
    TEvernoteAccountList list;
    TEvernoteAccount a;
    a.token = EncryptToken("S=s1:U=1:E=1:C=1:P=1:A=x:V=2:H=y");
    a.shard = "s1";
    a.storeUrl = "http://127.0.0.1:9/shard/s1/notestore";
    a.userid = 1;
    a.expiry = QDateTime::currentDateTime().addDays(1);
    a.browserPath = "/usr/bin/firefox";
    list.accounts.append(a);
    a.token = "plain-token";
    a.userid = 2;
    a.browserPath.clear();
    list.accounts.append(a);
    ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
    WriteFile("config/Dralmoxen/Sorvanel/config.json", R"({"searchWordsWaitMSec":250,"logLevel":0})");

    auto form = MakeForm({});
    ASSERT_EQ(form->EvernoteList().size(), 2u);
    // The stored cipher text was decrypted; the plain token was taken as it stands.
    EXPECT_EQ(form->EvernoteList()[0]->Token(), "S=s1:U=1:E=1:C=1:P=1:A=x:V=2:H=y");
    EXPECT_EQ(form->EvernoteList()[1]->Token(), "plain-token");
    EXPECT_EQ(form->EvernoteList()[0]->OptionList(), QStringList({"browserPath=/usr/bin/firefox"}));
    EXPECT_TRUE(form->EvernoteList()[1]->OptionList().isEmpty());
    EXPECT_EQ(form->FindWaitTimer()->interval(), 250);
    EXPECT_EQ(form->EnabledEvernoteAccountCount(), 0); // none signed in yet
    EXPECT_EQ(form->AccountList(), list);
}

TEST_F(GuiMainFormTest, StatusTextClearsOnlyWhenUnchanged)
{
    auto form = MakeForm();
    form->SetStatusSecondLength(20ms);
    form->StatusInfo("A", 3, 0);
    form->StatusInfo("B", 0, 0);
    form->StatusInfo("C", 1, 2);
    ProcessEventsUntil([&] { return form->StatusText(2).isEmpty(); }, 2000);
    ProcessEventsFor(150);
    EXPECT_EQ(form->StatusText(0), "B");
    EXPECT_EQ(form->StatusText(2), "");
}

TEST_F(GuiMainFormTest, StatusPanelsShowMarkUpAsPlainText)
{
    auto form = MakeForm();
    // A note title that, read as mark-up, would read /dev/zero until memory runs out.
    const QString title = QStringLiteral("<img src=\"/dev/zero\"> x");
    for (int panel = 0; panel < 3; ++panel) {
        form->StatusInfo(title, 0, panel);
        EXPECT_EQ(form->StatusText(panel), title);
        const auto *label = form->findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(panel));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST_F(GuiMainFormTest, StatusPanelsKeepTheirPlaceAndALongTextIsCutWithAnEllipsis)
{
    auto form = MakeForm();
    form->resize(800, 500);
    form->show();
    QStatusBar *bar = form->statusBar();
    auto *count = form->findChild<QLabel *>(QStringLiteral("StatusPanel1"));
    auto *progress = form->findChild<QLabel *>(QStringLiteral("StatusPanel2"));
    ASSERT_TRUE(count && progress);
    form->StatusInfo(QStringLiteral("12 / 340"), 0, 1);
    ProcessEventsFor(50);
    const QRect countPlace = count->geometry();
    // Right after the account panel, whatever the window's width.
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->width(), 280);
    EXPECT_GE(countPlace.left(), 280);
    EXPECT_LE(countPlace.left(), 300);
    EXPECT_EQ(countPlace.width(), 110);

    // Neither the window nor its smallest width grows with a message, however long.
    const int smallest = form->minimumSizeHint().width();
    const int smallestSet = form->minimumWidth();
    const QString longText = QStringLiteral("Load \"") + QString(200, QLatin1Char('w')) + QStringLiteral("\"");
    const QString veryLongText = QString(2000, QLatin1Char('m'));
    for (const QString &text : {QStringLiteral("Load \"Plan\""), veryLongText, longText}) {
        SCOPED_TRACE(text.left(20).toStdString());
        form->StatusInfo(text, 0, 2);
        // The window's layout is worked out again whenever the window changes otherwise (a
        // theme, the toolbar): the panel must not bring its text's width into it then.
        form->layout()->invalidate();
        ProcessEventsFor(50);
        EXPECT_EQ(count->geometry(), countPlace);
        EXPECT_EQ(form->width(), 800);
        EXPECT_EQ(form->minimumSizeHint().width(), smallest);
        EXPECT_EQ(form->minimumWidth(), smallestSet);
        // The progress panel ends inside the bar: its text is never cut by the window's edge.
        EXPECT_LE(progress->geometry().right(), bar->width());
        EXPECT_EQ(form->StatusText(2), text);
    }
    auto *shown = qobject_cast<TStatusPanel *>(progress);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->ShownText().endsWith(QChar(0x2026))) << shown->ShownText().toStdString();
    EXPECT_LE(progress->fontMetrics().horizontalAdvance(shown->ShownText()), progress->contentsRect().width());
    // The painted text reaches the panel's end and no further.
    const QImage image = progress->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    int rightmost = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background)
                rightmost = x;
    EXPECT_GT(rightmost, image.width() - 40);
}

TEST_F(GuiMainFormTest, RateLimitTextUsesThousandsSeparators)
{
    const QString sep = QLocale().groupSeparator();
    EXPECT_EQ(TGuiMainForm::RateLimitText(true, "alice", 3600), "alice - Error RateLimitDuration: 3" + sep + "600sec");
    EXPECT_EQ(TGuiMainForm::RateLimitText(false, "alice", -1), "Error RateLimitDuration: -1sec");
}

TEST_F(GuiMainFormTest, WindowPositionPerDesktopSizeAndOldSectionErased)
{
    TIniFile ini(FPref + "/Sorvanel.ini");
    ini.WriteString("Postion", "Left", "1");
    const QString section = DesktopSizeSection("Pos");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto form = MakeForm();
        form->show();
        form->resize(900, 500);
        form->close();
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_FALSE(ini.SectionExists("Postion"));
    EXPECT_EQ(ini.ReadInteger(section, "State", -1), 0);
    EXPECT_EQ(ini.ReadInteger(section, "Width", -1), 900);
    EXPECT_EQ(ini.ReadInteger(section, "Height", -1), 500);
    EXPECT_GT(ini.ReadInteger(section, "NotebookWidth", -1), 0);

    // Bounds saved on a larger screen, or at a smaller scale, shrink to this one.
    ini.WriteInteger(section, "Width", screen.width() * 2);
    ini.WriteInteger(section, "Height", screen.height() * 2);
    {
        auto form = MakeForm();
        form->show();
        // Less the frame of the window, which the offscreen screen draws too.
        EXPECT_LE(form->width(), screen.width());
        EXPECT_LE(form->height(), screen.height());
        EXPECT_GT(form->width(), screen.width() - 20);
        EXPECT_GT(form->height(), screen.height() - 40);
        form->close();
    }

    ini.WriteInteger(section, "Width", 790);
    ini.WriteInteger(section, "Height", 500);
    // Above the tree's least width of 160.
    ini.WriteInteger(section, "NotebookWidth", 175);
    auto form = MakeForm();
    form->show();
    EXPECT_EQ(form->width(), 790);
    ProcessEventsUntil([&] { return form->findChild<QSplitter *>("LeftSplitter")->sizes().value(0) == 175; }, 500);
    EXPECT_EQ(form->findChild<QSplitter *>("LeftSplitter")->sizes().value(0), 175) << form->findChild<QSplitter *>("LeftSplitter")->width();
    // A hidden window saves nothing.
    form->hide();
    ini.WriteInteger(section, "Width", 1);
    form->SaveFormPosition();
    EXPECT_EQ(ini.ReadInteger(section, "Width", -1), 1);
}

TEST_F(GuiMainFormTest, WithoutTrayClosingMinimises)
{
    TMainFormOptions options;
    options.Arguments = {"/NA"};
    options.ProgramDir = PathOf("program");
    options.TrayAvailable = false;
    TGuiMainForm form(options);
    form.show();
    form.close();
    EXPECT_TRUE(form.isVisible());
    form.PrepareExit();
    form.close();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(GuiMainFormTest, HandedOverWordsSelectTheAccountAndSearch)
{
    auto form = MakeForm();
    QTreeWidget *tree = form->NotebookTreeView();
    auto *all = new QTreeWidgetItem(tree, {"All accounts"});
    auto *alice = new QTreeWidgetItem(tree, {"alice"});
    alice->setData(0, TGuiMainForm::AccountUserIdRole, 12);
    int searches = 0;
    QObject::connect(form.get(), &TGuiMainForm::TreeNodeSearchRequested, [&] { ++searches; });
    QStringList opened;
    QObject::connect(form.get(), &TGuiMainForm::OpenNoteRequested,
                     [&](qint32 user, const QString &shard, const QString &guid) {
                         opened << QString("%1/%2/%3").arg(user).arg(shard, guid);
                     });

    struct Case {
        QStringList Msg;
        QString Words;
        QTreeWidgetItem *Node;
        int Searches;
    };
    const Case cases[] = {
        {{}, "", nullptr, 0},                               // only restores the window
        {{"/t"}, "", nullptr, 0},                           // a switch alone searches nothing
        {{"/U=12"}, "", alice, 1},                          // the account of the user id
        {{"/U=12"}, "", alice, 1},                          // already selected: searches again
        {{"/u", "12"}, "12", all, 1},                       // no user id: first node, "12" is a word
        {{"/u=abc", "tag:x", "\t"}, "tag:x", all, 1},       // a bad user id reads as 0
        {{"/t", "todo"}, "todo", all, 1},                   // the word after a switch counts
    };
    for (const Case &c : cases) {
        form->SearchWordsBox()->clear();
        searches = 0;
        form->SorvanelExecuteMacro(c.Msg);
        EXPECT_EQ(form->SearchWordsBox()->text(), c.Words) << c.Msg.join(' ').toStdString();
        EXPECT_EQ(searches, c.Searches) << c.Msg.join(' ').toStdString();
        if (c.Node) {
            EXPECT_EQ(tree->currentItem(), c.Node) << c.Msg.join(' ').toStdString();
        }
        EXPECT_TRUE(form->isVisible());
    }

    form->SearchWordsBox()->clear();
    form->SorvanelExecuteMacro({"evernote:///view/12/s1/0a1b2c3d-0000-0000-0000-000000000001/0a1b2c3d-0000-0000-0000-0000000000ff", "x",
                                "evernote:///view/99999999999/s1/0a1b2c3d-0000-0000-0000-000000000002/0a1b2c3d-0000-0000-0000-0000000000ff"});
    EXPECT_EQ(opened, QStringList({"12/s1/0a1b2c3d-0000-0000-0000-000000000001"}));
    // The over-long user id is no link and becomes a word.
    EXPECT_TRUE(form->SearchWordsBox()->text().startsWith("x evernote:///view/99999999999"));

    // A new-note request neither searches nor changes the box.
    form->SearchWordsBox()->setText("kept");
    searches = 0;
    form->SorvanelExecuteMacro({"/n", "/i", "Title", "word"});
    EXPECT_EQ(form->SearchWordsBox()->text(), "kept");
    EXPECT_EQ(searches, 0);
}

TEST_F(GuiMainFormTest, ScreenshotsInDefaultAndDarkTheme)
{
    auto grab = [&](const QString &style) {
        EXPECT_TRUE(appstyles::SetAppStyle(style));
        auto form = MakeForm();
        form->resize(1114, 613);
        form->show();
        form->StatusInfo("alice - Error RateLimitDuration: 20sec", 0, 0);
        QCoreApplication::processEvents();
        QImage image = form->grab().toImage();
        image.save(PathOf(style + ".png"));
        return image;
    };
    const QImage light = grab("Windows");
    const QImage dark = grab("WINDOWSDARK");
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    EXPECT_EQ(light.size(), dark.size());
    // The tree's background follows the theme: dark under the dark theme.
    const QPoint inTree(60, light.height() / 2);
    EXPECT_GT(qGray(light.pixel(inTree)), 160);
    EXPECT_LT(qGray(dark.pixel(inTree)), 80);
    EXPECT_TRUE(appstyles::IsDarkAppStyle("windowsdark"));
    EXPECT_FALSE(appstyles::SetAppStyle("NoSuchStyle"));
}

TEST_F(GuiMainFormTest, ShutDownEndsWithinItsBoundDuringASlowServiceCall)
{
    TFakeEvernote fake;
    ASSERT_NO_FATAL_FAILURE(SaveSlowAccount(fake));

    auto form = MakeForm({});
    ASSERT_EQ(form->EvernoteList().size(), 1u);
    std::weak_ptr<TTavroEvernote> account = form->EvernoteList()[0];
    std::atomic<bool> inCall{false};
    ASSERT_TRUE(form->AccountWorkers().Start([account = form->EvernoteList()[0], &inCall](std::stop_token) {
        inCall = true;
        account->Authentication(false);
    }));
    ProcessEventsUntil([&] { return inCall.load() && fake.CallCount() == 0; }, 2000);
    QElapsedTimer timer;
    timer.start();
    form.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    // The worker still holds its account; stopping the fake ends its slow answer. The
    // start-up tree build's sign-in then fails and shows its message box, closed here.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    boxCloser.start(20);
    fake.Stop();
    ProcessEventsUntil([&] { return account.expired(); }, 10000);
    EXPECT_TRUE(account.expired());
}

TEST_F(GuiMainFormTest, ShutDownEndsTheServiceCallsInFlight)
{
    TFakeEvernote fake;
    ASSERT_NO_FATAL_FAILURE(SaveSlowAccount(fake));

    // The bound is far longer than the test waits below: the worker must end because its
    // call was ended, not because it was let go.
    auto form = MakeForm({}, 15000ms);
    ASSERT_EQ(form->EvernoteList().size(), 1u);
    std::weak_ptr<TTavroEvernote> account = form->EvernoteList()[0];
    std::atomic<bool> inCall{false};
    std::atomic<bool> signedIn{true};
    ASSERT_TRUE(form->AccountWorkers().Start([account = form->EvernoteList()[0], &inCall, &signedIn](std::stop_token) {
        inCall = true;
        signedIn = account->Authentication(false);
    }));
    ProcessEventsUntil([&] { return inCall.load(); }, 2000);
    QThread::msleep(300); // inside the slow call
    form.reset();
    QCoreApplication::processEvents();
    // Joined, not let go: the worker and its account are gone with the window, while the
    // service still holds the slow answer.
    EXPECT_TRUE(account.expired());
    EXPECT_FALSE(signedIn.load());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a stopped sign-in reported a failure";
    fake.Stop();
}
