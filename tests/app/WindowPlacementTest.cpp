// Window positions round trip on a real X server with a window manager, where windows
// get a frame (title bar and borders) that the offscreen tests never see.
#include "app/GuiMainForm.h"
#include "app/WindowPlacement.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "app/notes/NoteView.h"
#include "app/notes/NoteWebView.h"
#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr const char *kUnderWm = "SORVANEL_UNDER_WINDOW_MANAGER";
// How long a window manager on a busy machine may take to frame a window.
constexpr int kSettleMsec = 20000;

// A note view with nothing but a cache folder, which names the window's position file.
class TPlainNoteView : public QLabel, public INoteView {
public:
    explicit TPlainNoteView(QString ADir) : FDir(std::move(ADir)) { setText(QStringLiteral("note")); }
    QWidget *Widget() override { return this; }
    QString Guid() const override { return QStringLiteral("guid-w"); }
    QString Title() const override { return QStringLiteral("Placed note"); }
    void SetTitle(const QString &) override {}
    TTavroEvernoteItem *EvernoteItem() const override { return nullptr; }
    qint32 NoteUpdateSequenceNum() const override { return 1; }
    QString NoteContentCacheDir() const override { return FDir; }
    void LoadEvernoteItem(TTavroEvernoteItem *, bool) override {}
    void ReloadNote() override {}
    void FreeEvernoteItem() override {}
    void ReloadBrowser() override {}
    bool GetWebViewScrollPos(qint32 &, qint32 &) override { return false; }
    void SetWebViewScrollPos(qint32, qint32) override {}
    QAction *MenuAction(const QString &) const override { return nullptr; }
    void SetEvernoteResourceDirVisible(bool) override {}

private:
    QString FDir;
};

// Stands for a note item; the note tabs never look inside one.
struct TPlacedNote {
    QString Guid;
};

// A note view as the note tabs make it: empty at first, its note's cache folder named
// once a note is loaded, and a browser view inside as every note view has.
class TLoadingNoteView : public TPlainNoteView {
public:
    explicit TLoadingNoteView(QString ACacheRoot) : TPlainNoteView(QString()), FRoot(std::move(ACacheRoot))
    {
        MakeNoteWebView(this, TPageStorage::None, FRoot, OnlyThisPage(QString()))->setGeometry(0, 20, 200, 150);
    }
    QString Guid() const override { return FGuid; }
    TTavroEvernoteItem *EvernoteItem() const override { return FItem; }
    QString NoteContentCacheDir() const override { return FGuid.isEmpty() ? QString() : FRoot + '/' + FGuid; }
    void LoadEvernoteItem(TTavroEvernoteItem *AItem, bool) override
    {
        FItem = AItem;
        FGuid = reinterpret_cast<const TPlacedNote *>(AItem)->Guid;
    }

private:
    QString FRoot;
    TTavroEvernoteItem *FItem = nullptr;
    QString FGuid;
};

} // namespace

TEST(WindowPlacementTest, PositionsRoundTripUnderAWindowManager)
{
    if (qEnvironmentVariableIsSet(kUnderWm))
        GTEST_SKIP() << "already under a window manager";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "xvfb-run or openbox not installed";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kUnderWm), QStringLiteral("1"));
    // Under the sanitizers the window on a real X display leaves two blocks of 56 bytes
    // that Mesa's software GL driver (swrast_dri.so) allocates. Mesa unloads the driver
    // with dlclose when the display closes, before LeakSanitizer scans at exit, so the
    // blocks' allocation frames lie in no loaded library: they cannot be symbolised, and a
    // suppression, which matches library or function names, cannot name them. Leaks are
    // checked by the offscreen tests; these check placement only.
    if (env.contains(QStringLiteral("LSAN_OPTIONS")))
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   env.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=WindowPlacementWmTest.*")});
    ASSERT_TRUE(run.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(run.readAll());
    // Every test of the window manager's ran and passed, however many there are.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("[  FAILED  ]"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("[  SKIPPED ]"))) << out.toStdString();
    const QString passed = QStringLiteral("[  PASSED  ] ");
    const qsizetype at = out.indexOf(passed);
    EXPECT_GT(at < 0 ? 0 : out.mid(at + passed.size()).section(u' ', 0, 0).toInt(), 0) << out.toStdString();
}

class WindowPlacementWmTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kUnderWm))
            GTEST_SKIP() << "runs under a window manager only";
        ConfigFolderTest::SetUp();
        FPref = PrefDir();
        FWm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(FWm.waitForStarted());
        // The window manager is there once a window gets a frame.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] {
                QWidget probe;
                probe.resize(100, 100);
                probe.show();
                return testsupport::ProcessEventsUntil([&] { return FrameKnown(&probe); }, 500);
            },
            10000));
    }
    void TearDown() override
    {
        if (!qEnvironmentVariableIsSet(kUnderWm))
            return;
        FWm.terminate();
        FWm.waitForFinished(5000);
        ConfigFolderTest::TearDown();
    }

    std::unique_ptr<TGuiMainForm> MakeForm()
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("/NA")};
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        return std::make_unique<TGuiMainForm>(options);
    }

    // Shown, framed, and any pending placement done.
    static bool Settled(QWidget *AWindow)
    {
        return FrameKnown(AWindow)
            && AWindow->findChildren<QObject *>(QStringLiteral("FramePlacement"), Qt::FindDirectChildrenOnly).isEmpty();
    }

    static void Shot(const QString &AName)
    {
        const QString dir = qEnvironmentVariable("SORVANEL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + AName);
    }

    QString FPref;
    QProcess FWm;
};

TEST_F(WindowPlacementWmTest, WithoutASavedPositionTheWindowManagerPlacesTheWindow)
{
    auto form = MakeForm();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form.get()); }, kSettleMsec));
    // The whole frame, title bar included, lies on the screen.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(form->frameGeometry()))
        << form->frameGeometry().x() << "," << form->frameGeometry().y();
    EXPECT_LT(form->frameGeometry().top(), form->geometry().top()) << "no title bar";
}

// A window placed twice before the window manager has framed it takes the later
// placement only: the earlier one's wait (here: maximise again once framed) gives way.
// (Where the later placement puts the window, the tests below show.)
TEST_F(WindowPlacementWmTest, ALaterPlacementBeforeTheFrameReplacesTheEarlierOne)
{
    TIniFile maximised(PathOf("maximised.ini"));
    ASSERT_TRUE(maximised.WriteInteger("Pos", "State", 2));
    const QPoint place(520, 330);
    TIniFile normal(PathOf("normal.ini"));
    for (const auto &[key, value] : {std::pair{"State", 0}, {"Left", place.x()}, {"Top", place.y()}, {"Width", 400},
                                     {"Height", 300}})
        ASSERT_TRUE(normal.WriteInteger("Pos", key, value));
    // Both placements come before the window is shown, so both wait for the frame.
    QWidget window;
    window.resize(400, 300);
    LoadWindowBounds(maximised, "Pos", &window);
    LoadWindowBounds(normal, "Pos", &window);
    window.show();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(&window); }, kSettleMsec));
    // Nothing maximises it afterwards.
    testsupport::ProcessEventsFor(300);
    EXPECT_EQ(int(window.windowState()), int(Qt::WindowNoState)) << "the earlier placement maximised it";
}

TEST_F(WindowPlacementWmTest, AWindowLargerThanTheScreenShrinksToItsFreeArea)
{
    // As the first window at QT_SCALE_FACTOR=2 on this 1600 x 1000 screen: larger than it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto form = MakeForm();
        form->resize(2000, 1300);
        form->show();
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return Settled(form.get()) && area.contains(form->frameGeometry()); }, kSettleMsec))
            << form->frameGeometry().width() << "x" << form->frameGeometry().height();
        Shot(QStringLiteral("main-window-fitted.png"));
        form->PrepareExit();
        form->close();
    }

    // A desktop too busy to frame the window for a long while (here: the window manager
    // stopped for 11 s): fitted all the same once the frame comes.
    // (The first window's saved bounds would fit the second one: gone.)
    QFile::remove(FPref + "/Sorvanel.ini");
    struct TResume {
        pid_t Wm;
        ~TResume() { ::kill(Wm, SIGCONT); }
    } const resume{pid_t(FWm.processId())};
    const pid_t wm = resume.Wm;
    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    auto form = MakeForm();
    form->resize(2000, 1300);
    form->show();
    testsupport::ProcessEventsFor(11000);
    EXPECT_FALSE(FrameKnown(form.get()));
    ASSERT_EQ(::kill(wm, SIGCONT), 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return Settled(form.get()) && area.contains(form->frameGeometry()); }, kSettleMsec))
        << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    form->PrepareExit();
    form->close();
}

TEST_F(WindowPlacementWmTest, MainWindowComesBackAtTheSamePlaceAfterThreeRestarts)
{
    const QPoint place(130, 90);
    {
        auto form = MakeForm();
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form.get()); }, kSettleMsec));
        form->move(place);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->frameGeometry().topLeft() == place; }, 5000));
        form->PrepareExit();
        form->close();
    }
    const QString section = DesktopSizeSection(QStringLiteral("Pos"));
    TIniFile ini(FPref + "/Sorvanel.ini");
    EXPECT_EQ(QPoint(ini.ReadInteger(section, "Left", -1), ini.ReadInteger(section, "Top", -1)), place);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        auto form = MakeForm();
        form->show();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form.get()); }, kSettleMsec));
        testsupport::ProcessEventsFor(200);
        EXPECT_EQ(form->frameGeometry().topLeft(), place);
        EXPECT_EQ(form->size(), QSize(900, 600));
        Shot(QStringLiteral("main-window-start-%1.png").arg(start));
        form->PrepareExit();
        form->close();
    }
}

TEST_F(WindowPlacementWmTest, NoteWindowComesBackAtTheSamePlaceWhenReopenedThreeTimes)
{
    const QString dir = PathOf("content/guid-w");
    const QPoint place(420, 260);
    const auto open = [&] {
        auto *form = new TNoteForm;
        form->SetNoteFrame(new TPlainNoteView(dir));
        form->PosIniLoad();
        form->show();
        return form;
    };
    {
        TNoteForm *form = open();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form); }, kSettleMsec));
        // Without a saved position the window manager placed it, title bar on the screen.
        EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(form->frameGeometry()))
            << form->frameGeometry().x() << "," << form->frameGeometry().y();
        // The window manager may still be busy mapping the window: ask until it takes the
        // size, then the place.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] {
                if (form->size() != QSize(500, 350))
                    form->resize(500, 350);
                return form->size() == QSize(500, 350);
            },
            10000))
            << form->width() << "x" << form->height();
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] {
                if (form->frameGeometry().topLeft() != place)
                    form->move(place);
                return form->frameGeometry().topLeft() == place;
            },
            10000))
            << form->frameGeometry().x() << "," << form->frameGeometry().y();
        form->close();
    }
    {
        TIniFile ini(dir + "/WindowPos.ini");
        const QString section = DesktopSizeSection(QStringLiteral("Pos"));
        EXPECT_EQ(QSize(ini.ReadInteger(section, "Width", -1), ini.ReadInteger(section, "Height", -1)), QSize(500, 350));
    }
    for (int reopen = 1; reopen <= 3; ++reopen) {
        SCOPED_TRACE(reopen);
        TNoteForm *form = open();
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form); }, kSettleMsec));
        testsupport::ProcessEventsFor(200);
        EXPECT_EQ(form->frameGeometry().topLeft(), place);
        EXPECT_EQ(form->size(), QSize(500, 350));
        Shot(QStringLiteral("note-window-open-%1.png").arg(reopen));
        form->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WindowPlacementWmTest, NoteWindowClosedMaximisedReopensMaximised)
{
    TNotePageControl pages;
    TNoteTabs tabs(&pages);
    tabs.Hooks.CreateFrame = [&] { return new TLoadingNoteView(PathOf("content")); };
    tabs.Hooks.ItemGuid = [](const TTavroEvernoteItem *AItem) {
        return reinterpret_cast<const TPlacedNote *>(AItem)->Guid;
    };
    tabs.AddTabsheet(nullptr);
    TPlacedNote note{QStringLiteral("guid-m")};
    auto *item = reinterpret_cast<TTavroEvernoteItem *>(&note);
    // A new window for the note, or the note's tab moved into one (a click on the result
    // list shows the note in the tab first, a double-click then asks for a window).
    const auto open = [&](bool AFromTab) {
        if (AFromTab)
            tabs.OpenNoteByNoteItem(item, false, false);
        INoteView *view = tabs.OpenNoteByNoteItem(item, false, true);
        return view ? tabs.NoteFormOf(view) : nullptr;
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Maximised as the window manager shows it: the frame spans the screen's free width
    // (its borders may still be counted for a moment).
    const auto maximised = [&](TNoteForm *AForm) {
        return (AForm->windowState() & Qt::WindowMaximized) && AForm->frameGeometry().width() >= area.width();
    };
    {
        TNoteForm *form = open(false);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form); }, kSettleMsec));
        // The window may still be busy with its browser view: ask until it is maximised.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] {
                if (!(form->windowState() & Qt::WindowMaximized))
                    form->showMaximized();
                return maximised(form);
            },
            10000))
            << form->frameGeometry().width() << "x" << form->frameGeometry().height();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    {
        TIniFile ini(PathOf("content/guid-m/WindowPos.ini"));
        EXPECT_EQ(ini.ReadInteger(DesktopSizeSection(QStringLiteral("Pos")), "State", -1), 2);
    }
    for (const bool fromTab : {false, true}) {
        SCOPED_TRACE(fromTab ? "from a tab" : "new window");
        TNoteForm *form = open(fromTab);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Settled(form); }, kSettleMsec));
        // Give a late maximise time to show; a window left normal stays so.
        testsupport::ProcessEventsUntil([&] { return maximised(form); }, 3000);
        EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
        EXPECT_GE(form->frameGeometry().width(), area.width())
            << form->frameGeometry().width() << "x" << form->frameGeometry().height();
        Shot(QStringLiteral("note-window-maximised-%1.png").arg(fromTab ? "tab" : "new"));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    tabs.CloseAllFrame();
}
