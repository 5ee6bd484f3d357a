#include "app/AppStyles.h"
#include "app/GuiMainForm.h"
#include "app/MainMenu.h"
#include "app/SearchController.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NoteFrame.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "app/notes/NoteView.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/JsonFile.h"
#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"
#include "support/Accelerators.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/MessageBoxCloser.h"
#include "support/NamedChild.h"
#include "support/SharedNotebookStandIn.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QTest>

#include <FakeEvernote.h>

using namespace std::chrono_literals;
using namespace mainmenu;
using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

// ---- rules without a window -----------------------------------------------------------

TEST(MainMenuRules, EditRulesFollowTheNote)
{
    const TNoteState none;
    const TNoteState own{true, false, false, false};
    const TNoteState withSource{true, true, false, false};
    const TNoteState trash{true, true, true, false};
    const TNoteState linked{true, true, false, true};
    struct Case {
        TNoteState State;
        bool Note, SourceUrl, NotTrash, OwnNotTrash;
    };
    const Case cases[] = {
        {none, false, false, false, false},
        {own, true, false, true, true},
        {withSource, true, true, true, true},
        {trash, true, true, false, false},
        {linked, true, true, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NoteRuleAllows(TNoteRule::Note, c.State), c.Note);
        EXPECT_EQ(NoteRuleAllows(TNoteRule::SourceUrl, c.State), c.SourceUrl);
        EXPECT_EQ(NoteRuleAllows(TNoteRule::NotTrash, c.State), c.NotTrash);
        EXPECT_EQ(NoteRuleAllows(TNoteRule::OwnNotTrash, c.State), c.OwnNotTrash);
    }
    EXPECT_FALSE(NoteStateOf(nullptr).Holds);
}

TEST(MainMenuRules, SortTabsStylesAndTexts)
{
    EXPECT_EQ(SortOrderOfItem("mnSortCreated"), 1);
    EXPECT_EQ(SortOrderOfItem("mnSortUpdated"), 2);
    EXPECT_EQ(SortOrderOfItem("mnSortTitle"), 5);
    EXPECT_EQ(SortOrderOfItem(""), 2);

    EXPECT_EQ(CycledTabIndex(0, 1, true), -1);
    EXPECT_EQ(CycledTabIndex(0, 0, false), -1);
    EXPECT_EQ(CycledTabIndex(2, 3, true), 0);
    EXPECT_EQ(CycledTabIndex(0, 3, false), 2);
    EXPECT_EQ(CycledTabIndex(1, 3, true), 2);

    EXPECT_EQ(AppThemeMenuNames({"silver", "Windows", "AURIC", "Carbon"}),
              QStringList({"Windows", "AURIC", "Carbon", "silver"}));
    EXPECT_EQ(AppThemeMenuNames({"b", "a"}), QStringList({"a", "b"}));
    EXPECT_EQ(AppThemeMenuNames(appstyles::AppStyleNames()).first(), "Windows");

    // Lines end with LF, the clipboard convention here; no lines leave no text.
    EXPECT_EQ(ResultListText({"g1\ta", "g2\tb"}), "g1\ta\ng2\tb\n");
    EXPECT_EQ(ResultListText({}), "");

    EXPECT_FALSE(StatusNamesTracer("Name:\tsorvanel\nTracerPid:\t0\nUid:\t0\n"));
    EXPECT_TRUE(StatusNamesTracer("Name:\tsorvanel\nTracerPid:\t4711\nUid:\t0\n"));
    EXPECT_FALSE(StatusNamesTracer("Name:\tsorvanel\n"));

    const QStringList about = AboutText(VersionText(" x64", ""), "6.4.2").split('\n');
    ASSERT_EQ(about.size(), 3);
    EXPECT_EQ(about[0], "Sorvanel " + GetExeFileVersion() + " x64");
    EXPECT_EQ(about[1], "Qt 6.4.2");
}

namespace {

// A note view with the menu items it is given, recording which of them ran.
class TMenuTestView : public QWidget, public INoteView {
public:
    explicit TMenuTestView(const QStringList &AItems, std::shared_ptr<TTavroEvernoteItem> AItem = nullptr)
        : Item(std::move(AItem))
    {
        for (const QString &name : AItems) {
            auto *action = new QAction(name, this);
            action->setObjectName(name);
            connect(action, &QAction::triggered, this, [this, name] { Clicked.append(name); });
        }
    }
    QWidget *Widget() override { return this; }
    QString Guid() const override { return Item ? Item->Guid() : QString(); }
    QString Title() const override { return FTitle; }
    void SetTitle(const QString &ATitle) override
    {
        FTitle = ATitle;
        setWindowTitle(ATitle);
    }
    TTavroEvernoteItem *EvernoteItem() const override { return Item.get(); }
    qint32 NoteUpdateSequenceNum() const override { return 0; }
    QString NoteContentCacheDir() const override { return QString(); }
    void LoadEvernoteItem(TTavroEvernoteItem *, bool) override {}
    void ReloadNote() override { ++Reloads; }
    void FreeEvernoteItem() override {}
    void ReloadBrowser() override { ++BrowserReloads; }
    bool GetWebViewScrollPos(qint32 &, qint32 &) override { return false; }
    void SetWebViewScrollPos(qint32, qint32) override {}
    bool NoteBusy() const override { return Busy; }
    QAction *MenuAction(const QString &AName) const override { return findChild<QAction *>(AName); }
    void SetEvernoteResourceDirVisible(bool) override {}

    std::shared_ptr<TTavroEvernoteItem> Item;
    bool Busy = false;
    QStringList Clicked;
    int Reloads = 0;
    int BrowserReloads = 0;

private:
    QString FTitle;
};

const QStringList AllFrameItems = {"popOpenAppLink",   "popOpenWebLink", "popCopyAppLink",       "popCopyWebLink",
                                   "popSourceUrlOpen", "popSourceUrlCopy", "popSetTimeForm", "popUpdateNotebookTag",
                                   "popAttributeForm"};

// One line per menu entry: depth, name, caption and shortcut; "-" for a separator.
void DumpMenu(const QList<QAction *> &AActions, int ADepth, QStringList &ALines)
{
    const QString indent(ADepth * 2, QLatin1Char(' '));
    for (QAction *action : AActions) {
        if (action->isSeparator()) {
            ALines << indent + "-";
            continue;
        }
        if (QMenu *menu = action->menu()) {
            ALines << indent + menu->objectName() + "|" + menu->title();
            DumpMenu(menu->actions(), ADepth + 1, ALines);
            continue;
        }
        ALines << indent + action->objectName() + "|" + action->text() + "|"
                      + action->shortcut().toString(QKeySequence::PortableText);
    }
}

QMenu *OpenedMenu(QMenu *AMenu)
{
    emit AMenu->aboutToShow();
    return AMenu;
}

} // namespace

class MainMenuTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        FPref = PrefDir();
    }
    void TearDown() override
    {
        FForm.reset();
        // Note windows closed with the main window go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FFake.Stop();
        ConfigFolderTest::TearDown();
        appstyles::SetAppStyle(appstyles::DefaultStyleName);
    }

    void MakeForm(QStringList AArgs = {"/NA"})
    {
        TMainFormOptions options;
        options.Arguments = AArgs;
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        FForm = std::make_unique<TGuiMainForm>(options);
        FMenu = FForm->MainMenu();
    }

    // Tabs holding only the given views, the last one active.
    void SetTabs(const QList<TMenuTestView *> &AViews)
    {
        TNotePageControl *tabs = FForm->NotePageControl();
        while (tabs->count() > 0)
            delete tabs->widget(0);
        for (TMenuTestView *view : AViews)
            FForm->AddTabsheet(view);
    }

    // An account that never signs in: the note items need one, the rules make no call.
    TTavroEvernote *OfflineAccount()
    {
        if (!FOffline)
            FOffline = std::make_shared<TTavroEvernote>("S=s1:U=1:E=ffffffffffff:C=3e8:P=1cd:A=t:V=2:H=00",
                                                        "http://127.0.0.1:9/shard/s1/notestore", PathOf("data"));
        return FOffline.get();
    }

    std::shared_ptr<TTavroEvernoteItem> MakeItem(const QString &AGuid, bool ADeleted, bool ALinked = false)
    {
        auto metadata = std::make_shared<evernote::edam::NoteMetadata>();
        metadata->__set_guid(AGuid.toStdString());
        metadata->__set_title("Note " + AGuid.toStdString());
        if (ADeleted)
            metadata->__set_deleted(1700000000000LL);
        std::shared_ptr<ITavroLinkedNotebook> linked;
        if (ALinked)
            linked = std::make_shared<testsupport::TSharedNotebookStandIn>(QString("http://127.0.0.1:9/x"), QString("t"),
                                                                           QString("0a1b2c3d-0000-0000-0000-0000000000ff"));
        return std::make_shared<TTavroEvernoteItem>(OfflineAccount(), metadata, linked);
    }

    // ---- the fake service with alice's notes, loaded from accounts.json ----
    void StartServiceForm(int ANotes = 3)
    {
        FAlice = FFake.AddUser("alice", "s1");
        const std::string token = TFakeEvernote::MakeToken("s1", FAlice, 0, 4102444800000LL);
        FFake.AddToken(FAlice, token);
        FInbox = FFake.AddNotebook(FAlice, "Inbox");
        const char *titles[] = {"beta", "alpha", "gamma", "delta"};
        for (int i = 0; i < ANotes; ++i) {
            auto note = TFakeEvernote::MakeNote(std::string(titles[i]) + " note", "<p>word</p>", FInbox);
            if (i == 0) {
                evernote::edam::NoteAttributes attributes;
                attributes.__set_sourceURL("https://example.org/beta");
                note.__set_attributes(attributes);
            }
            note.__set_created(1000000000000LL + i * 1000000);
            note.__set_updated(1000000000000LL + (ANotes - i) * 1000000);
            FFake.AddNote(FAlice, note);
        }
        ASSERT_TRUE(FFake.Start());
        TEvernoteAccountList list;
        TEvernoteAccount a;
        a.token = QString::fromStdString(token);
        a.shard = "s1";
        a.storeUrl = QString::fromStdString(FFake.NoteStoreUrl("s1"));
        a.userid = FAlice;
        a.expiry = QDateTime::currentDateTime().addDays(1);
        list.accounts.append(a);
        ASSERT_TRUE(SaveJsonRecord(FPref + "/accounts.json", list, TJsonFileKind::Secret));
        MakeForm({});
        FForm->resize(1000, 700);
        ASSERT_TRUE(WaitBuilt());
    }

    bool WaitBuilt()
    {
        return ProcessEventsUntil(
            [this] {
                return !FForm->NotebookTreeView()->IsBuilding() && FForm->NotebookTreeView()->topLevelItemCount() > 0;
            },
            20000);
    }

    // Searches alice's account for "note" and waits for ACount notes.
    bool SearchAll(size_t ACount)
    {
        FForm->SearchWordsBox()->setText("note");
        QTreeWidget *tree = FForm->NotebookTreeView();
        tree->blockSignals(true);
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->blockSignals(false);
        FForm->ExecuteSearch();
        return WaitListed(ACount);
    }

    bool WaitListed(size_t ACount)
    {
        return ProcessEventsUntil(
            [&] {
                return FForm->Search().FindResultList().size() == ACount && QApplication::overrideCursor() == nullptr;
            },
            15000);
    }

    QStringList ListTitles() const
    {
        QStringList titles;
        for (const auto &note : FForm->Search().FindResultList())
            titles << note->Title();
        return titles;
    }

    // The menu bar's items and menus by name.
    QAction *Item(const char *AName) const { return testsupport::NamedChild<QAction>(*FForm->menuBar(), AName); }
    QMenu *Menu(const char *AName) const { return testsupport::NamedChild<QMenu>(*FForm->menuBar(), AName); }

    QString FPref;
    TFakeEvernote FFake;
    int32_t FAlice = 0;
    std::string FInbox;
    std::shared_ptr<TTavroEvernote> FOffline;
    std::unique_ptr<TGuiMainForm> FForm;
    TMainMenu *FMenu = nullptr;
};

TEST_F(MainMenuTest, MenuBarMatchesTheDesign)
{
    MakeForm();
    QStringList lines;
    DumpMenu(FForm->menuBar()->actions(), 0, lines);
    const QStringList expected = {
        "mnFile|&File",
        "  mnNew|&New note...|Ctrl+N",
        "  mnNoteInfo|Note &info...|Ctrl+Shift+I",
        "  -",
        "  mnClose|&Close|Ctrl+Q",
        "  mnExitApp|E&xit App|Ctrl+Shift+Q",
        "mnEdit|&Edit",
        "  mnOpenInternalLink|&Open internal link",
        "    mnOpenAppLink|&App link|Ctrl+Alt+E",
        "    mnOpenWebLink|&Web link|Ctrl+Alt+W",
        "  mnCopyInternalLink|&Copy internal link",
        "    mnCopyAppLink|&App link|Ctrl+Alt+L",
        "    mnCopyWebLink|&Web link|",
        "  mnSourceUrl|Source &url",
        "    mnSourceUrlOpen|&Open source url...|",
        "    mnSourceUrlCopy|&Copy source url|",
        "  -",
        "  mnSearchNew|&New search|Ctrl+Y",
        "  mnSearch|&Search|Ctrl+K",
        "  -",
        "  mnSetDateTime|Note date &time...|Ctrl+Shift+T",
        "  mnUpdateNotebookTag|Not&ebook && Tags|Ctrl+Shift+M",
        "mnView|&View",
        "  mnFindResult|&Find list",
        "    mnFindListReport|&Report|",
        "    mnFindListSummary|&Summary|",
        "  mnSort|&Sort",
        "    mnSortCreated|&Created|",
        "    mnSortUpdated|&Updated|",
        "    mnSortTitle|&Title|",
        "    -",
        "    mnSortAsc|&Asc|",
        "    mnSortDesc|&Desc|",
        "  mnSummaryPreview|Summary &review",
        "    mnSummaryPreviewImage|&Image|",
        "    mnSummaryPreviewText|&Text|",
        "  mnSaveListOption|Save &list option|",
        "  -",
        "  mnShowCount|Show note &count|",
        "  -",
        "  mnTagColor|&Tag color...|",
        "  mnAppTheme|&App theme",
        "  mnContentTheme|Content t&heme",
        "  -",
        "  mnCopyFindResult|C&opy search results|",
        "  -",
        "  mnReloadClearCache|Reload (Cl&ear cache)|Ctrl+F5",
        "  mnReload|Reloa&d|F5",
        "mnTab|T&ab",
        "  mnTabNew|New t&ab|Ctrl+T",
        "  -",
        "  mnTabNext|&Next|Ctrl+Tab",
        "  mnTabPrev|&Prev|Ctrl+Shift+Tab",
        "  -",
        "  mnTabToWindow|To &window...|",
        "  mnTabClose|&Close|Ctrl+W",
        "  -",
        "  mnTabNoteReload|&Reload note|Ctrl+R",
        "mnTools|&Tools",
        "  mnSetup|&Option...|",
        "  mnAccountSetup|&Accounts...|",
        "  mnDirectory|&Directory",
        "    mnDirectoryProfile|&Profile...|",
        "    mnDirectoryExeFile|&Execute file...|",
        "    mnDirectoryWebView|&WebView...|",
        "    -",
        "    mnCacheOptimization|&Cache optimization|",
        "  -",
        "  mnAbout|A&bout...|",
        "mnDebug|&Debug",
        "  mnDebug1|Load Account &1|",
        "  mnDebug2|Debug&2|",
        "  mnDebug3|Debug&3|",
    };
    EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();

    // Not under a debugger here: the debug items stay hidden.
    EXPECT_FALSE(Menu("mnDebug")->menuAction()->isVisible());
    EXPECT_FALSE(Item("mnSaveListOption")->isVisible());
    // The items whose dialogs come with their own units are connected by the main window.
    for (QAction *item : {Item("mnNew"), Item("mnTagColor"), Item("mnSetup"), Item("mnAccountSetup")})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    int ran = 0;
    FMenu->BindCommand("mnNew", [&] { ++ran; });
    EXPECT_TRUE(Item("mnNew")->isEnabled());
    Item("mnNew")->trigger();
    EXPECT_EQ(ran, 1);
}

TEST_F(MainMenuTest, NoTwoItemsOfOneMenuOrOfTheWindowShareAnAcceleratorLetter)
{
    MakeForm();
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(FForm.get()).isEmpty())
        << testsupport::WindowAcceleratorClashes(FForm.get()).join('\n').toStdString();
    // The pop-up menus of the result lists and of the note view.
    auto *results = FForm->findChild<QMenu *>("ResultListPopupMenu");
    auto *frame = dynamic_cast<TNoteFrame *>(FForm->ActiveNoteFrame());
    ASSERT_TRUE(results && frame);
    for (const QMenu *popup : std::initializer_list<const QMenu *>{results, frame->Menu()})
        EXPECT_TRUE(testsupport::MenuAcceleratorClashes(popup).isEmpty())
            << testsupport::MenuAcceleratorClashes(popup).join('\n').toStdString();
}

TEST_F(MainMenuTest, EveryShortcutFiresItsOwnItemOnly)
{
    MakeForm();
    SetTabs({new TMenuTestView(AllFrameItems, MakeItem("0a1b2c3d-0000-0000-0000-000000000001", false))});
    int exits = 0;
    FForm->SetOnExitApp([&] { ++exits; });
    FForm->show();
    QApplication::setActiveWindow(FForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));

    QList<QAction *> keyed;
    std::map<QAction *, int> fired;
    for (QAction *item : FForm->menuBar()->findChildren<QAction *>())
        if (!item->shortcut().isEmpty() && !item->menu()) {
            keyed << item;
            QObject::connect(item, &QAction::triggered, [&fired, item] { ++fired[item]; });
        }
    ASSERT_EQ(keyed.size(), 18);
    // Closing hides the window: its key goes last.
    QAction *const close = Item("mnClose");
    std::stable_partition(keyed.begin(), keyed.end(), [close](QAction *A) { return A != close; });
    FMenu->BindCommand("mnNew", [] {});

    QSet<QKeySequence> keys;
    for (QAction *item : keyed) {
        EXPECT_FALSE(keys.contains(item->shortcut())) << "two items share " << item->shortcut().toString().toStdString();
        keys.insert(item->shortcut());
        ProcessEventsUntil([&] { return !FMenu->CacheCommandBusy() && item->isEnabled(); }, 5000);
        QApplication::setActiveWindow(FForm.get());
        FForm->NotePageControl()->setFocus();
        fired.clear();
        QTest::keySequence(FForm.get(), item->shortcut());
        QCoreApplication::processEvents();
        EXPECT_EQ(fired.size(), 1u) << item->objectName().toStdString();
        EXPECT_EQ(fired[item], 1) << item->objectName().toStdString();
    }
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(FForm->isVisible());
}

TEST_F(MainMenuTest, EditItemsFollowTheActiveViewsNoteAndRunTheViewsItems)
{
    MakeForm();
    const QString guid = "0a1b2c3d-0000-0000-0000-000000000001";
    struct Case {
        const char *Name;
        std::function<QList<TMenuTestView *>()> Views;
        // Enabled: internal links, source url, date and time, notebook and tags.
        bool Links, Source, DateTime, NotebookTags;
    };
    const Case cases[] = {
        {"no view", [] { return QList<TMenuTestView *>{}; }, false, false, false, false},
        {"no note", [] { return QList<TMenuTestView *>{new TMenuTestView(AllFrameItems)}; }, false, false, false, false},
        {"own note",
         [&] { return QList<TMenuTestView *>{new TMenuTestView(AllFrameItems, MakeItem(guid, false))}; }, true, false,
         true, true},
        {"note in the trash",
         [&] { return QList<TMenuTestView *>{new TMenuTestView(AllFrameItems, MakeItem(guid, true))}; }, true, false,
         false, false},
        {"note of a linked notebook",
         [&] { return QList<TMenuTestView *>{new TMenuTestView(AllFrameItems, MakeItem(guid, false, true))}; }, true,
         false, true, false},
        {"note still loading",
         [&] {
             auto *view = new TMenuTestView(AllFrameItems, MakeItem(guid, false));
             view->Busy = true;
             return QList<TMenuTestView *>{view};
         },
         false, false, false, false},
        {"view without the dialog items",
         [&] {
             return QList<TMenuTestView *>{
                 new TMenuTestView({"popOpenAppLink", "popCopyAppLink"}, MakeItem(guid, false))};
         },
         true, false, false, false},
        {"an older tab holds the note",
         [&] {
             return QList<TMenuTestView *>{new TMenuTestView(AllFrameItems, MakeItem(guid, false)),
                                           new TMenuTestView(AllFrameItems)};
         },
         false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TMenuTestView *> views = c.Views();
        SetTabs(views);
        OpenedMenu(Menu("mnEdit"));
        EXPECT_EQ(Menu("mnOpenInternalLink")->menuAction()->isEnabled(), c.Links);
        EXPECT_EQ(Menu("mnCopyInternalLink")->menuAction()->isEnabled(), c.Links);
        EXPECT_EQ(Menu("mnSourceUrl")->menuAction()->isEnabled(), c.Source);
        EXPECT_EQ(Item("mnSetDateTime")->isEnabled(), c.DateTime);
        EXPECT_EQ(Item("mnUpdateNotebookTag")->isEnabled(), c.NotebookTags);
        EXPECT_TRUE(Item("mnSearchNew")->isEnabled());
        EXPECT_TRUE(Item("mnSearch")->isEnabled());
        OpenedMenu(Menu("mnOpenInternalLink"));
        EXPECT_EQ(Item("mnOpenAppLink")->isEnabled(), c.Links);
        emit Menu("mnOpenInternalLink")->aboutToHide();
        emit Menu("mnEdit")->aboutToHide();
        // Closed menus leave their items to the keys, which check the rule when they run.
        EXPECT_TRUE(Item("mnSetDateTime")->isEnabled());

        Item("mnSetDateTime")->trigger();
        Item("mnUpdateNotebookTag")->trigger();
        Item("mnCopyAppLink")->trigger();
        Item("mnSourceUrlCopy")->trigger();
        QStringList expected;
        if (c.DateTime)
            expected << "popSetTimeForm";
        if (c.NotebookTags)
            expected << "popUpdateNotebookTag";
        if (c.Links)
            expected << "popCopyAppLink";
        if (!views.isEmpty()) {
            EXPECT_EQ(views.last()->Clicked, expected);
        }
    }
}

TEST_F(MainMenuTest, NoteInfoForwardsOnlyToAViewThatHasTheItem)
{
    MakeForm();
    auto *without = new TMenuTestView({"popOpenAppLink"}, MakeItem("0a1b2c3d-0000-0000-0000-000000000001", false));
    SetTabs({without});
    OpenedMenu(Menu("mnFile"));
    EXPECT_FALSE(Item("mnNoteInfo")->isEnabled());
    emit Menu("mnFile")->aboutToHide();
    Item("mnNoteInfo")->trigger();
    EXPECT_TRUE(without->Clicked.isEmpty());

    auto *with = new TMenuTestView(AllFrameItems, MakeItem("0a1b2c3d-0000-0000-0000-000000000002", true));
    SetTabs({with});
    OpenedMenu(Menu("mnFile"));
    EXPECT_TRUE(Item("mnNoteInfo")->isEnabled());
    emit Menu("mnFile")->aboutToHide();
    Item("mnNoteInfo")->trigger();
    EXPECT_EQ(with->Clicked, QStringList({"popAttributeForm"}));
}

TEST_F(MainMenuTest, CtrlShiftTRunsTheDateItemAndNeverMovesTheTab)
{
    MakeForm();
    auto *own = new TMenuTestView(AllFrameItems, MakeItem("0a1b2c3d-0000-0000-0000-000000000001", false));
    auto *trash = new TMenuTestView(AllFrameItems, MakeItem("0a1b2c3d-0000-0000-0000-000000000002", true));
    SetTabs({own, trash});
    FForm->show();
    QApplication::setActiveWindow(FForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));

    // The note of the trash: nothing at all happens.
    QTest::keySequence(FForm.get(), QKeySequence("Ctrl+Shift+T"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(trash->Clicked.isEmpty());
    EXPECT_EQ(FForm->NotePageControl()->count(), 2);
    EXPECT_TRUE(FForm->NoteTabs()->NoteForms().isEmpty());

    FForm->NotePageControl()->setCurrentIndex(0);
    QTest::keySequence(FForm.get(), QKeySequence("Ctrl+Shift+T"));
    QCoreApplication::processEvents();
    EXPECT_EQ(own->Clicked, QStringList({"popSetTimeForm"}));
    EXPECT_EQ(FForm->NotePageControl()->count(), 2);
    EXPECT_TRUE(FForm->NoteTabs()->NoteForms().isEmpty());
}

TEST_F(MainMenuTest, TabCommands)
{
    MakeForm();
    QList<TTavroEvernoteItem *> selected;
    FForm->NoteTabs()->Hooks.FindResultListNoteSelect = [&](TTavroEvernoteItem *AItem) { selected << AItem; };
    auto *a = new TMenuTestView({}, MakeItem("0a1b2c3d-0000-0000-0000-00000000000a", false));
    SetTabs({a});
    TNotePageControl *tabs = FForm->NotePageControl();

    // One tab: cycling and closing leave it.
    FMenu->mnTabNextClick();
    FMenu->mnTabPrevClick();
    FMenu->mnTabCloseClick();
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_TRUE(selected.isEmpty());

    const auto waitEnabled = [this] {
        return ProcessEventsUntil(
            [this] {
                for (QAction *item : Menu("mnTab")->actions())
                    if (!item->isSeparator() && !item->isEnabled())
                        return false;
                return true;
            },
            2000);
    };
    ASSERT_TRUE(waitEnabled());
    auto *b = new TMenuTestView({}, MakeItem("0a1b2c3d-0000-0000-0000-00000000000b", false));
    auto *c = new TMenuTestView({}, MakeItem("0a1b2c3d-0000-0000-0000-00000000000c", false));
    SetTabs({a = new TMenuTestView({}, MakeItem("0a1b2c3d-0000-0000-0000-00000000000a", false)), b, c});
    ASSERT_EQ(tabs->currentIndex(), 2);
    selected.clear();
    Item("mnTabNext")->trigger();
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The change handler ran as for a user's switch.
    EXPECT_EQ(selected, QList<TTavroEvernoteItem *>({a->EvernoteItem()}));
    // A held key repeats the command at most every 150 ms.
    EXPECT_FALSE(Item("mnTabNext")->isEnabled());
    EXPECT_TRUE(ProcessEventsUntil([&] { return Item("mnTabNext")->isEnabled(); }, 2000));
    Item("mnTabPrev")->trigger();
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(selected.last(), c->EvernoteItem());

    ASSERT_TRUE(waitEnabled());
    Item("mnTabNoteReload")->trigger();
    EXPECT_EQ(c->Reloads, 1);
    EXPECT_FALSE(Item("mnTabNoteReload")->isEnabled());

    Item("mnTabClose")->trigger();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_FALSE(Item("mnTabClose")->isEnabled());

    // The active view moves into a note window of its own.
    ASSERT_TRUE(waitEnabled());
    tabs->setCurrentIndex(0);
    Item("mnTabToWindow")->trigger();
    EXPECT_EQ(tabs->count(), 1);
    ASSERT_EQ(FForm->NoteTabs()->NoteForms().size(), 1);
    EXPECT_EQ(FForm->NoteTabs()->NoteForms().first()->NoteFrame(), a);

    ASSERT_TRUE(waitEnabled());
    const int before = tabs->count();
    Item("mnTabNew")->trigger();
    EXPECT_EQ(tabs->count(), before + 1);
    EXPECT_EQ(tabs->currentIndex(), before);
    EXPECT_FALSE(Item("mnTabNew")->isEnabled());
    // The record goes with this test.
    FForm->NoteTabs()->Hooks.FindResultListNoteSelect = nullptr;
}

TEST_F(MainMenuTest, ContentStyleReloadsEveryOpenNoteAndMarksCaseInsensitively)
{
    WriteFile("program/contentDefault/theme/Dark.css", "body{}");
    WriteFile("program/contentDefault/theme/paper.css", "body{}");
    MakeForm();
    auto *first = new TMenuTestView({});
    auto *second = new TMenuTestView({});
    SetTabs({first, second});
    auto *windowed = new TMenuTestView({});
    FForm->AddFrameForm(windowed);

    OpenedMenu(Menu("mnView"));
    QStringList captions;
    for (QAction *item : Menu("mnContentTheme")->actions())
        captions << item->text() + (item->isChecked() ? "*" : "");
    // "Default" first, then the style sheets in the folder's order.
    ASSERT_EQ(captions.size(), 3);
    EXPECT_EQ(captions[0], "Default*");
    EXPECT_EQ(QSet<QString>(captions.begin() + 1, captions.end()), QSet<QString>({"Dark", "paper"}));

    QAction *dark = nullptr;
    for (QAction *item : Menu("mnContentTheme")->actions())
        if (item->text() == "Dark")
            dark = item;
    ASSERT_NE(dark, nullptr);
    dark->trigger();
    EXPECT_EQ(FForm->ReadContentStyle(), "Dark");
    EXPECT_EQ(first->BrowserReloads, 1);
    EXPECT_EQ(second->BrowserReloads, 1);
    EXPECT_EQ(windowed->BrowserReloads, 1);

    TIniFile(FPref + "/Sorvanel.ini").WriteString("Theme", "ContentStyle", "DARK");
    OpenedMenu(Menu("mnView"));
    captions.clear();
    for (QAction *item : Menu("mnContentTheme")->actions())
        captions << item->text() + (item->isChecked() ? "*" : "");
    EXPECT_TRUE(captions.contains("Default") && captions.contains("Dark*") && captions.contains("paper"))
        << captions.join(", ").toStdString();

    Menu("mnContentTheme")->actions().at(0)->trigger();
    EXPECT_EQ(FForm->ReadContentStyle(), "");
    EXPECT_EQ(first->BrowserReloads, 2);
}

TEST_F(MainMenuTest, AppThemesAreBuiltOnceSortedWithTheDesktopLookFirstAndOneMark)
{
    MakeForm();
    OpenedMenu(Menu("mnView"));
    OpenedMenu(Menu("mnView"));
    QStringList names;
    QStringList marked;
    for (QAction *item : Menu("mnAppTheme")->actions()) {
        names << item->text();
        if (item->isChecked())
            marked << item->text();
    }
    EXPECT_EQ(names, AppThemeMenuNames(appstyles::AppStyleNames()));
    EXPECT_EQ(names.first(), "Windows");
    EXPECT_EQ(marked, QStringList({"Windows"}));

    ASSERT_TRUE(appstyles::SetAppStyle("silver"));
    OpenedMenu(Menu("mnView"));
    marked.clear();
    for (QAction *item : Menu("mnAppTheme")->actions())
        if (item->isChecked())
            marked << item->text();
    EXPECT_EQ(marked, QStringList({"SILVER"}));
}

TEST_F(MainMenuTest, ViewMarksFollowTheViewStateAndSummaryItemsSave)
{
    MakeForm();
    FForm->Preference().showCount = true;
    FForm->Preference().showThumbnail = false;
    FForm->Preference().showSummary = true;
    OpenedMenu(Menu("mnView"));
    EXPECT_TRUE(Item("mnShowCount")->isChecked());
    EXPECT_FALSE(Item("mnSummaryPreviewImage")->isChecked());
    EXPECT_TRUE(Item("mnSummaryPreviewText")->isChecked());

    Item("mnSummaryPreviewImage")->trigger();
    Item("mnSummaryPreviewText")->trigger();
    TSorvanelPreference saved;
    ASSERT_EQ(LoadJsonRecord(FPref + "/preference.json", saved).Status, TJsonFileStatus::Loaded);
    EXPECT_TRUE(saved.showThumbnail);
    EXPECT_FALSE(saved.showSummary);

    // With no account loaded the sort marks stay as they were; the order is still saved.
    Item("mnSortUpdated")->setChecked(true);
    FForm->Preference().sortOrder = 5;
    OpenedMenu(Menu("mnSort"));
    EXPECT_TRUE(Item("mnSortUpdated")->isChecked());
    Item("mnSortTitle")->trigger();
    ASSERT_EQ(LoadJsonRecord(FPref + "/preference.json", saved).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(saved.sortOrder, 5);
}

TEST_F(MainMenuTest, AboutBoxNamesVersionQtAndLicence)
{
    MakeForm();
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(20);
    Item("mnAbout")->trigger();
    const QStringList lines = shown.split('\n');
    ASSERT_EQ(lines.size(), 3) << shown.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Sorvanel ") && lines[0].endsWith(" x64")) << shown.toStdString();
    EXPECT_EQ(lines[1], "Qt " + QString::fromLatin1(qVersion()));
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST_F(MainMenuTest, DirectoryItemsNameTheirFolders)
{
    MakeForm();
    EXPECT_EQ(FMenu->ProfileFolder(), FPref);
    EXPECT_EQ(FMenu->ProgramFolder(), PathOf("program") + "/");
    EXPECT_EQ(FMenu->WebViewFolder(), FForm->DataCacheDirectory(false) + "/browser");
}

namespace {

// Stands in for the desktop's file manager.
class TUrlSink : public QObject {
    Q_OBJECT
public:
    explicit TUrlSink(QList<QUrl> &AOpened) : FOpened(AOpened) {}
public slots:
    void Open(const QUrl &AUrl) { FOpened << AUrl; }

private:
    QList<QUrl> &FOpened;
};

} // namespace

TEST_F(MainMenuTest, DirectoryItemsSayWhenNoFileManagerOpensTheFolder)
{
    MakeForm();
    testsupport::TBoxCloser boxes;
    QStringList &shown = boxes.Texts;
    // This test's display has no desktop handler for folders: each item says so.
    const struct {
        const char *Item;
        QString Folder;
    } items[] = {{"mnDirectoryProfile", FMenu->ProfileFolder()},
                 {"mnDirectoryExeFile", FMenu->ProgramFolder()},
                 {"mnDirectoryWebView", FMenu->WebViewFolder()}};
    for (const auto &item : items) {
        SCOPED_TRACE(item.Item);
        shown.clear();
        Item(item.Item)->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !shown.isEmpty(); }, 5000));
        EXPECT_TRUE(shown.first().startsWith("No file manager could open the folder.")) << shown.first().toStdString();
        EXPECT_TRUE(shown.first().endsWith("\r\n" + item.Folder)) << shown.first().toStdString();
    }
    // With a handler the folder goes to it and nothing is said.
    QList<QUrl> opened;
    TUrlSink sink(opened);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "Open");
    shown.clear();
    Item("mnDirectoryProfile")->trigger();
    ProcessEventsFor(200);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(FMenu->ProfileFolder())});
}

// ---- against the fake service ------------------------------------------------------------

TEST_F(MainMenuTest, ListTypeSortAndDirectionAreSavedAndReorderANewSearch)
{
    StartServiceForm();
    ASSERT_TRUE(SearchAll(3));

    Item("mnFindListSummary")->trigger();
    EXPECT_FALSE(FForm->Search().SummaryList()->isHidden());
    EXPECT_TRUE(FForm->Search().ReportList()->isHidden());
    OpenedMenu(Menu("mnFindResult"));
    EXPECT_TRUE(Item("mnFindListSummary")->isChecked());
    EXPECT_FALSE(Item("mnFindListReport")->isChecked());

    Item("mnSortTitle")->trigger();
    ASSERT_TRUE(WaitListed(3));
    EXPECT_EQ(ListTitles(), QStringList({"gamma note", "beta note", "alpha note"}));
    Item("mnSortAsc")->trigger();
    ASSERT_TRUE(WaitListed(3));
    EXPECT_EQ(ListTitles(), QStringList({"alpha note", "beta note", "gamma note"}));
    EXPECT_EQ(FForm->EvernoteList()[0]->FindSortOrder(), 5);
    EXPECT_TRUE(FForm->EvernoteList()[0]->FindSortAsc());

    TSorvanelPreference saved;
    ASSERT_EQ(LoadJsonRecord(FPref + "/preference.json", saved).Status, TJsonFileStatus::Loaded);
    EXPECT_EQ(saved.listType, 1);
    EXPECT_EQ(saved.sortOrder, 5);
    EXPECT_TRUE(saved.sortAsc);

    Item("mnSortCreated")->trigger();
    ASSERT_TRUE(WaitListed(3));
    EXPECT_EQ(ListTitles(), QStringList({"beta note", "alpha note", "gamma note"}));

    // Opening "Sort" marks the view state.
    Item("mnSortTitle")->setChecked(true);
    Item("mnSortDesc")->setChecked(true);
    OpenedMenu(Menu("mnSort"));
    EXPECT_TRUE(Item("mnSortCreated")->isChecked());
    EXPECT_TRUE(Item("mnSortAsc")->isChecked());
    FForm->Preference().sortOrder = 3;
    OpenedMenu(Menu("mnSort"));
    EXPECT_FALSE(Item("mnSortCreated")->isChecked() || Item("mnSortUpdated")->isChecked()
                 || Item("mnSortTitle")->isChecked());
}

TEST_F(MainMenuTest, NoteCountShowsCountsAndIsNotSaved)
{
    StartServiceForm();
    auto captions = [this] {
        QStringList all;
        QTreeWidgetItemIterator it(FForm->NotebookTreeView());
        for (; *it; ++it)
            all << (*it)->text(0);
        return all;
    };
    ASSERT_FALSE(FForm->Preference().showCount);
    Item("mnShowCount")->trigger();
    EXPECT_TRUE(FForm->Preference().showCount);
    EXPECT_TRUE(ProcessEventsUntil([&] { return captions().contains("Inbox (3)"); }, 10000)) << captions().join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(FPref + "/preference.json"));

    // Off again: the tree is built anew, without counts; no rebuild starts while it runs.
    Item("mnShowCount")->trigger();
    EXPECT_TRUE(FForm->NotebookTreeView()->IsBuilding());
    OpenedMenu(Menu("mnView"));
    EXPECT_FALSE(Item("mnShowCount")->isEnabled());
    emit Menu("mnView")->aboutToHide();
    Item("mnShowCount")->trigger();
    EXPECT_FALSE(FForm->Preference().showCount);
    // Nor does an account reload.
    int accountDialogs = 0;
    FMenu->BindCommand("mnAccountSetup", [&] { ++accountDialogs; });
    OpenedMenu(Menu("mnTools"));
    EXPECT_FALSE(Item("mnAccountSetup")->isEnabled());
    emit Menu("mnTools")->aboutToHide();
    Item("mnAccountSetup")->trigger();
    Item("mnDebug1")->trigger();
    EXPECT_EQ(accountDialogs, 0);
    ASSERT_TRUE(WaitBuilt());
    Item("mnAccountSetup")->trigger();
    EXPECT_EQ(accountDialogs, 1);
    EXPECT_TRUE(captions().contains("Inbox")) << captions().join(", ").toStdString();
}

TEST_F(MainMenuTest, CopySearchResultsPutsOneLinePerNoteWithLineFeeds)
{
    StartServiceForm();
    ASSERT_TRUE(SearchAll(3));
    QGuiApplication::clipboard()->setText("before");
    Item("mnCopyFindResult")->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(text.contains('\r'));
    ASSERT_TRUE(text.endsWith('\n'));
    const QStringList lines = text.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i].split('\t');
        ASSERT_EQ(fields.size(), 6) << lines[i].toStdString();
        EXPECT_EQ(fields[0], FForm->Search().FindResultList()[i]->Guid());
        EXPECT_EQ(fields[3], FForm->Search().FindResultList()[i]->Title());
        EXPECT_EQ(fields[4], "Inbox");
    }

    // An empty result list leaves the clipboard alone.
    FForm->Search().ClearFindResult();
    QGuiApplication::clipboard()->setText("kept");
    Item("mnCopyFindResult")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(MainMenuTest, CacheCommandsAskTheServiceAgainWithoutStallingTheWindow)
{
    StartServiceForm();
    ASSERT_TRUE(SearchAll(3));
    // The same search again comes from the search cache. (Its first note opens in the
    // tab and loads its page: those calls end first.)
    QElapsedTimer quiet;
    quiet.start();
    int calls = FFake.CallCount();
    ProcessEventsUntil(
        [&] {
            if (FFake.CallCount() != calls) {
                calls = FFake.CallCount();
                quiet.restart();
            }
            return quiet.elapsed() > 500;
        },
        10000);
    FForm->ExecuteSearch();
    ASSERT_TRUE(WaitListed(3));
    EXPECT_EQ(FFake.CallCount(), calls);

    // Emptied cache: the search asks the service again.
    Item("mnReloadClearCache")->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !FMenu->CacheCommandBusy(); }, 10000));
    ASSERT_TRUE(WaitListed(3));
    EXPECT_GT(FFake.CallCount(), calls);

    // A slow sync-state call runs on a worker: the window goes on, the commands wait.
    FFake.SetFault({TFakeFaultKind::Slow, 1500, 1, "getSyncState"});
    calls = FFake.CallCount();
    QElapsedTimer timer;
    timer.start();
    Item("mnReload")->trigger();
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_TRUE(FMenu->CacheCommandBusy());
    EXPECT_FALSE(Item("mnReload")->isEnabled());
    EXPECT_FALSE(Item("mnReloadClearCache")->isEnabled());
    EXPECT_FALSE(Item("mnCacheOptimization")->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    bool tick = false;
    QTimer::singleShot(50, [&] { tick = true; });
    EXPECT_TRUE(ProcessEventsUntil([&] { return tick; }, 1000));
    EXPECT_TRUE(FMenu->CacheCommandBusy());
    EXPECT_TRUE(ProcessEventsUntil([&] { return !FMenu->CacheCommandBusy(); }, 10000));
    EXPECT_TRUE(Item("mnReload")->isEnabled());
    ASSERT_TRUE(WaitListed(3));
    EXPECT_GT(FFake.CallCount(), calls);

    // A failing call ends the command all the same, cursor included.
    FFake.SetFault({TFakeFaultKind::HttpError, 503, -1, "getSyncState"});
    Item("mnReload")->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !FMenu->CacheCommandBusy(); }, 10000));
    FFake.ClearFault();
    Item("mnCacheOptimization")->trigger();
    EXPECT_TRUE(FMenu->CacheCommandBusy());
    EXPECT_TRUE(ProcessEventsUntil([&] { return !FMenu->CacheCommandBusy(); }, 10000));
    EXPECT_TRUE(ProcessEventsUntil([] { return QApplication::overrideCursor() == nullptr; }, 10000));
}

TEST_F(MainMenuTest, EditItemsRunTheItemsOfARealNoteViewWithoutItsMenuOpened)
{
    StartServiceForm();
    ASSERT_TRUE(SearchAll(3));
    // The search opens its first note in the active tab.
    auto *frame = dynamic_cast<TNoteFrame *>(FForm->ActiveNoteFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->EvernoteItem() && !frame->NoteBusy(); }, 15000));
    ASSERT_EQ(frame->Title(), "beta note");
    EXPECT_TRUE(testsupport::NamedChild<QAction>(*frame, "popCopyAppLink")->isEnabled());

    QGuiApplication::clipboard()->setText("before");
    Item("mnCopyAppLink")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), frame->EvernoteItem()->AppLink());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("evernote:///view/"));

    OpenedMenu(Menu("mnEdit"));
    EXPECT_TRUE(Menu("mnSourceUrl")->menuAction()->isEnabled());
    // The note view has no date and time item of its own yet: the Edit item stays off.
    EXPECT_EQ(Item("mnSetDateTime")->isEnabled(), frame->MenuAction("popSetTimeForm") != nullptr);
    emit Menu("mnEdit")->aboutToHide();
    Item("mnSourceUrlCopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.org/beta");
}

#include "MainMenuTest.moc"
