/*
 * Builds a notebook tree against a fake Evernote service with two accounts. It checks that a
 * shortcut record made from each kind of tree node, or from a note in the result lists, carries
 * the right account, fields, caption and image. It also checks that the tree finds the same node
 * again from that record. The fixture starts the fake service and hands the tree a host whose work
 * runs in a worker group. It then creates the root and waits on the event loop until the build
 * ends. Teardown cancels any build before joining the workers.
 */
#include "app/FavoriteList.h"
#include "app/FavoriteNode.h"
#include "app/FindResultList.h"
#include "app/NotebookTree.h"
#include "app/WorkerGroup.h"
#include "evernote/Evernote.h"
#include "evernote/LinkedNotebook.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QDateTime>

#include <FakeEvernote.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A note of the result lists, as the lists hand it over.
class TShortcutNote final : public IFindResultNote {
public:
    // A stub where only Guid, RootEvernote and LinkedNotebook carry test data; every other member
    // returns a fixed value. The account pointer is not owned and points into the fixture's
    // Accounts.
    TShortcutNote(QString AGuid, TTavroEvernote *AAccount, std::shared_ptr<ITavroLinkedNotebook> ALinked)
        : FGuid(std::move(AGuid)), FAccount(AAccount), FLinked(std::move(ALinked))
    {
    }
    QString Guid() const override { return FGuid; }
    qint32 UpdateSequenceNum() const override { return 1; }
    QString Title() const override { return "title"; }
    QDateTime Created() const override { return {}; }
    QDateTime Updated() const override { return {}; }
    QDateTime Deleted() const override { return {}; }
    QStringList TagNames() const override { return {}; }
    QString ThumbnailPath(int) override { return {}; }
    QString ContentSummary() override { return {}; }
    TTavroEvernote *RootEvernote() const override { return FAccount; }
    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook() const override { return FLinked; }
    TTavroEvernoteItem *NoteItem() const override { return nullptr; }

private:
    QString FGuid;
    TTavroEvernote *FAccount;
    std::shared_ptr<ITavroLinkedNotebook> FLinked;
};

// Collects a node and then its descendants, depth first, in child order.
void PreOrder(QTreeWidgetItem *ANode, std::vector<QTreeWidgetItem *> &AOut)
{
    AOut.push_back(ANode);
    for (int i = 0; i < ANode->childCount(); ++i)
        PreOrder(ANode->child(i), AOut);
}

QString Path(const QTreeWidgetItem *ANode)
{
    return ANode ? (ANode->parent() ? Path(ANode->parent()) + "/" : QString()) + ANode->text(0) : "(none)";
}

} // namespace

// Two accounts with every kind of node: notebooks in a stack and loose, tags nested, a
// linked notebook of the other account with its tag, and the trash.
class FavoriteNodeTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        alice = fake.AddUser("alice", "s1");
        bob = fake.AddUser("bob", "s2");
        inbox = fake.AddNotebook(alice, "Inbox");
        plans = fake.AddNotebook(alice, "Plans", "Work");
        todo = fake.AddTag(alice, "todo");
        fake.AddTag(alice, "urgent", todo);
        recipes = fake.AddNotebook(bob, "Recipes");
        soup = fake.AddTag(bob, "soup");
        auto note = TFakeEvernote::MakeNote("Soup", "<p>x</p>", recipes);
        note.__set_tagGuids({soup});
        fake.AddNote(bob, note);
        fake.ShareNotebook(bob, recipes, alice, "Bob's recipes");
        ASSERT_TRUE(fake.Start());

        // No pause between build steps, so the wait below ends soon.
        Tree.SetBuildPause(0ms);
        TNotebookTreeHost host;
        // The host reads Accounts only when it is called, so filling the vector in the loop below
        // still reaches the tree.
        host.Accounts = [this] { return Accounts; };
        host.StatusInfo = [](const QString &, int, int) {};
        host.PreferenceDirectory = [this] { return Dir(); };
        host.ShowCount = [] { return false; };
        host.TagColor = [](const QString &) -> std::optional<QColor> { return std::nullopt; };
        host.CloseAllFrame = [] {};
        host.StartWorker = [this](TWorkerGroup::TWork AWork) { return Workers.Start(std::move(AWork)); };
        Tree.SetHost(host);
        // Each account gets a token valid for about a year, registered with the fake, plus the
        // note store URL of its shard and its own data folder.
        for (auto [id, shard] : {std::pair{alice, "s1"}, std::pair{bob, "s2"}}) {
            const std::string token = TFakeEvernote::MakeToken(
                shard, id, 0, QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000);
            fake.AddToken(id, token);
            Accounts.push_back(std::make_shared<TTavroEvernote>(QString::fromStdString(token),
                                                                QString::fromStdString(fake.NoteStoreUrl(shard)),
                                                                PathOf(QString("data-%1").arg(id))));
        }
        // Creating the root starts the build; the wait keeps events flowing until the build is
        // done.
        ASSERT_TRUE(Tree.CreateRootNode());
        ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return !Tree.IsBuilding(); }));
    }
    void TearDown() override
    {
        // Cancelling first lets the workers finish, so the join can succeed within its limit.
        Tree.CancelBuild();
        EXPECT_TRUE(Workers.StopAndJoin(20s));
    }

    // Searches every top-level item in pre-order and returns the first node whose path matches, or
    // nullptr.
    QTreeWidgetItem *Find(const QString &APath) const
    {
        for (int i = 0; i < Tree.topLevelItemCount(); ++i) {
            std::vector<QTreeWidgetItem *> nodes;
            PreOrder(Tree.topLevelItem(i), nodes);
            for (QTreeWidgetItem *node : nodes)
                if (Path(node) == APath)
                    return node;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the tree goes before the workers, the accounts
    // and the fake service.
    TFakeEvernote fake;
    int32_t alice = 0, bob = 0;
    std::string inbox, plans, todo, recipes, soup;
    std::vector<std::shared_ptr<TTavroEvernote>> Accounts;
    TWorkerGroup Workers;
    TNotebookTreeView Tree;
};

// For each node, the record must carry the owning account's shard and userId and leave name, words
// and noteGuid empty. With the caption as its name, it must show the expected image and lead
// FindFavoriteNode to the expected node. The top item is "All accounts", above the accounts.
TEST_F(FavoriteNodeTest, EveryNodeKindComesBackFromItsShortcut)
{
    const QString a = QString::number(alice);
    const struct {
        QString Node;
        QString Caption;
        int Image;
        QString Found; // the node the shortcut finds again
    } cases[] = {
        {"alice", "alice", 0, "alice"},
        {"alice/Notebooks", "alice", 1, "alice/Notebooks"},
        {"alice/Notebooks/Work", "Work", 0, "alice/Notebooks/Work"},
        {"alice/Notebooks/Work/Plans", "Plans", 1, "alice/Notebooks/Work/Plans"},
        {"alice/Notebooks/Inbox", "Inbox", 1, "alice/Notebooks/Inbox"},
        {"alice/Linked Notebooks", "LinkedNotebook", 3, "alice/Linked Notebooks"},
        {"alice/Linked Notebooks/Bob's recipes", "Bob's recipes", 3, "alice/Linked Notebooks/Bob's recipes"},
        {"alice/Linked Notebooks/Bob's recipes/soup", "soup", 4, "alice/Linked Notebooks/Bob's recipes/soup"},
        {"alice/Tags", "Tag", 4, "alice/Tags"},
        {"alice/Tags/todo", "todo", 4, "alice/Tags/todo"},
        {"alice/Tags/todo/urgent", "urgent", 4, "alice/Tags/todo/urgent"},
        // Kept as it always was: the trash is not found again, its account root is.
        {"alice/Trash", "alice", 0, "alice"},
        {"bob/Notebooks/Recipes", "Recipes", 1, "bob/Notebooks/Recipes"},
        {"bob/Tags/soup", "soup", 4, "bob/Tags/soup"},
    };
    ASSERT_EQ(Tree.topLevelItem(0)->text(0), "All accounts");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Node.toStdString());
        QTreeWidgetItem *node = Find(c.Node);
        ASSERT_NE(node, nullptr);
        TFavoriteRecord record;
        QString caption;
        // The record and the caption are filled in place.
        favorites::FavoriteFromNode(record, node, caption);
        EXPECT_EQ(caption, c.Caption);
        EXPECT_EQ(record.shard, c.Node.startsWith("alice") ? "s1" : "s2");
        EXPECT_EQ(record.userId, c.Node.startsWith("alice") ? alice : bob);
        EXPECT_TRUE(record.name.isEmpty() && record.words.isEmpty() && record.noteGuid.isEmpty());
        // The button of a node shortcut is named; its image follows the fields.
        record.name = caption;
        EXPECT_EQ(favorites::FavoriteImageIndex(record), c.Image);
        EXPECT_EQ(Path(Tree.FindFavoriteNode(record)), c.Found);
    }

    // The fields themselves, where they name a service object.
    TFavoriteRecord record;
    QString caption;
    favorites::FavoriteFromNode(record, Find("alice/Notebooks/Inbox"), caption);
    EXPECT_EQ(record.notebookGuid.toStdString(), inbox);
    record = {};
    // A stack node records the stack's name and no notebook GUID.
    favorites::FavoriteFromNode(record, Find("alice/Notebooks/Work"), caption);
    EXPECT_EQ(record.stack, "Work");
    EXPECT_TRUE(record.notebookGuid.isEmpty());
    record = {};
    favorites::FavoriteFromNode(record, Find("alice/Linked Notebooks/Bob's recipes"), caption);
    // The shared notebook's own GUID names a linked notebook.
    EXPECT_EQ(record.linkedNotebookGuid.toStdString(), recipes);
    record = {};
    favorites::FavoriteFromNode(record, Find("alice/Linked Notebooks/Bob's recipes/soup"), caption);
    EXPECT_EQ(record.tagGuid.toStdString(), soup);
    // A tag under a linked notebook also records the GUID held by that linked notebook's node.
    EXPECT_EQ(record.linkedNotebookGuid,
              TNotebookTreeView::GuidValueOf(Find("alice/Linked Notebooks/Bob's recipes"))->Guid());
}

// A null node and the "All accounts" item both leave the record and the caption exactly as they
// were.
TEST_F(FavoriteNodeTest, NodesWithoutDataChangeNothing)
{
    TFavoriteRecord record;
    record.words = "kept";
    QString caption = "kept";
    favorites::FavoriteFromNode(record, nullptr, caption);
    favorites::FavoriteFromNode(record, Find("All accounts"), caption);
    TFavoriteRecord expected;
    expected.words = "kept";
    EXPECT_EQ(record, expected);
    EXPECT_EQ(caption, "kept");
}

TEST_F(FavoriteNodeTest, NoteShortcutsOfOwnAndLinkedNotebooks)
{
    // A note of the account's own notebook takes that account's shard and userId, and its image is
    // the note image, 5.
    TShortcutNote own("note-1", Accounts[0].get(), nullptr);
    TFavoriteRecord record = favorites::FavoriteFromNote(own);
    EXPECT_EQ(record.shard, "s1");
    EXPECT_EQ(record.userId, alice);
    EXPECT_EQ(record.noteGuid, "note-1");
    EXPECT_TRUE(record.linkedNotebookGuid.isEmpty() && record.name.isEmpty());
    record.name = "n";
    EXPECT_EQ(favorites::FavoriteImageIndex(record), 5);

    // The linked notebook object is taken from the data of its tree node.
    const auto linked =
        TNotebookTreeView::GuidValueOf(Find("alice/Linked Notebooks/Bob's recipes"))->DataAs<ITavroLinkedNotebook>();
    ASSERT_NE(linked, nullptr);
    TShortcutNote shared("note-2", Accounts[0].get(), linked);
    record = favorites::FavoriteFromNote(shared);
    // The linked notebook's owner and its GUID, not the account that sees it.
    EXPECT_EQ(record.shard, "s2");
    EXPECT_EQ(record.userId, bob);
    EXPECT_EQ(record.linkedNotebookGuid.toStdString(), recipes);
    EXPECT_EQ(record.noteGuid, "note-2");
    record.name = "n";
    // A linked notebook GUID beside a note GUID gives the linked notebook image, as in the image
    // table.
    EXPECT_EQ(favorites::FavoriteImageIndex(record), 3);
}
