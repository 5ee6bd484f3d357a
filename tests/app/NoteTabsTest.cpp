/*
 * Drives TNoteTabs, which places note views in the tabs of a TNotePageControl or in separate
 * TNoteForm windows, moves them between the two, finds them by GUID and closes them. The note
 * items and views are fakes. TFakeNote is cast to TTavroEvernoteItem and read back only through
 * the Hooks the fixture sets. TFakeNoteView records every load, free, reload and scroll call, so
 * the tests can check what the controller asked of it. The fixture builds a page control with one
 * empty tab, and TearDown closes every frame and sends deferred deletes, so TFakeNoteView::Alive
 * counts only the views the current test left alive.
 */
#include "app/GuiMainForm.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "app/notes/NoteView.h"
#include "foundation/IniFile.h"
#include "widgets/WindowHelpers.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"
#include "support/NamedChild.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testsupport::NamedChild;
using testsupport::ProcessEventsUntil;

namespace {

// Stands for a note item in these tests; the containers never look inside one.
struct TFakeNote {
    // Read back by the fixture's ItemGuid hook; FindNoteFrame matches it case-sensitively.
    QString Guid;
    // Update sequence number; a higher value makes an open view reload when the note is opened
    // again.
    qint32 Usn = 0;
};

// The pointer is never used as a real TTavroEvernoteItem: it only travels through the containers
// to the hooks and to TFakeNoteView, which cast it back with AsFake.
TTavroEvernoteItem *AsItem(TFakeNote *ANote)
{
    return reinterpret_cast<TTavroEvernoteItem *>(ANote);
}

const TFakeNote *AsFake(const TTavroEvernoteItem *AItem)
{
    return reinterpret_cast<const TFakeNote *>(AItem);
}

// A note view that records what the containers ask of it.
class TFakeNoteView : public QWidget, public INoteView {
public:
    // Each view gets the folder its NoteContentCacheDir builds on, under which note windows keep
    // WindowPos.ini.
    explicit TFakeNoteView(QString ACacheRoot) : FCacheRoot(std::move(ACacheRoot))
    {
        auto *layout = new QVBoxLayout(this);
        FLabel = new QLabel(this);
        layout->addWidget(FLabel);
        // The items the real note frame has; the real frame's own run is tested with the service.
        for (const char *name : {"popOpenAppLink", "popCopyAppLink"}) {
            // The actions are children of the view, so MenuAction finds them by object name. Each
            // records its name in Clicked when triggered, which is how the note window's
            // ActOpenAppLink and ActCopyAppLink are seen to reach them.
            auto *item = new QAction(QString::fromLatin1(name), this);
            item->setObjectName(QString::fromLatin1(name));
            connect(item, &QAction::triggered, this, [this, name] { Clicked.append(QString::fromLatin1(name)); });
        }
        // Counts live views across all tests. Views deleted with deleteLater only leave the count
        // once deferred-delete events are sent.
        ++Alive;
    }
    ~TFakeNoteView() override { --Alive; }

    QWidget *Widget() override { return this; }
    QString Guid() const override { return FGuid; }
    QString Title() const override { return FTitle; }
    void SetTitle(const QString &ATitle) override
    {
        FTitle = ATitle;
        FLabel->setText(ATitle);
        setWindowTitle(ATitle);
    }
    // Hands out the view's own copy and not the item it was loaded from, so the caller's item may
    // be freed once loading is done.
    TTavroEvernoteItem *EvernoteItem() const override
    {
        return FHasCopy ? AsItem(const_cast<TFakeNote *>(&FCopy)) : nullptr;
    }
    qint32 NoteUpdateSequenceNum() const override { return FCopy.Usn; }
    QString NoteContentCacheDir() const override
    {
        return FHasCopy ? FCacheRoot + QStringLiteral("/") + FCopy.Guid : QString();
    }
    // Copies the note by value and records whether the load was forced. The title set here becomes
    // the tab caption or window title the tests compare, such as "Note guid-a".
    void LoadEvernoteItem(TTavroEvernoteItem *AItem, bool AForceUpdate) override
    {
        FCopy = *AsFake(AItem);
        FHasCopy = true;
        FGuid = FCopy.Guid;
        Loads.append({FCopy.Guid, AForceUpdate});
        SetTitle(QStringLiteral("Note ") + FCopy.Guid);
    }
    // Reloads from the view's own copy with AForceUpdate true.
    void ReloadNote() override
    {
        if (FHasCopy)
            LoadEvernoteItem(EvernoteItem(), true);
    }
    // Counts a free only when a note was held, so freeing an empty view, or freeing twice, adds
    // nothing.
    void FreeEvernoteItem() override
    {
        if (FHasCopy)
            ++Frees;
        FHasCopy = false;
    }
    void ReloadBrowser() override { ++BrowserReloads; }
    // With ScrollReadable false the position counts as unread, and the tests expect nothing to be
    // carried over.
    bool GetWebViewScrollPos(qint32 &X, qint32 &Y) override
    {
        if (!ScrollReadable)
            return false;
        X = ScrollX;
        Y = ScrollY;
        return true;
    }
    void SetWebViewScrollPos(qint32 X, qint32 Y) override { ScrollSets.append({X, Y}); }
    // Looks up only the view's own child actions, so disabling one here is what the note window
    // sees.
    QAction *MenuAction(const QString &AName) const override { return findChild<QAction *>(AName); }
    void SetEvernoteResourceDirVisible(bool AVisible) override { ResourceDirVisible = AVisible; }

    static inline int Alive = 0;
    QList<QPair<QString, bool>> Loads;
    int Frees = 0;
    int BrowserReloads = 0;
    bool ScrollReadable = true;
    qint32 ScrollX = 0;
    qint32 ScrollY = 0;
    QList<QPair<qint32, qint32>> ScrollSets;
    QStringList Clicked;
    // Starts true; the tests expect tabs to turn it off and note windows to leave it on.
    bool ResourceDirVisible = true;

private:
    QString FCacheRoot;
    QLabel *FLabel;
    QString FGuid;
    QString FTitle;
    TFakeNote FCopy;
    bool FHasCopy = false;
};

// Null for any view that is not a TFakeNoteView.
TFakeNoteView *Fake(INoteView *AView)
{
    return dynamic_cast<TFakeNoteView *>(AView);
}

} // namespace

class NoteTabsTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        FPageControl = std::make_unique<TNotePageControl>();
        FPageControl->resize(1000, 600);
        FTabs = std::make_unique<TNoteTabs>(FPageControl.get());
        // Every frame the controller makes is a fake rooted at content in the temporary folder.
        FTabs->Hooks.CreateFrame = [this] { return new TFakeNoteView(PathOf("content")); };
        FTabs->Hooks.ItemGuid = [](const TTavroEvernoteItem *AItem) { return AsFake(AItem)->Guid; };
        FTabs->Hooks.ItemUpdateSequenceNum = [](const TTavroEvernoteItem *AItem) { return AsFake(AItem)->Usn; };
        // Records which note the controller selects in the result lists when a tab becomes
        // current.
        FTabs->Hooks.FindResultListNoteSelect = [this](TTavroEvernoteItem *AItem) {
            Selected.append(AsFake(AItem)->Guid);
        };
        FTabs->Hooks.ClearResultLists = [this] { ++ListClears; };
        // The first tab starts empty, so a fresh fixture has one tab and one empty view.
        FTabs->AddTabsheet(nullptr);
    }
    void TearDown() override
    {
        // Frames are closed while the page control still exists. Views queued for deletion are
        // destroyed here rather than in a later test, where they would throw off Alive.
        FTabs->CloseAllFrame();
        FTabs.reset();
        FPageControl.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ANewTab and AWindow choose between the current tab, a new tab and a note window.
    INoteView *Open(TFakeNote &ANote, bool ANewTab, bool AWindow)
    {
        return FTabs->OpenNoteByNoteItem(AsItem(&ANote), ANewTab, AWindow);
    }
    int TabCount() const { return FPageControl->count(); }
    TNoteTabBar *Bar() const { return FPageControl->NoteTabBar(); }

    std::unique_ptr<TNotePageControl> FPageControl;
    std::unique_ptr<TNoteTabs> FTabs;
    QStringList Selected;
    int ListClears = 0;
};

TEST(NoteTabWidth, FollowsControlWidthAndTabCount)
{
    // The cases fit (control width − 50) / tab count, capped at 200. For example, (1000 − 50) / 6
    // = 158 and (300 − 50) / 10 = 25, while one tab at 251 gives 201, which is capped to 200. No
    // tabs also gives 200.
    struct {
        int Width, Tabs, Expected;
    } cases[] = {{1000, 0, 200}, {1000, 3, 200}, {1000, 6, 158}, {300, 10, 25}, {300, 1, 200}, {251, 1, 200}};
    for (const auto &c : cases)
        EXPECT_EQ(TNoteTabs::TabWidthFor(c.Width, c.Tabs), c.Expected) << c.Width << " " << c.Tabs;
}

TEST(NoteTabCaption, CutAtTheEndWithoutEllipsis)
{
    const QFontMetrics fm(QApplication::font());
    const QString longCaption = QStringLiteral("A rather long note title that never fits a narrow tab");
    // 80 is the tab width. The caption must stay under it less 8 pixels, yet a tab too narrow for
    // any character still keeps one, as "Wide" at 4 gives "W".
    const QString cut = TNoteTabBar::FitCaption(longCaption, fm, 80);
    EXPECT_TRUE(longCaption.startsWith(cut));
    EXPECT_LT(cut.size(), longCaption.size());
    EXPECT_LT(fm.horizontalAdvance(cut), 80 - 8);
    // One more character would not have fitted.
    EXPECT_GE(fm.horizontalAdvance(longCaption.left(cut.size() + 1)), 80 - 8);
    EXPECT_FALSE(cut.contains(QChar(0x2026)));

    EXPECT_EQ(TNoteTabBar::FitCaption(QStringLiteral("Fits"), fm, 200), QStringLiteral("Fits"));
    EXPECT_EQ(TNoteTabBar::FitCaption(QStringLiteral("Wide"), fm, 4), QStringLiteral("W"));
}

TEST_F(NoteTabsTest, TabWidthFollowsAddsAndResizesButNotCloses)
{
    // With the tab from SetUp this makes six, hence 158.
    for (int i = 0; i < 5; ++i)
        FTabs->AddTabsheet(nullptr);
    EXPECT_EQ(Bar()->FixedTabWidth(), 158);
    EXPECT_EQ(Bar()->tabRect(0).width(), 158);
    // Closing tabs leaves the width as it was, 158 for four tabs rather than 200; only adds and
    // resizes recompute it.
    FTabs->CloseTabSheet(qobject_cast<TNoteTabSheet *>(FPageControl->widget(5)));
    FTabs->CloseTabSheet(qobject_cast<TNoteTabSheet *>(FPageControl->widget(4)));
    EXPECT_EQ(TabCount(), 4);
    EXPECT_EQ(Bar()->FixedTabWidth(), 158);
    FPageControl->show();
    // Once shown, the resize recomputes for four tabs: (900 − 50) / 4 is over 200, so 200.
    FPageControl->resize(900, 600);
    EXPECT_EQ(Bar()->FixedTabWidth(), 200);
}

TEST_F(NoteTabsTest, NewTabsGetUniquelyNamedEmptyViewsWithoutTheDebugItem)
{
    TNoteTabSheet *second = FTabs->AddTabsheet(nullptr);
    EXPECT_EQ(FPageControl->currentWidget(), second);
    INoteView *a = FTabs->NoteFrameByTab(qobject_cast<TNoteTabSheet *>(FPageControl->widget(0)));
    INoteView *b = FTabs->NoteFrameByTab(second);
    ASSERT_TRUE(a && b);
    // Views are named NoteFrame plus a number, and the number differs between views, whether in
    // tabs or windows.
    EXPECT_THAT(a->Widget()->objectName().toStdString(), ::testing::MatchesRegex("NoteFrame[0-9]+"));
    EXPECT_NE(a->Widget()->objectName(), b->Widget()->objectName());
    // A tab's view hides the resource folder, while the window's view below keeps it shown.
    EXPECT_FALSE(Fake(b)->ResourceDirVisible);
    EXPECT_EQ(b->EvernoteItem(), nullptr);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), b);
    // Adding a tab is not a change of the user's: nothing selected in the lists.
    EXPECT_TRUE(Selected.isEmpty());

    TNoteForm *form = FTabs->AddFrameForm(nullptr);
    ASSERT_TRUE(form->NoteFrame());
    EXPECT_TRUE(Fake(form->NoteFrame())->ResourceDirVisible);
    EXPECT_NE(form->NoteFrame()->Widget()->objectName(), b->Widget()->objectName());
}

TEST_F(NoteTabsTest, DragOnlyFromTheActiveTabAndDropMovesIt)
{
    for (int i = 0; i < 3; ++i)
        FTabs->AddTabsheet(nullptr);
    FPageControl->show();
    QWidget *moved = FPageControl->widget(0);
    FPageControl->setCurrentIndex(0);
    const QPoint active = Bar()->tabRect(0).center();
    const QPoint other = Bar()->tabRect(1).center();
    // Just past the drag distance; a move of one pixel stays a click.
    const int far = QApplication::startDragDistance() + 2;
    // Dragging starts only from the current tab.
    EXPECT_FALSE(Bar()->DragStarts(other, other + QPoint(far, 0)));
    EXPECT_FALSE(Bar()->DragStarts(active, active + QPoint(1, 0)));
    EXPECT_TRUE(Bar()->DragStarts(active, active + QPoint(far, 0)));

    // Dropping back on the dragged tab is refused, and so is a point outside the bar, which leaves
    // the order unchanged.
    EXPECT_FALSE(Bar()->AcceptsDropAt(active));
    EXPECT_TRUE(Bar()->AcceptsDropAt(Bar()->tabRect(2).center()));
    EXPECT_FALSE(Bar()->DropAt(QPoint(-50, -50)));
    EXPECT_EQ(FPageControl->indexOf(moved), 0);
    // Dropped on the third tab, the first one moves to index 2 and stays current.
    EXPECT_TRUE(Bar()->DropAt(Bar()->tabRect(2).center()));
    EXPECT_EQ(FPageControl->indexOf(moved), 2);
    EXPECT_EQ(FPageControl->currentWidget(), moved);
}

TEST_F(NoteTabsTest, OpenIntoActiveTabNewTabAndWindowAndFindByGuid)
{
    TFakeNote a{"guid-a", 5}, b{"guid-b", 7}, c{"guid-c", 9};
    // Loads into the single empty tab from SetUp, so there is still one tab.
    INoteView *fa = Open(a, false, false);
    ASSERT_TRUE(fa);
    EXPECT_EQ(TabCount(), 1);
    EXPECT_EQ(FPageControl->tabText(0), QStringLiteral("Note guid-a"));
    INoteView *fb = Open(b, true, false);
    EXPECT_EQ(TabCount(), 2);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), fb);
    // Opens in a window and not a tab, so TabCount stays 2.
    INoteView *fc = Open(c, false, true);
    ASSERT_EQ(FTabs->NoteForms().size(), 1);
    EXPECT_EQ(FTabs->NoteFormOf(fc), FTabs->NoteForms().first());
    EXPECT_EQ(FTabs->NoteForms().first()->windowTitle(), QStringLiteral("Note guid-c"));

    EXPECT_EQ(FTabs->FindNoteFrame("guid-a"), fa);
    EXPECT_EQ(FTabs->FindNoteFrame("guid-c"), fc);
    // Lookups reach views in windows as well as in tabs, and differ on letter case.
    EXPECT_EQ(FTabs->FindNoteFrame("GUID-A"), nullptr);
    EXPECT_EQ(FTabs->FindNoteFrame("guid-x"), nullptr);

    // Open again: brought forward, no second load.
    FPageControl->setCurrentIndex(1);
    // The existing view is brought forward instead of a new one being made, and Loads shows no
    // second load.
    EXPECT_EQ(Open(a, false, false), fa);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), fa);
    EXPECT_EQ(Fake(fa)->Loads.size(), 1);
    EXPECT_EQ(TabCount(), 2);
}

TEST_F(NoteTabsTest, ChangedNoteIsReloadedBeforeItComesForward)
{
    TFakeNote a{"guid-a", 5};
    INoteView *fa = Open(a, false, false);
    // Same Usn, so no reload.
    Open(a, false, false);
    EXPECT_EQ(Fake(fa)->Loads.size(), 1);
    // A higher Usn makes the next open reload with AForceUpdate true before the view is shown.
    a.Usn = 6;
    Open(a, false, false);
    ASSERT_EQ(Fake(fa)->Loads.size(), 2);
    EXPECT_TRUE(Fake(fa)->Loads.last().second);
}

TEST_F(NoteTabsTest, OnlyTabMovesToWindowAndBackWithItsScrollPosition)
{
    TFakeNote a{"guid-a", 5};
    INoteView *fa = Open(a, false, false);
    // Read through GetWebViewScrollPos when the tab is moved.
    Fake(fa)->ScrollY = 250;

    // The view itself moves and is not recreated: the same pointer ends up in the window, and no
    // note is freed.
    FTabs->ChangeTabToWindow(fa);
    ASSERT_EQ(FTabs->NoteForms().size(), 1);
    TNoteForm *form = FTabs->NoteForms().first();
    EXPECT_EQ(form->NoteFrame(), fa);
    EXPECT_EQ(FTabs->TabSheetOf(fa), nullptr);
    // The main window keeps one empty tab.
    ASSERT_EQ(TabCount(), 1);
    EXPECT_EQ(FTabs->ActiveNoteFrame()->EvernoteItem(), nullptr);
    EXPECT_EQ(Fake(fa)->Frees, 0);
    // The position is set back only after the window shows, through the event loop, so the test
    // waits for it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Fake(fa)->ScrollSets.isEmpty(); }, 5000));
    EXPECT_EQ(Fake(fa)->ScrollSets.last(), qMakePair(0, 250));

    Fake(fa)->ScrollX = 3;
    Fake(fa)->ScrollY = 40;
    // Going back to a tab saves this window position to WindowPos.ini before the window closes.
    form->move(120, 130);
    FTabs->ChangeWindowToTab(fa);
    EXPECT_EQ(TabCount(), 2);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), fa);
    EXPECT_EQ(FPageControl->tabText(1), QStringLiteral("Note guid-a"));
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());
    // The window let go of the view before it closed: the note stays loaded.
    EXPECT_EQ(Fake(fa)->Frees, 0);
    EXPECT_TRUE(QFileInfo::exists(PathOf("content/guid-a/WindowPos.ini")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Fake(fa)->ScrollSets.size() == 2; }, 5000));
    EXPECT_EQ(Fake(fa)->ScrollSets.last(), qMakePair(3, 40));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Two views are alive: the empty tab made when the window took the note, and the moved view.
    EXPECT_EQ(TFakeNoteView::Alive, 2);
}

TEST_F(NoteTabsTest, UnreadPositionIsNotCarriedAndEmptyViewDoesNotMove)
{
    // An empty view is not moved, and no window is made for it.
    FTabs->ChangeTabToWindow(FTabs->ActiveNoteFrame());
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());

    TFakeNote a{"guid-a", 5};
    INoteView *fa = Open(a, false, false);
    // With the position unread, nothing is set on the view in its new window.
    Fake(fa)->ScrollReadable = false;
    FTabs->ChangeTabToWindow(fa);
    ASSERT_TRUE(FTabs->NoteFormOf(fa));
    // Lets a queued position set run, had one been queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fake(fa)->ScrollSets.isEmpty());
}

TEST_F(NoteTabsTest, OpenWithNewTabMovesWindowViewIntoTabPlainOpenOnlyRaisesIt)
{
    TFakeNote a{"guid-a", 5};
    INoteView *fa = Open(a, false, true);
    ASSERT_TRUE(FTabs->NoteFormOf(fa));
    // A plain open only raises the window, and the view stays in it.
    EXPECT_EQ(Open(a, false, false), fa);
    EXPECT_TRUE(FTabs->NoteFormOf(fa));
    EXPECT_EQ(TabCount(), 1);

    // Asking for a new tab moves the window's view into a new tab; it is the same view, and no
    // window is left.
    EXPECT_EQ(Open(a, true, false), fa);
    EXPECT_TRUE(FTabs->TabSheetOf(fa));
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());
    EXPECT_EQ(TabCount(), 2);

    // And back into a window when one is asked for.
    EXPECT_EQ(Open(a, false, true), fa);
    EXPECT_TRUE(FTabs->NoteFormOf(fa));
    // The tab it left is closed again, back to one.
    EXPECT_EQ(TabCount(), 1);
}

TEST_F(NoteTabsTest, OpenByGuidOpensOnceFetchedReusesShownNoteAndOpensNothingWithoutAMatch)
{
    // made counts notes the hook produces; freed counts their deletions.
    int made = 0, freed = 0;
    QList<QStringList> asked;
    // Stands for the worker: the note arrives when the test hands it over.
    QList<std::function<void()>> pending;
    // Answers only for shard s1. Any other shard gets an empty pointer, standing for a note that
    // can't be fetched.
    FTabs->Hooks.CreateNoteItemFromGuid = [&](qint32 AUserId, const QString &AShard, const QString &AGuid,
                                              const QString &AShared, TNoteTabsHooks::TNoteItemReady ADone) {
        asked.append({QString::number(AUserId), AShard, AGuid, AShared});
        std::shared_ptr<TTavroEvernoteItem> item;
        if (AShard == QStringLiteral("s1")) {
            ++made;
            // The deleter counts frees, so the test sees when the controller lets go of the item.
            item.reset(AsItem(new TFakeNote{AGuid, 1}), [&freed](TTavroEvernoteItem *p) {
                ++freed;
                delete const_cast<TFakeNote *>(AsFake(p));
            });
        }
        // The reply is held in pending until deliver runs it, so the test decides when the note
        // arrives.
        pending.append([ADone, item] { ADone(item); });
    };
    const auto deliver = [&pending] {
        // Empties pending before the replies run, so a reply queued by another reply waits for the
        // next deliver.
        const auto all = std::exchange(pending, {});
        for (const auto &done : all)
            done();
    };

    // With no match, null comes back at once, and the empty reply later opens nothing.
    EXPECT_EQ(FTabs->OpenNoteByGuid(7, "s9", "guid-n", {}, true, false), nullptr);
    deliver();
    EXPECT_EQ(TabCount(), 1);

    EXPECT_EQ(FTabs->OpenNoteByGuid(7, "s1", "guid-n", "shared-1", true, false), nullptr);
    EXPECT_EQ(asked.last(), (QStringList{"7", "s1", "guid-n", "shared-1"}));
    EXPECT_EQ(TabCount(), 1); // nothing opens before the note is there
    deliver();
    EXPECT_EQ(TabCount(), 2);
    INoteView *fn = FTabs->FindNoteFrame("guid-n");
    ASSERT_TRUE(fn);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), fn);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(freed, 1); // the view keeps its own copy

    FPageControl->setCurrentIndex(0);
    // The note is already shown, so its view comes back at once without asking the hook, and no
    // window is made.
    EXPECT_EQ(FTabs->OpenNoteByGuid(7, "s1", "guid-n", {}, false, true), fn);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), fn);
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(made, 1);
}

TEST_F(NoteTabsTest, ClosingTabsActivatesThePreviousAndLastTabNeverClosesByButton)
{
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2}, c{"guid-c", 3};
    Open(a, false, false);
    Open(b, true, false);
    INoteView *fc = Open(c, true, false);
    // Cleared so that only the selection caused by closing is seen.
    Selected.clear();
    // Closing the current tab makes the tab before it current and selects that tab's note in the
    // result lists.
    FTabs->CloseFrame(fc);
    EXPECT_EQ(TabCount(), 2);
    EXPECT_EQ(FPageControl->currentIndex(), 1);
    EXPECT_EQ(Selected, QStringList{"guid-b"});
    QCoreApplication::processEvents();
    // The closed view is gone once events run, leaving the two open views.
    EXPECT_EQ(TFakeNoteView::Alive, 2);

    FTabs->CloseFrame(FTabs->ActiveNoteFrame());
    EXPECT_EQ(TabCount(), 1);
    INoteView *last = FTabs->ActiveNoteFrame();
    // The one remaining tab is not closed, and the same empty view stays.
    FTabs->CloseFrame(last);
    EXPECT_EQ(TabCount(), 1);
    EXPECT_EQ(FTabs->ActiveNoteFrame(), last);
}

TEST_F(NoteTabsTest, CloseAllFrameLeavesOneEmptyTabAndReleasesEveryNote)
{
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2}, c{"guid-c", 3}, d{"guid-d", 4};
    Open(a, false, false);
    Open(b, true, false);
    INoteView *fc = Open(c, false, true);
    INoteView *fd = Open(d, false, true);
    int freesOfWindows = 0;
    // Counts window views as they are destroyed.
    QObject::connect(fc->Widget(), &QObject::destroyed, [&] { ++freesOfWindows; });
    QObject::connect(fd->Widget(), &QObject::destroyed, [&] { ++freesOfWindows; });
    EXPECT_EQ(Fake(fc)->Frees, 0);

    FTabs->CloseAllFrame();
    // Each window view frees its note once and saves its window position, and the result lists are
    // cleared once.
    EXPECT_EQ(Fake(fc)->Frees, 1);
    EXPECT_EQ(Fake(fd)->Frees, 1);
    EXPECT_TRUE(QFileInfo::exists(PathOf("content/guid-c/WindowPos.ini")));
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());
    ASSERT_EQ(TabCount(), 1);
    EXPECT_EQ(FTabs->ActiveNoteFrame()->EvernoteItem(), nullptr);
    EXPECT_EQ(ListClears, 1);
    for (const char *guid : {"guid-a", "guid-b", "guid-c", "guid-d"})
        EXPECT_EQ(FTabs->FindNoteFrame(guid), nullptr) << guid;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(freesOfWindows, 2);
    // After the deferred deletes, only the fresh empty tab's view is left.
    EXPECT_EQ(TFakeNoteView::Alive, 1);
}

TEST_F(NoteTabsTest, BrowserReloadReachesEveryView)
{
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2};
    INoteView *fa = Open(a, false, false);
    INoteView *fb = Open(b, false, true);
    // Reaches views in tabs and in windows alike.
    FTabs->NoteFrameBrowserReload();
    EXPECT_EQ(Fake(fa)->BrowserReloads, 1);
    EXPECT_EQ(Fake(fb)->BrowserReloads, 1);
}

TEST_F(NoteTabsTest, NoteWindowActionsRunTheViewsCommands)
{
    TFakeNote a{"guid-a", 1};
    INoteView *fa = Open(a, false, true);
    TNoteForm *form = FTabs->NoteFormOf(fa);
    ASSERT_TRUE(form);
    // The window's ActAttribute carries Ctrl+Shift+I.
    EXPECT_EQ(NamedChild<QAction>(*form, "ActAttribute")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    // Each window action runs the view's item with the matching name.
    NamedChild<QAction>(*form, "ActOpenAppLink")->trigger();
    NamedChild<QAction>(*form, "ActCopyAppLink")->trigger();
    EXPECT_EQ(Fake(fa)->Clicked, (QStringList{"popOpenAppLink", "popCopyAppLink"}));
    // An item the view lacks or has disabled runs nothing.
    NamedChild<QAction>(*form, "ActAttribute")->trigger();
    // MenuAction hands back the fake's own action, so disabling it is what the window sees.
    Fake(fa)->MenuAction("popCopyAppLink")->setEnabled(false);
    NamedChild<QAction>(*form, "ActCopyAppLink")->trigger();
    EXPECT_EQ(Fake(fa)->Clicked.size(), 2);
    // ActChangeTab moves the window's view back into a tab.
    NamedChild<QAction>(*form, "ActChangeTab")->trigger();
    EXPECT_TRUE(FTabs->TabSheetOf(fa));
    EXPECT_TRUE(FTabs->NoteForms().isEmpty());

    // Without a view the actions do nothing; Ctrl+W still closes.
    TNoteForm empty;
    NamedChild<QAction>(empty, "ActAttribute")->trigger();
    NamedChild<QAction>(empty, "ActChangeTab")->trigger();
    // Kept alive on close, since this window lives on the stack.
    empty.setAttribute(Qt::WA_DeleteOnClose, false);
    empty.show();
    NamedChild<QAction>(empty, "ActFormClose")->trigger();
    EXPECT_FALSE(empty.isVisible());
}

TEST_F(NoteTabsTest, WindowPositionPerNoteAndDesktopSize)
{
    TFakeNote a{"guid-a", 1};
    INoteView *fa = Open(a, false, true);
    TNoteForm *form = FTabs->NoteFormOf(fa);
    // The ini file lives in the note's cache folder, built from NoteContentCacheDir.
    const QString ini = PathOf("content/guid-a/WindowPos.ini");
    EXPECT_EQ(form->PosIniFilePath(), ini);
    // Values are kept under the section name DesktopSizeSection gives for "Pos".
    const QString section = DesktopSizeSection(QStringLiteral("Pos"));

    form->setGeometry(150, 160, 500, 400);
    {
        TIniFile file(ini);
        // A section named Postion, written beforehand, must be gone once the position is saved.
        file.WriteString(QStringLiteral("Postion"), QStringLiteral("Left"), QStringLiteral("1"));
    }
    form->PosIniSave();
    {
        TIniFile file(ini);
        // The normal state is stored as 0, together with the size.
        EXPECT_EQ(file.ReadInteger(section, "State", -1), 0);
        EXPECT_EQ(file.ReadInteger(section, "Width", -1), 500);
        EXPECT_EQ(file.ReadInteger(section, "Height", -1), 400);
        EXPECT_FALSE(file.SectionExists(QStringLiteral("Postion")));
    }

    // A minimised window saves nothing.
    QFile::remove(ini);
    // When minimised, PosIniSave leaves no file, and Active brings the window back from minimised.
    form->setWindowState(Qt::WindowMinimized);
    form->PosIniSave();
    EXPECT_FALSE(QFileInfo::exists(ini));
    form->Active();
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);

    // A maximised window writes its state only and reopens maximised.
    form->showMaximized();
    // When maximised, the state is stored as 2 and no Left value is written.
    form->PosIniSave();
    {
        TIniFile file(ini);
        EXPECT_EQ(file.ReadInteger(section, "State", -1), 2);
        EXPECT_FALSE(file.ValueExists(section, "Left"));
    }
    form->close();
    // The closed window is deleted, and reopening the note reads the saved state, so it comes up
    // maximised.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    INoteView *again = Open(a, false, true);
    EXPECT_TRUE(FTabs->NoteFormOf(again)->windowState() & Qt::WindowMaximized);
}

TEST_F(NoteTabsTest, NormalBoundsAreRestoredAndMissingFileLeavesTheWindow)
{
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2};
    const QString section = DesktopSizeSection(QStringLiteral("Pos"));
    // The bounds are written before the window opens, so that it reads them.
    QDir().mkpath(PathOf("content/guid-a"));
    {
        TIniFile file(PathOf("content/guid-a/WindowPos.ini"));
        file.WriteInteger(section, "State", 0);
        file.WriteInteger(section, "Left", 40);
        file.WriteInteger(section, "Top", 50);
        file.WriteInteger(section, "Width", 610);
        file.WriteInteger(section, "Height", 420);
    }
    TNoteForm *fa = FTabs->NoteFormOf(Open(a, false, true));
    EXPECT_EQ(fa->size(), QSize(610, 420));
    // Left and Top place the frame's corner, not the client area's.
    EXPECT_EQ(fa->frameGeometry().topLeft(), QPoint(40, 50));

    // guid-b has no file, so its window keeps the default size of 628 by 442.
    TNoteForm *fb = FTabs->NoteFormOf(Open(b, false, true));
    EXPECT_EQ(fb->size(), QSize(628, 442));
}

// A window manager places a new note window where it likes: openbox centres it over the
// main window, which on a 1,000-pixel screen put its lower part below the screen's edge.
// Once framed, a window without a saved position lies wholly on the screen's free area,
// moved no further than that.
TEST_F(NoteTabsTest, ToWindowPutsTheNoteWindowWhollyOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Stands in for the window manager: a note window comes up with its top 200 pixels
    // above the screen's lower edge.
    class TLowPlacement : public QObject {
    public:
        explicit TLowPlacement(QRect AArea) : FArea(AArea) {}
        QPoint Placed;

    protected:
        bool eventFilter(QObject *AWatched, QEvent *AEvent) override
        {
            // On Show, every note window is moved 150 pixels in from the left of the free area and
            // 200 above its bottom.
            if (auto *form = qobject_cast<TNoteForm *>(AWatched); form && AEvent->type() == QEvent::Show) {
                Placed = QPoint(FArea.left() + 150, FArea.bottom() - 200);
                form->move(Placed);
            }
            // Returns false, so the show event still reaches the window.
            return false;
        }

    private:
        QRect FArea;
    } placement(area);
    qApp->installEventFilter(&placement);
    TFakeNote a{"guid-a", 1};
    INoteView *fa = Open(a, false, false);
    FTabs->ChangeTabToWindow(fa);
    // Removed right after the window is shown, so any later move comes from the controller.
    qApp->removeEventFilter(&placement);
    TNoteForm *form = FTabs->NoteFormOf(fa);
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(placement.Placed.isNull()) << "the window was not shown";
    // Moves may be applied later by the window system, hence the wait.
    EXPECT_TRUE(ProcessEventsUntil([&] { return area.contains(form->frameGeometry()); }, 5000))
        << form->frameGeometry().y() << " + " << form->frameGeometry().height() << " on " << area.height();
    EXPECT_EQ(form->size(), QSize(628, 442));
    // The window is moved only up: its left edge is unchanged and its bottom lies flush with the
    // area's bottom.
    EXPECT_EQ(form->frameGeometry().left(), placement.Placed.x());
    EXPECT_EQ(form->frameGeometry().bottom(), area.bottom());
}

TEST_F(NoteTabsTest, ScreenshotOfTwoTabsAndANoteWindow)
{
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2}, c{"guid-c", 3};
    Open(a, false, false);
    Open(b, true, false);
    FPageControl->resize(700, 300);
    FPageControl->show();
    INoteView *fc = Open(c, false, true);
    TNoteForm *form = FTabs->NoteFormOf(fc);
    form->resize(400, 200);
    QCoreApplication::processEvents();
    // The saved images are for people to look at; the checks below use the images in memory.
    const QString dir = QDir::tempPath() + QStringLiteral("/sorvanel-screens");
    QDir().mkpath(dir);
    const QImage tabs = FPageControl->grab().toImage();
    const QImage window = form->grab().toImage();
    ASSERT_FALSE(tabs.isNull());
    ASSERT_FALSE(window.isNull());
    tabs.save(dir + QStringLiteral("/note-tabs.png"));
    window.save(dir + QStringLiteral("/note-window.png"));

    // Dark (text) pixels inside a rectangle of an image.
    const auto textPixels = [](const QImage &AImage, const QRect &ARect) {
        // Counts pixels whose HSV value is below 100, taken as caption or title text.
        int n = 0;
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            for (int x = ARect.left(); x <= ARect.right(); ++x)
                n += AImage.pixelColor(x, y).value() < 100;
        return n;
    };
    // Two tabs with their captions, the second one current and drawn apart from the first.
    ASSERT_EQ(TabCount(), 2);
    EXPECT_EQ(FPageControl->tabText(0), "Note guid-a");
    EXPECT_EQ(FPageControl->tabText(1), "Note guid-b");
    EXPECT_EQ(FPageControl->currentIndex(), 1);
    // tabRect is in the bar's coordinates, so it is shifted into those of the grabbed page control
    // image.
    const QPoint barAt = Bar()->mapTo(FPageControl.get(), QPoint(0, 0));
    const QRect first = Bar()->tabRect(0).translated(barAt);
    const QRect second = Bar()->tabRect(1).translated(barAt);
    EXPECT_GT(textPixels(tabs, first), 20) << "no caption on the first tab";
    EXPECT_GT(textPixels(tabs, second), 20) << "no caption on the second tab";
    EXPECT_NE(tabs.copy(first).scaled(20, 10), tabs.copy(second).scaled(20, 10));
    // The current tab shows its view's text; the window shows the third note's.
    QWidget *page = FPageControl->currentWidget();
    // The current page holds the fake view's label, so its text pixels show the view was drawn.
    EXPECT_GT(textPixels(tabs, QRect(page->mapTo(FPageControl.get(), QPoint(0, 0)), page->size())), 20);
    EXPECT_EQ(form->windowTitle(), "Note guid-c");
    EXPECT_GT(textPixels(window, window.rect()), 20);
}

// The main window's tree rebuild starts with CloseAllFrame.
class NoteTabsMainFormTest : public testsupport::ConfigFolderTest {};

TEST_F(NoteTabsMainFormTest, RebuildClosesEveryWindowAndLeavesOneEmptyTab)
{
    TMainFormOptions options;
    options.Arguments = {"/NA"};
    options.ProgramDir = PathOf("program");
    options.WorkerStopBound = 300ms;
    // A real main window with its own note tabs; the hooks are swapped in before any note opens.
    TGuiMainForm form(options);
    form.NoteTabs()->Hooks.CreateFrame = [this] { return new TFakeNoteView(PathOf("content")); };
    form.NoteTabs()->Hooks.ItemGuid = [](const TTavroEvernoteItem *AItem) { return AsFake(AItem)->Guid; };
    TFakeNote a{"guid-a", 1}, b{"guid-b", 2};
    form.AddTabsheet(nullptr);
    form.OpenNoteByNoteItem(AsItem(&a), true, false);
    form.OpenNoteByNoteItem(AsItem(&b), false, true);
    EXPECT_EQ(form.NoteTabs()->NoteForms().size(), 1);

    // Calling CloseAllFrame on the main window reaches its note tabs: the window closes and one
    // empty tab is left.
    form.CloseAllFrame();
    EXPECT_TRUE(form.NoteTabs()->NoteForms().isEmpty());
    ASSERT_EQ(form.NotePageControl()->count(), 1);
    EXPECT_EQ(form.ActiveNoteFrame()->EvernoteItem(), nullptr);
    EXPECT_EQ(form.FindNoteFrame("guid-b"), nullptr);
}
