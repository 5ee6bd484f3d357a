// The result lists and the note tabs of the main window bound to the account's note
// items, against the fake service.
#include "support/EventWait.h"
#include "support/SharedNotebookStandIn.h"
#include "app/FindResultList.h"
#include "app/GuiMainForm.h"
#include "app/NotebookTree.h"
#include "app/SearchController.h"
#include "app/TreeNodeData.h"
#include "app/notes/NoteForm.h"
#include "app/notes/NotePageControl.h"
#include "app/notes/NoteTabs.h"
#include "app/notes/NoteView.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/GuidValue.h"
#include "evernote/JsonFile.h"
#include "evernote/LinkedNotebookIntf.h"
#include "evernote/SummaryDownload.h"
#include "evernote/ThumbnailDownload.h"
#include "support/ConfigFolder.h"

#include <FakeEvernote.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Stands for the note view: it keeps its own copy of the item it is given, as the
// real view does, and records what it loaded.
class TStandInView : public QWidget, public INoteView {
public:
    // A plain widget with an empty vertical layout; nothing of the note is drawn in it.
    TStandInView() { new QVBoxLayout(this); }

    QWidget *Widget() override { return this; }
    // Empty guid, zero sequence number and empty cache folder while no item is held, as after
    // FreeEvernoteItem.
    QString Guid() const override { return FCopy ? FCopy->Guid() : QString(); }
    QString Title() const override { return FTitle; }
    void SetTitle(const QString &ATitle) override
    {
        FTitle = ATitle;
        setWindowTitle(ATitle);
    }
    TTavroEvernoteItem *EvernoteItem() const override { return FCopy.get(); }
    qint32 NoteUpdateSequenceNum() const override { return FCopy ? FCopy->UpdateSequenceNum() : 0; }
    QString NoteContentCacheDir() const override { return FCopy ? FCopy->ContentCacheDir() : QString(); }
    // Records the pointer it was given, then builds its own item with the same account and linked
    // notebook, from the full note when the source has one and otherwise from its metadata. The
    // tests compare this copy with the list's item to show that the view holds no pointer into the
    // list. The second parameter is ignored.
    void LoadEvernoteItem(TTavroEvernoteItem *AItem, bool) override
    {
        LoadedFrom.append(AItem);
        FCopy = AItem->Note() ? std::make_unique<TTavroEvernoteItem>(AItem->RootEvernote(), AItem->Note(),
                                                                      AItem->LinkedNotebook())
                              : std::make_unique<TTavroEvernoteItem>(AItem->RootEvernote(), AItem->NoteMetadata(),
                                                                      AItem->LinkedNotebook());
        SetTitle(FCopy->Title());
    }
    void ReloadNote() override {}
    void FreeEvernoteItem() override { FCopy.reset(); }
    void ReloadBrowser() override {}
    bool GetWebViewScrollPos(qint32 &, qint32 &) override { return false; }
    void SetWebViewScrollPos(qint32, qint32) override {}
    QAction *MenuAction(const QString &) const override { return nullptr; }
    void SetEvernoteResourceDirVisible(bool) override {}

    // Every item pointer passed to LoadEvernoteItem, in order; its size shows whether a view was
    // loaded again.
    QList<const TTavroEvernoteItem *> LoadedFrom;

private:
    // Owned copy, replaced on each load and released by FreeEvernoteItem.
    std::unique_ptr<TTavroEvernoteItem> FCopy;
    QString FTitle;
};

// Null when AView is null or is not a TStandInView.
TStandInView *StandIn(INoteView *AView)
{
    return dynamic_cast<TStandInView *>(AView);
}

// Counts the paints of a widget that happen once both files are there.
class TPaintAfterFiles : public QObject {
public:
    TPaintAfterFiles(QStringList AFiles) : FFiles(std::move(AFiles)) {}
    // A paint counts only if every file in FFiles exists at that moment, so paints before the
    // downloads end are ignored. With an empty list every paint counts. Returning false lets the
    // widget paint as usual.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint
            && std::all_of(FFiles.begin(), FFiles.end(), [](const QString &f) { return QFile::exists(f); }))
            ++Paints;
        return false;
    }
    int Paints = 0;

private:
    QStringList FFiles;
};

} // namespace

// Alice owns Inbox; bob owns Recipes and shares it with alice; each user has a token on a shard of
// its own. Each test adds its notes before calling MakeForm, so the notes are on the service
// before the form's first search.
class ResultListNoteItemTest : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();

        FAlice = FFake.AddUser("alice", "s1");
        FBob = FFake.AddUser("bob", "s2");
        FAliceToken = TFakeEvernote::MakeToken("s1", FAlice);
        FBobToken = TFakeEvernote::MakeToken("s2", FBob);
        FFake.AddToken(FAlice, FAliceToken);
        FFake.AddToken(FBob, FBobToken);
        FInbox = FFake.AddNotebook(FAlice, "Inbox");
        FRecipes = FFake.AddNotebook(FBob, "Recipes");
        FLinkedGuid = FFake.ShareNotebook(FBob, FRecipes, FAlice, "Bob's recipes");
    }
    void TearDown() override
    {
        FForm.reset();
        // Objects the form scheduled for deletion are deleted now, while the fake service and the
        // config folder still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FFake.Stop();
        ConfigFolderTest::TearDown();
    }

    // Creation time is fixed. The update time is 2000000 + AUpdated * 1000, so 3 gives 2003000.
    // Under the form's descending sort order 2, the tests rely on a higher AUpdated being listed
    // first. The resource is what gives the note a thumbnail to download.
    std::string AddNote(int32_t AUser, const std::string &ANotebook, const std::string &ATitle, int AUpdated,
                        bool AWithResource = false)
    {
        auto note = TFakeEvernote::MakeNote(ATitle, "<p>" + ATitle + " body text</p>", ANotebook);
        note.__set_created(1000000);
        note.__set_updated(2000000 + AUpdated * 1000);
        if (AWithResource)
            note.__set_resources({TFakeEvernote::MakeResource("image/png", "not really a png", "a.png")});
        return FFake.AddNote(AUser, note);
    }

    // The main window with alice's account from "accounts.json", signed in, note views
    // standing in for the real ones, and a tree of her Inbox and Bob's shared notebook.
    void MakeForm()
    {
        // The service must be running before its store URL goes into the account file.
        ASSERT_TRUE(FFake.Start());
        TEvernoteAccountList list;
        TEvernoteAccount entry;
        entry.token = QString::fromStdString(FAliceToken);
        entry.shard = "s1";
        entry.storeUrl = QString::fromStdString(FFake.NoteStoreUrl("s1"));
        entry.userid = FAlice;
        entry.expiry = QDateTime::currentDateTime().addDays(1);
        list.accounts.append(entry);
        // The form reads its accounts from this file when it is constructed, so the file must
        // exist before the form is made.
        ASSERT_TRUE(SaveJsonRecord(PathOf("config/Dralmoxen/Sorvanel/accounts.json"), list, TJsonFileKind::Secret));

        TMainFormOptions options;
        options.ProgramDir = PathOf("program");
        options.WorkerStopBound = 300ms;
        FForm = std::make_unique<TGuiMainForm>(options);
        ASSERT_EQ(FForm->EvernoteList().size(), 1u);
        FAccount = FForm->EvernoteList()[0].get();
        // The tree's build signs the account in and reads its lists.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !FForm->NotebookTreeView()->IsBuilding(); }));
        // The build chose its first node, whose search would start once the tree's change
        // delay is over, possibly in the middle of a test's own search and replacing its
        // list: it runs now, and is over once its chain has ended.
        FForm->NotebookTreeView()->ChangeNow();
        // A null override cursor shows that the search started by ChangeNow has ended.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([] { return QApplication::overrideCursor() == nullptr; }));
        ASSERT_TRUE(FAccount->Enable());
        // First page 20 notes, then pages of 50, up to 100 notes in all; sort order 2, descending.
        FForm->Config().searchFirstCount = 20;
        FForm->Config().searchMax = 100;
        FForm->Config().searchLimit = 50;
        FForm->Preference().sortOrder = 2;
        FForm->Preference().sortAsc = false;
        // Set before CloseAllFrame, so the empty tab it leaves gets a TStandInView, which
        // ActiveView relies on.
        FForm->NoteTabs()->Hooks.CreateFrame = [] { return new TStandInView; };
        FForm->CloseAllFrame(); // one empty tab with a view
        FForm->resize(1000, 700);

        QTreeWidget *tree = FForm->NotebookTreeView();
        // Blocked signals keep the tree's change handler from starting searches while nodes are
        // added.
        tree->blockSignals(true);
        // Nodes of their own, so the shared notebook needs no sign-in of its own.
        auto *root = new QTreeWidgetItem(tree, {"alice (test)"});
        treenode::SetAccount(root, FAccount);
        FInboxNode = Node(root, "Notebook", FInbox, "Inbox");
        // Bob's notebook is reached with bob's store URL and token, handed to the node as its
        // linked notebook.
        FShared = std::make_shared<testsupport::TSharedNotebookStandIn>(FFake.NoteStoreUrl("s2"), FBobToken, FRecipes);
        FLinkedNode = Node(root, "LinkedNotebook", FLinkedGuid, "Bob's recipes",
                           std::shared_ptr<ITavroLinkedNotebook>(FShared));
        tree->blockSignals(false);
    }

    // FNodeData owns the TGuidValue, which must live as long as the tree item pointing to it.
    // AData carries extra node data such as the linked notebook.
    QTreeWidgetItem *Node(QTreeWidgetItem *AParent, const QString &AType, const std::string &AGuid,
                          const QString &AValue, std::any AData = {})
    {
        FNodeData.push_back(
            std::make_unique<TGuidValue>(FAccount, AType, QString::fromStdString(AGuid), AValue, std::move(AData)));
        auto *node = new QTreeWidgetItem(AParent, {AValue});
        treenode::SetGuidValue(node, FNodeData.back().get());
        return node;
    }

    void SetListType(int AType)
    {
        FForm->Preference().listType = quint8(AType);
        // Makes the stored list type take effect: 0 shows the report list, 1 the summary list.
        FForm->Search().ApplyFindListType();
    }

    // Searches the node and waits until the chain has ended.
    void Search(QTreeWidgetItem *ANode, size_t AExpected)
    {
        // An empty box, so the node alone decides what is searched.
        FForm->SearchWordsBox()->clear();
        // The selection change would start a search of its own; with signals blocked, only
        // ExecuteSearch starts the one that is waited for.
        FForm->NotebookTreeView()->blockSignals(true);
        FForm->NotebookTreeView()->setCurrentItem(ANode);
        FForm->NotebookTreeView()->blockSignals(false);
        FForm->ExecuteSearch();
        // Done once the busy cursor is off and the list holds AExpected notes; on a timeout the
        // size is printed.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
            return QApplication::overrideCursor() == nullptr && List().size() == AExpected;
        })) << List().size();
    }

    const TFindResultList &List() const { return FForm->Search().FindResultList(); }
    // The account's note item behind a row; the interface allows null.
    TTavroEvernoteItem *ItemAt(size_t ARow) const { return List().at(ARow)->NoteItem(); }
    TNotePageControl *Tabs() const { return FForm->NotePageControl(); }
    TStandInView *ActiveView() const { return StandIn(FForm->ActiveNoteFrame()); }

    TFakeEvernote FFake;
    int32_t FAlice = 0, FBob = 0;
    std::string FAliceToken, FBobToken, FInbox, FRecipes, FLinkedGuid;
    std::unique_ptr<TGuiMainForm> FForm;
    TTavroEvernote *FAccount = nullptr;
    std::shared_ptr<testsupport::TSharedNotebookStandIn> FShared;
    // Owns the data of the tree nodes added in MakeForm.
    TGuidValueList FNodeData;
    QTreeWidgetItem *FInboxNode = nullptr, *FLinkedNode = nullptr;
};

// List entries must carry the page's account. For the shared notebook they must carry the very
// linked-notebook object the node was given.
TEST_F(ResultListNoteItemTest, ListEntriesAreNoteItemsOfThePageAccountAndLinkedNotebook)
{
    const std::string plan = AddNote(FAlice, FInbox, "Plan", 2);
    AddNote(FAlice, FInbox, "Older", 1);
    const std::string soup = AddNote(FBob, FRecipes, "Soup", 3);
    MakeForm();
    SetListType(0);

    Search(FInboxNode, 2);
    TTavroEvernoteItem *first = ItemAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Guid(), QString::fromStdString(plan));
    EXPECT_EQ(first->RootEvernote(), FAccount);
    EXPECT_EQ(first->LinkedNotebook(), nullptr);
    EXPECT_EQ(first->NotebookName(), "Inbox");
    EXPECT_EQ(ItemAt(1)->Title(), "Older");

    Search(FLinkedNode, 1);
    TTavroEvernoteItem *shared = ItemAt(0);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->Guid(), QString::fromStdString(soup));
    EXPECT_EQ(shared->RootEvernote(), FAccount);
    // Compared by pointer: the item keeps the node's own linked notebook object.
    EXPECT_EQ(shared->LinkedNotebook().get(), FShared.get());
    EXPECT_EQ(shared->NotebookGuid(), FShared->Guid());
}

// Thumbnail and summary are requested only when an item is drawn. The test then waits for a paint
// that comes after both files exist, without asking for one itself.
TEST_F(ResultListNoteItemTest, ThumbnailAndSummaryArriveAndTheListRepaintsItself)
{
    AddNote(FAlice, FInbox, "Rocket", 1, true);
    MakeForm();
    FForm->Preference().showThumbnail = true;
    FForm->Preference().showSummary = true;
    SetListType(1);
    FForm->show();
    QListView *list = FForm->Search().SummaryList();
    // Room for two summary rows of 84 pixels.
    list->resize(420, 84 * 2);

    Search(FInboxNode, 1);
    TTavroEvernoteItem *item = ItemAt(0);
    ASSERT_TRUE(item);
    const QString thumbnail = item->ThumbnailFilePath(75);
    const QString summary = item->ContentSummaryFilePath();
    TPaintAfterFiles paints({thumbnail, summary});
    list->viewport()->installEventFilter(&paints);

    // Drawing the item asks for both files; nothing is there yet.
    list->viewport()->grab();
    EXPECT_FALSE(QFile::exists(thumbnail));
    // Exactly one request is queued with each downloader.
    EXPECT_EQ(FAccount->ThmbnailDownload().UrlFilenameList().size(), 1);
    EXPECT_EQ(FAccount->SummaryDownload().NoteStoreTokenGuidList().size(), 1);

    // Nobody draws the list again here: the arrivals themselves repaint it.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return paints.Paints > 0; }, 15000));
    list->viewport()->removeEventFilter(&paints);
    EXPECT_EQ(List()[0]->ThumbnailPath(75), thumbnail);
    EXPECT_TRUE(List()[0]->ContentSummary().contains("Rocket body text"));

    const QImage file(thumbnail);
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(file.width(), 75);
    const QImage shot = list->viewport()->grab().toImage();
    const int width = list->viewport()->width();
    // The thumbnail is drawn 4 pixels in from the right and top edges, so the screen pixel 10,10
    // inside it must equal the file's pixel 10,10.
    EXPECT_EQ(shot.pixelColor(width - 4 - 75 + 10, 4 + 10), file.pixelColor(10, 10));
}

// Plain click, new tab and window each load a view. Clearing the results afterwards must not
// affect what the views hold.
TEST_F(ResultListNoteItemTest, ClicksOpenInTheActiveTabANewTabOrAWindowWithTheViewsOwnCopy)
{
    AddNote(FAlice, FInbox, "First", 3);
    AddNote(FAlice, FInbox, "Second", 2);
    AddNote(FAlice, FInbox, "Third", 1);
    MakeForm();
    SetListType(1);
    FForm->show();
    QListView *list = FForm->Search().SummaryList();

    // The chain's end selects the first item and opens it in the active tab.
    Search(FInboxNode, 3);
    ASSERT_TRUE(ActiveView());
    EXPECT_EQ(ActiveView()->Guid(), ItemAt(0)->Guid());
    EXPECT_EQ(ActiveView()->LoadedFrom, QList<const TTavroEvernoteItem *>{ItemAt(0)});
    // A different pointer: the view holds its own copy, not the list's item.
    EXPECT_NE(ActiveView()->EvernoteItem(), ItemAt(0));

    // A plain click on the second item loads it into the same tab.
    const QRect second = list->visualRect(FForm->Search().Model()->index(1, 0));
    // A real press and release at the row's centre, sent to the viewport where the list takes
    // mouse input.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, second.center(), list->viewport()->mapToGlobal(second.center()), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
    // Still one tab: a plain click replaces the note of the active tab.
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(ActiveView()->Guid(), ItemAt(1)->Guid());

    // With Ctrl the list asks for a new tab, with Shift for a window.
    FForm->OpenNoteByNoteItem(List()[2].get(), true, false);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(ActiveView()->Guid(), ItemAt(2)->Guid());
    FForm->OpenNoteByNoteItem(List()[0].get(), false, true);
    // The window is a note form of its own, so the tab count stays 2.
    ASSERT_EQ(FForm->NoteTabs()->NoteForms().size(), 1);
    INoteView *windowView = FForm->NoteTabs()->NoteForms()[0]->NoteFrame();
    ASSERT_TRUE(windowView);
    EXPECT_EQ(windowView->Guid(), ItemAt(0)->Guid());
    EXPECT_EQ(Tabs()->count(), 2);

    // A new search frees the list's items; the views keep their own copies.
    const QString secondGuid = ItemAt(1)->Guid();
    // Clearing the results destroys the list's items; the views' copies must still answer.
    FForm->Search().ClearFindResult();
    ASSERT_TRUE(List().empty());
    // Tab 0 shows the second note since the plain click.
    INoteView *first = FForm->NoteFrameByTab(qobject_cast<TNoteTabSheet *>(Tabs()->widget(0)));
    ASSERT_TRUE(first && first->EvernoteItem());
    EXPECT_EQ(first->EvernoteItem()->Guid(), secondGuid);
    EXPECT_EQ(first->EvernoteItem()->Title(), "Second");
    EXPECT_EQ(first->EvernoteItem()->NotebookName(), "Inbox");
}

// Activating a tab selects its note's row, and selecting a row for a note already shown loads
// nothing again.
TEST_F(ResultListNoteItemTest, ActivatingAViewSelectsItsNoteInTheListWithoutOpeningItAgain)
{
    AddNote(FAlice, FInbox, "First", 2);
    AddNote(FAlice, FInbox, "Second", 1);
    MakeForm();
    SetListType(0);
    FForm->show();
    QTreeView *report = FForm->Search().ReportList();

    Search(FInboxNode, 2);
    auto *firstView = ActiveView();
    ASSERT_TRUE(firstView);
    EXPECT_EQ(firstView->Guid(), ItemAt(0)->Guid());
    FForm->OpenNoteByNoteItem(List()[1].get(), true, false);
    auto *secondView = ActiveView();
    ASSERT_NE(secondView, firstView);
    report->setCurrentIndex(FForm->Search().Model()->index(1, 0));
    ASSERT_EQ(firstView->LoadedFrom.size(), 1);
    ASSERT_EQ(secondView->LoadedFrom.size(), 1);

    // Switching to the first tab moves the report list's current row to that tab's note.
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(report->currentIndex().row(), 0);
    // Returns the row it selected, 1 for the second note.
    EXPECT_EQ(FForm->FindResultListNoteSelect(secondView->EvernoteItem()), 1);
    EXPECT_EQ(report->currentIndex().row(), 1);
    // Selecting the row for a shown note neither reloads a view nor moves the tabs.
    EXPECT_EQ(firstView->LoadedFrom.size(), 1);
    EXPECT_EQ(secondView->LoadedFrom.size(), 1);
    EXPECT_EQ(Tabs()->currentIndex(), 0);

    // An item built from empty metadata matches no row.
    TTavroEvernoteItem other(FAccount, std::make_shared<const evernote::edam::NoteMetadata>());
    EXPECT_EQ(FForm->FindResultListNoteSelect(&other), -1);
}

TEST_F(ResultListNoteItemTest, LinkOpensTheNoteOnceFetchedAndAFailedFetchOpensNothing)
{
    const std::string plan = AddNote(FAlice, FInbox, "Plan", 1);
    // A guid the fake service was never given.
    const std::string gone = "0a1b2c3d-0000-0000-0000-00000000dead";
    MakeForm();
    const QString planGuid = QString::fromStdString(plan);

    // The fetch runs on a worker: the call returns before the note is there.
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 300, 1, "getNoteWithResultSpec"));
    // The flags are new tab and window, as in OpenNoteByNoteItem; null means nothing was shown
    // yet.
    EXPECT_EQ(FForm->OpenNoteByGuid(FAlice, "s1", planGuid, {}, true, false), nullptr);
    EXPECT_EQ(Tabs()->count(), 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return FForm->FindNoteFrame(planGuid) != nullptr; }));
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(ActiveView()->Guid(), planGuid);
    EXPECT_EQ(ActiveView()->EvernoteItem()->Title(), "Plan");
    ASSERT_TRUE(ActiveView()->EvernoteItem()->Note());

    // Shown already: only brought to the front, whatever was asked.
    Tabs()->setCurrentIndex(0);
    // A window is asked for, yet the existing tab comes to the front and no note form is made.
    EXPECT_EQ(FForm->OpenNoteByGuid(FAlice, "s1", planGuid, {}, false, true), FForm->FindNoteFrame(planGuid));
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    EXPECT_TRUE(FForm->NoteTabs()->NoteForms().isEmpty());

    // A note the service does not have: a status text, nothing opened.
    FForm->OpenNoteByGuid(FAlice, "s1", QString::fromStdString(gone), {}, true, false);
    // The failure is shown in status panel 2 with the name of the failing call.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return FForm->StatusText(2) == "error: getNoteWithResultSpec"; }));
    EXPECT_EQ(Tabs()->count(), 2);

    // No account for the link: nothing asked, nothing opened.
    const int calls = FFake.CallCount();
    FForm->OpenNoteByGuid(FAlice + 100, "s1", planGuid + "x", {}, true, false);
    FForm->OpenNoteByGuid(FAlice, "s7", planGuid + "x", {}, true, false);
    testsupport::ProcessEventsFor(200);
    EXPECT_EQ(FFake.CallCount(), calls);
    EXPECT_EQ(Tabs()->count(), 2);
}

// The link is asked for while the tree is building; the note must open only once the build is
// over.
TEST_F(ResultListNoteItemTest, LinkDuringATreeBuildOpensOnceTheBuildIsOver)
{
    const QString plan = QString::fromStdString(AddNote(FAlice, FInbox, "Plan", 1));
    MakeForm();
    // Starts a new build of the tree.
    ASSERT_TRUE(FForm->NotebookTreeView()->CreateRootNode());
    ASSERT_TRUE(FForm->NotebookTreeView()->IsBuilding());
    FForm->OpenNoteByGuid(FAlice, "s1", plan, {}, true, false);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return FForm->FindNoteFrame(plan) != nullptr; }));
    EXPECT_FALSE(FForm->NotebookTreeView()->IsBuilding());
    EXPECT_EQ(Tabs()->count(), 2);
}

TEST_F(ResultListNoteItemTest, AWindowClosedWhileTheNoteIsFetchedIsLeftAlone)
{
    const std::string plan = AddNote(FAlice, FInbox, "Plan", 1);
    MakeForm();
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 400, 1, "getNoteWithResultSpec"));
    FForm->OpenNoteByGuid(FAlice, "s1", QString::fromStdString(plan), {}, true, false);
    // The form is destroyed while the slowed fetch is still running.
    FForm.reset();
    // The worker ends later on its own; its result finds no window and is dropped.
    testsupport::ProcessEventsFor(700);
    // Passes as long as the late result does no harm on arrival.
    SUCCEED();
}
