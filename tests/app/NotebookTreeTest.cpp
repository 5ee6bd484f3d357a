/*
 * Drives the account tree view against the fake service: each test fills the fake with users,
 * notebooks, tags, notes and shares, adds accounts, builds the tree and reads it back as indented
 * text, node data, status records or grabbed pixels. The fixture wires the view's host to its own
 * fields, so the account list, the count setting and the close counter can change between builds.
 * The service calls run on the fixture's worker group, which teardown stops only after cancelling
 * any build. A polling timer records and closes each sign-in message box. LinkedStub stands in for
 * a signed-in linked notebook whose GUID and tags each test chooses.
 */
#include "app/AppStyles.h"
#include "app/AuthenticationErrorBox.h"
#include "app/NotebookTree.h"
#include "app/WorkerGroup.h"
#include "evernote/Evernote.h"
#include "evernote/LinkedNotebook.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include <FakeEvernote.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

namespace {

// A linked notebook that is signed in already, with the tags it was given.
class LinkedStub final : public ITavroLinkedNotebook {
public:
    // Makes one tag item per given name, each with the GUID "lt-" plus that name, the type
    // "LinkedNotebookTag" and the account as its root. The stub owns these items, and TagList
    // hands them out.
    LinkedStub(TTavroEvernote &AAccount, const evernote::edam::LinkedNotebook &ARecord, QString ANotebookGuid,
               const QStringList &ATags)
        : FRecord(ARecord), FNotebookGuid(std::move(ANotebookGuid))
    {
        for (const QString &tag : ATags)
            FTags.push_back(std::make_unique<TGuidValue>(&AAccount, "LinkedNotebookTag", "lt-" + tag, tag));
    }
    const evernote::edam::LinkedNotebook &LinkedNotebook() const override { return FRecord; }
    // No note store, user or token: the tree tests never contact the shared notebook through this
    // stub.
    std::shared_ptr<TNoteStoreClient> NoteStore() const override { return nullptr; }
    const evernote::edam::User *UserStoreUser() const override { return nullptr; }
    bool Enable() const override { return true; }
    QString Guid() const override { return FNotebookGuid; }
    QString Token() const override { return {}; }
    const TGuidValueList &TagList() const override { return FTags; }
    QString Shard() override { return {}; }
    qint32 UserId() override { return -1; }
    QString Username() override { return {}; }
    bool Authentication() override { return true; }

private:
    evernote::edam::LinkedNotebook FRecord;
    QString FNotebookGuid;
    TGuidValueList FTags;
};

// The fake numbers its GUIDs from one counter, so the next GUID can be named before it
// exists: that is how a test makes tags whose parents form a cycle.
std::string NextGuid(const std::string &AGuid)
{
    // The last twelve characters must be hex digits; they are read as a number, raised by one and
    // written back as twelve zero-padded digits. For example, a GUID ending in "000000000009"
    // becomes one ending in "00000000000a", with the head left unchanged.
    const std::string head = AGuid.substr(0, AGuid.size() - 12);
    const unsigned long long n = std::stoull(AGuid.substr(AGuid.size() - 12), nullptr, 16) + 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "%012llx", n);
    return head + tail;
}

// The tree as text: one line per node, two blanks of indent per level, "+" for an
// expanded node with children.
QString Dump(const QTreeWidgetItem *ANode, int ADepth)
{
    // A node gets a "+" only when it is expanded and has children, so an expanded leaf prints the
    // same as a closed one. Example: an open root "alice" with one child "Notebooks" prints
    // "+alice\n  Notebooks\n".
    QString line = QString(ADepth * 2, u' ') + (ANode->isExpanded() && ANode->childCount() ? "+" : "") +
                   ANode->text(0) + "\n";
    for (int i = 0; i < ANode->childCount(); ++i)
        line += Dump(ANode->child(i), ADepth + 1);
    return line;
}

QString Dump(const QTreeWidget &ATree)
{
    QString text;
    for (int i = 0; i < ATree.topLevelItemCount(); ++i)
        text += Dump(ATree.topLevelItem(i), 0);
    return text;
}

// Searches every depth and returns the first node whose caption matches exactly, or nullptr.
// Captions with a count such as "Inbox (2)" must be searched in that form.
QTreeWidgetItem *FindCaption(const QTreeWidget &ATree, const QString &ACaption)
{
    const auto found = ATree.findItems(ACaption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// A shortcut record with the named fields set.
TFavoriteRecord Fav(const QString &AShard, qint32 AUserId,
                    std::initializer_list<std::pair<std::string, QString>> AFields = {})
{
    TFavoriteRecord r;
    r.shard = AShard;
    r.userId = AUserId;
    for (const auto &[name, value] : AFields) {
        // Any field name not listed here goes to words, so a misspelt name silently fills words.
        QString *field = name == "notebookGuid"         ? &r.notebookGuid
                         : name == "tagGuid"            ? &r.tagGuid
                         : name == "linkedNotebookGuid" ? &r.linkedNotebookGuid
                         : name == "stack"              ? &r.stack
                                                        : &r.words;
        *field = value;
    }
    return r;
}

// A token in the service's form that expires in a year.
std::string Token(const std::string &AShard, int32_t AUserId)
{
    // The expiry lies one year from now in milliseconds. It is written in hex, as is the user id,
    // so user 10 appears as "U=a".
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
    return "S=" + AShard + ":U=" + QString::number(AUserId, 16).toStdString() + ":E=" +
           QString::number(expires, 16).toStdString() + ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
}

// One call of the host's StatusInfo: its text, its seconds value and the status panel it was meant
// for.
struct TStatus {
    QString Text;
    int Sec;
    int Panel;
};

} // namespace

class NotebookTreeTest : public testsupport::TempDirTest {
protected:
    // The host reads Accounts, ShowCount and Closed through the fixture, so a test can change them
    // between builds without setting the host again. Accounts is returned by value, so the tree
    // gets the list as it stands when it asks.
    void SetUp() override
    {
        TempDirTest::SetUp();
        alice = fake.AddUser("alice", "s1");
                ASSERT_TRUE(fake.Start());
        Tree.SetBuildPause(0ms);
        TNotebookTreeHost host;
        host.Accounts = [this] { return Accounts; };
        host.StatusInfo = [this](const QString &AText, int ASec, int APanel) {
            Status.push_back({AText, ASec, APanel});
        };
        host.PreferenceDirectory = [this] { return Dir(); };
        host.ShowCount = [this] { return ShowCount; };
        host.TagColor = [](const QString &AName) -> std::optional<QColor> {
            if (AName.compare("todo", Qt::CaseInsensitive) == 0)
                return QColor(Qt::red);
            return std::nullopt;
        };
        host.CloseAllFrame = [this] { ++Closed; };
        host.StartWorker = [this](TWorkerGroup::TWork AWork) { return Workers.Start(std::move(AWork)); };
        Tree.SetHost(host);

        // A failed sign-in shows its message box; it is recorded and closed here, and
        // while it is open no second build may start.
        QObject::connect(&FDialogCloser, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Dialogs << box->text();
                if (Tree.IsBuilding())
                    SecondBuildInDialog = SecondBuildInDialog || Tree.CreateRootNode();
                box->reject();
            }
        });
        FDialogCloser.start(20);
    }
    // The build is cancelled first, so the workers can finish. They must end before the fake
    // service and the accounts they use are destroyed.
    void TearDown() override
    {
        Tree.CancelBuild();
        // Workers end before the service and the accounts they use go.
        EXPECT_TRUE(Workers.StopAndJoin(20s));
    }

    // Makes an account for the given user and shard and adds it to the list that the tree builds
    // from. Each account gets its own numbered data directory ("data1", "data2", …). Without a
    // registered token, the fake rejects the account's sign-in.
    std::shared_ptr<TTavroEvernote> Account(int32_t AUserId, const std::string &AShard, bool ARegisterToken = true)
    {
        const std::string token = Token(AShard, AUserId);
        if (ARegisterToken)
            fake.AddToken(AUserId, token);
        auto account = std::make_shared<TTavroEvernote>(QString::fromStdString(token),
                                                        QString::fromStdString(fake.NoteStoreUrl(AShard)),
                                                        PathOf(QString("data%1").arg(++FDataDirs)));
        account->SetOnAuthenticationError(ShowAuthenticationError);
        Accounts.push_back(account);
        return account;
    }
    void Build()
    {
        // Status is cleared first, so StatusTexts reports only this build's records.
        Status.clear();
        ASSERT_TRUE(Tree.CreateRootNode());
        ASSERT_TRUE(ProcessEventsUntil([this] { return !Tree.IsBuilding(); }));
    }
    // Each record for the panel is written as "text|seconds", such as "done.|3".
    QStringList StatusTexts(int APanel) const
    {
        QStringList texts;
        for (const TStatus &s : Status)
            if (s.Panel == APanel)
                texts << QString("%1|%2").arg(s.Text).arg(s.Sec);
        return texts;
    }

    TFakeEvernote fake;
    int32_t alice = 0;
    std::vector<std::shared_ptr<TTavroEvernote>> Accounts;
    TWorkerGroup Workers;
    TNotebookTreeView Tree;
    std::vector<TStatus> Status;
    bool ShowCount = false;
    int Closed = 0;
    QStringList Dialogs;
    bool SecondBuildInDialog = false;

private:
    QTimer FDialogCloser;
    int FDataDirs = 0;
};

// In the expected dump, captions sort without regard to case ("b-stack", "inbox", "Work", "Zeta").
// The loose notebook "Work" comes before the stack of the same name. The tags "orphan", "cycle-a",
// "cycle-b", "self" and "under-cycle" do not appear: a tag with an unknown parent, one in a
// circle, or one below a circle is left out of this tree.
TEST_F(NotebookTreeTest, OneAccountShapeStacksTagsAndStatusTexts)
{
    fake.AddNotebook(alice, "inbox");
    fake.AddNotebook(alice, "Projects", "Work");
    fake.AddNotebook(alice, "archive", "Work");
    fake.AddNotebook(alice, "Zeta");
    fake.AddNotebook(alice, "Cooking", "b-stack");
    // A loose notebook named like a stack stays a notebook of its own.
    fake.AddNotebook(alice, "Work");
    // "aaa" sorts before its parent "zzz" and still stands under it.
    const auto zzz = fake.AddTag(alice, "zzz");
    fake.AddTag(alice, "aaa", zzz);
    fake.AddTag(alice, "mmm", fake.AddTag(alice, "kkk", zzz));
    fake.AddTag(alice, "orphan", "0a1b2c3d-0000-0000-0000-00000000dead");
    // Two tags that name each other as parent, and one that names itself.
    const auto other = fake.AddTag(alice, "plain");
    // Here other has GUID G. cycle-a is made as G+1 with G+2 as its parent, and cycle-b is then
    // made as G+2 with cycle-a as its parent, which closes a circle of two. The asserts confirm
    // that the fake handed out the predicted GUIDs.
    const auto cycleA = fake.AddTag(alice, "cycle-a", NextGuid(NextGuid(other)));
    const auto cycleB = fake.AddTag(alice, "cycle-b", cycleA);
    ASSERT_EQ(cycleB, NextGuid(NextGuid(other)));
    // self is made as G+3 and names G+3 as its own parent.
    const auto self = fake.AddTag(alice, "self", NextGuid(cycleB));
    ASSERT_EQ(self, NextGuid(cycleB));
    fake.AddTag(alice, "under-cycle", cycleB);
    auto account = Account(alice, "s1");

    Build();
    EXPECT_EQ(Dump(Tree).toStdString(),
              "+alice\n"
              "  Notebooks\n"
              "    b-stack\n"
              "      Cooking\n"
              "    inbox\n"
              "    Work\n"
              "    Work\n"
              "      archive\n"
              "      Projects\n"
              "    Zeta\n"
              "  Tags\n"
              "    plain\n"
              "    zzz\n"
              "      aaa\n"
              "      kkk\n"
              "        mmm\n"
              "  Trash\n");
    // Each build calls CloseAllFrame once.
    EXPECT_EQ(Closed, 1);
    EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join('\n').toStdString();
    EXPECT_EQ(Tree.currentItem(), Tree.topLevelItem(0));
    // Panel 0 carries the per-account progress "[n/total] userid/shard …"; the final "done."
    // record has a seconds value of 3. Panel 2 carries the load steps, ending with an empty text.
    EXPECT_EQ(StatusTexts(0), QStringList({"[1/1] " + QString::number(alice) + "/s1 auth...|0",
                                           "[1/1] " + QString::number(alice) + "/s1 done.|3"}));
    EXPECT_EQ(StatusTexts(2), QStringList({"Authentication...|0", "Load... Notebook|0",
                                           "Load... Linked Notebook|0", "Load... Tag|0", "|0"}));

    // Node data: the account root refers to the account, every other node owns its item.
    QTreeWidgetItem *root = Tree.topLevelItem(0);
    EXPECT_EQ(TNotebookTreeView::AccountOf(root), account);
    EXPECT_EQ(TNotebookTreeView::GuidValueOf(root), nullptr);
    EXPECT_EQ(root->data(0, TNotebookTreeView::AccountUserIdRole).toLongLong(), alice);
    // For each node kind, this lists the expected data type, Value and Stack. A stack node holds
    // its name in both Value and Stack, and the trash node's Value is "Trash".
    const struct {
        const char *Caption;
        const char *DataType;
        const char *Value;
        const char *Stack;
    } kinds[] = {
        {"Notebooks", "NotebookRoot", "", ""}, {"b-stack", "Stack", "b-stack", "b-stack"},
        {"Cooking", "Notebook", "Cooking", ""}, {"Tags", "TagRoot", "", ""},
        {"aaa", "Tag", "aaa", ""},              {"Trash", "TrashRoot", "Trash", ""},
    };
    for (const auto &k : kinds) {
        const TGuidValue *value = TNotebookTreeView::GuidValueOf(FindCaption(Tree, k.Caption));
        ASSERT_NE(value, nullptr) << k.Caption;
        EXPECT_EQ(value->DataType(), k.DataType) << k.Caption;
        EXPECT_EQ(value->Value(), k.Value) << k.Caption;
        EXPECT_EQ(value->Stack(), k.Stack) << k.Caption;
        EXPECT_EQ(value->RootEvernote(), account.get()) << k.Caption;
    }
    EXPECT_NE(TNotebookTreeView::GuidValueOf(FindCaption(Tree, "Cooking"))->DataAs<evernote::edam::Notebook>(),
              nullptr);
    EXPECT_EQ(TNotebookTreeView::GuidValueOf(FindCaption(Tree, "zzz"))->Guid(), QString::fromStdString(zzz));
}

// Bob's failed sign-in leaves a top-level "Auth failed.(userid/shard)" node in place of his
// account, and the last status record says failed with a seconds value of 4. The message box shows
// up exactly once, and no second build starts while it is open.
TEST_F(NotebookTreeTest, TwoAccountsOfWhichOneFailsAndThenBothSignIn)
{
    const int32_t bob = fake.AddUser("bob", "s2");
    Account(alice, "s1");
    // Bob's token is not known to the service yet: his sign-in fails.
    Account(bob, "s2", false);
    Build();
    const QString bobId = QString::number(bob);
    EXPECT_EQ(Dump(Tree).toStdString(), "+alice\n  Notebooks\n  Tags\n  Trash\nAuth failed.(" + bobId.toStdString() + "/s2)\n");
    EXPECT_EQ(StatusTexts(0).last(), "[2/2] " + bobId + "/s2  failed.|4");
    // Bob has no account node, so the lookup falls back to the first top-level node, which is
    // alice's.
    EXPECT_EQ(Tree.FindAccountNode(bob), Tree.topLevelItem(0));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs[0].startsWith("Authentication Failed: " + bobId + "/s2; Error: ")) << Dialogs[0].toStdString();
    EXPECT_FALSE(SecondBuildInDialog);

    // Bob's account without a token is replaced by one whose token the fake knows.
    Accounts.pop_back();
    Account(bob, "s2");
    Build();
    QStringList tops;
    for (int i = 0; i < Tree.topLevelItemCount(); ++i)
        tops << Tree.topLevelItem(i)->text(0);
    // With two signed-in accounts, an "All accounts" node without an account stands first, and the
    // accounts follow below it.
    EXPECT_EQ(tops, QStringList({"All accounts", "alice", "bob"}));
    EXPECT_EQ(TNotebookTreeView::AccountOf(Tree.topLevelItem(0)), nullptr);
    EXPECT_EQ(Tree.FindAccountNode(bob)->text(0), "bob");
    EXPECT_EQ(Closed, 2);
}

TEST_F(NotebookTreeTest, LinkedNotebooksWithTheirTagsStandBeforeTheTags)
{
    const int32_t bob = fake.AddUser("bob", "s2");
    const auto recipes = fake.AddNotebook(bob, "Recipes");
    fake.ShareNotebook(bob, recipes, alice, "Bob's recipes");
    fake.ShareNotebook(bob, fake.AddNotebook(bob, "Plans"), alice, "Bob's plans", "Food");
    fake.AddTag(alice, "todo");
    auto account = Account(alice, "s1");
    // The factory answers with a stub for each shared record. Only "Bob's recipes" gets tags, and
    // the stub's notebook GUID differs from the record's own GUID.
    account->SetLinkedNotebookFactory([](TTavroEvernote &AAccount, const evernote::edam::LinkedNotebook &ARecord) {
        const bool recipes = ARecord.shareName == "Bob's recipes";
        return std::make_shared<LinkedStub>(AAccount, ARecord, recipes ? "nb-recipes" : "nb-plans",
                                            recipes ? QStringList{"soup", "bread"} : QStringList{});
    });
    Build();
    // The linked tags stay in the stub's order (soup before bread), not by name. A share with a
    // stack shows as "Food/Bob's plans".
    EXPECT_EQ(Dump(Tree).toStdString(), "+alice\n"
                                        "  Notebooks\n"
                                        "  Linked Notebooks\n"
                                        "    Bob's recipes\n"
                                        "      soup\n"
                                        "      bread\n"
                                        "    Food/Bob's plans\n"
                                        "  Tags\n"
                                        "    todo\n"
                                        "  Trash\n");
    const TGuidValue *linked = TNotebookTreeView::GuidValueOf(FindCaption(Tree, "Bob's recipes"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->DataType(), "LinkedNotebook");
    EXPECT_EQ(linked->DataAs<ITavroLinkedNotebook>()->Guid(), "nb-recipes");
    EXPECT_EQ(TNotebookTreeView::GuidValueOf(FindCaption(Tree, "soup"))->DataType(), "LinkedNotebookTag");
    EXPECT_TRUE(StatusTexts(2).contains("Load... Linked Notebook|0"));

    // Tags of both kinds draw in their colour; other nodes as usual.
    EXPECT_EQ(FindCaption(Tree, "todo")->data(0, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_FALSE(FindCaption(Tree, "soup")->data(0, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(FindCaption(Tree, "Tags")->data(0, Qt::ForegroundRole).isValid());
}

// Expansion is saved per account in "tree-expand-shard-userid.data" in the preference directory.
// Each line names an expanded node, and a later build reopens the nodes it lists.
TEST_F(NotebookTreeTest, ExpansionStateRoundTripsThroughTheAccountsFile)
{
    fake.AddNotebook(alice, "Projects", "Work");
    fake.AddNotebook(alice, "Loose");
    fake.AddTag(alice, "child", fake.AddTag(alice, "parent"));
    auto account = Account(alice, "s1");
    Build();
    const QString path = Tree.TreeExpandFilePath(*account);
    EXPECT_EQ(path, PathOf(QString("tree-expand-s1-%1.data").arg(alice)));

    // Without a file the account root is open and everything below it closed.
    EXPECT_TRUE(Tree.topLevelItem(0)->isExpanded());
    EXPECT_FALSE(FindCaption(Tree, "Notebooks")->isExpanded());

    FindCaption(Tree, "Notebooks")->setExpanded(true);
    FindCaption(Tree, "Work")->setExpanded(true);
    FindCaption(Tree, "parent")->setExpanded(true);
    // Below a closed node nothing is written, even when it is open itself.
    FindCaption(Tree, "Tags")->setExpanded(false);
    Tree.SaveTreeExpand();
    // The file starts with a mark, then has CRLF lines: "root" for the account node, then a type
    // and a value separated by a tab. The notebook root has an empty value, and a stack is written
    // with its name. "parent" is open but missing from the file because "Tags" above it is closed.
    EXPECT_EQ(ReadFile(path), QByteArray("\xEF\xBB\xBFroot\r\nNotebookRoot\t\r\nStack\tWork\r\n"));

    const struct {
        QByteArray File;
        QString Expect;
    } cases[] = {
        {"\xEF\xBB\xBFroot\r\nNotebookRoot\t\r\nStack\tWork\r\n",
         "+alice\n  +Notebooks\n    Loose\n    +Work\n      Projects\n  Tags\n    parent\n      child\n  Trash\n"},
        // Keys match without regard to case; a file without a mark reads the same.
        {"ROOT\r\ntagroot\t\r\n",
         "+alice\n  Notebooks\n    Loose\n    Work\n      Projects\n  +Tags\n    parent\n      child\n  Trash\n"},
        {"\xEF\xBB\xBFroot\r\n",
         "+alice\n  Notebooks\n    Loose\n    Work\n      Projects\n  Tags\n    parent\n      child\n  Trash\n"},
        // A collapsed account root left only the mark: everything starts closed.
        {"\xEF\xBB\xBF",
         "alice\n  Notebooks\n    Loose\n    Work\n      Projects\n  Tags\n    parent\n      child\n  Trash\n"},
    };
    // Each case writes a file under the same name and rebuilds, so the build reads that file
    // rather than any saved one.
    for (const auto &c : cases) {
        WriteFile(QFileInfo(path).fileName(), c.File);
        Build();
        EXPECT_EQ(Dump(Tree), c.Expect) << c.File.toStdString();
    }
    // With the account root closed, saving writes only the mark, and a build from that file starts
    // fully closed, as the last case shows.
    Tree.topLevelItem(0)->setExpanded(false);
    Tree.SaveTreeExpand();
    EXPECT_EQ(ReadFile(path), QByteArray("\xEF\xBB\xBF"));
}

// "s9x" holds a letter other than "s", so the path comes back empty and saving writes no file at
// all.
TEST_F(NotebookTreeTest, ShardsThatCannotBeAFileNameGetNoExpansionFile)
{
    // The shard comes from the service: only "s" and digits may become part of a name.
    const int32_t odd = fake.AddUser("odd", "s9x");
    Account(odd, "s9x");
    Build();
    ASSERT_EQ(Tree.topLevelItem(0)->text(0), "odd");
    EXPECT_TRUE(Tree.TreeExpandFilePath(*Accounts[0]).isEmpty());
    Tree.SaveTreeExpand();
    EXPECT_TRUE(QDir(Dir()).entryList({"tree-expand-*"}, QDir::Files).isEmpty());
}

// Alice has a linked notebook and carol has a stack of the same name, so lookups must pick the
// right account. An empty Expect means that no node may be found.
TEST_F(NotebookTreeTest, FindFavoriteAndAccountNodes)
{
    const auto work = fake.AddNotebook(alice, "Projects", "Work");
    const auto tag = fake.AddTag(alice, "todo");
    const int32_t bob = fake.AddUser("bob", "s2");
    fake.ShareNotebook(bob, fake.AddNotebook(bob, "Recipes"), alice, "Recipes");
    auto account = Account(alice, "s1");
    account->SetLinkedNotebookFactory([](TTavroEvernote &AAccount, const evernote::edam::LinkedNotebook &ARecord) {
        return std::make_shared<LinkedStub>(AAccount, ARecord, "nb-recipes", QStringList{"soup"});
    });
    const int32_t carol = fake.AddUser("carol", "s3");
    fake.AddNotebook(carol, "Projects", "Work");
    Account(carol, "s3");
    Build();
    ASSERT_EQ(Tree.topLevelItem(0)->text(0), "All accounts");
    // This is the GUID of the linked record as the tree holds it. It differs from the stub's
    // notebook GUID "nb-recipes".
    const QString linkedRecordGuid = TNotebookTreeView::GuidValueOf(FindCaption(Tree, "Recipes"))->Guid();

    const QString w = QString::fromStdString(work), t = QString::fromStdString(tag);
    const struct {
        TFavoriteRecord Shortcut;
        const char *Expect; // caption, or "" for none
        const char *Account;
    } cases[] = {
        {Fav("", alice), "", ""},
        {Fav("s1", alice), "alice", "alice"},
        {Fav("s1", alice, {{"words", "words alone"}}), "alice", "alice"},
        {Fav("s1", alice, {{"notebookGuid", "*"}}), "Notebooks", "alice"},
        {Fav("s3", carol, {{"notebookGuid", "*"}}), "Notebooks", "carol"},
        {Fav("s1", alice, {{"notebookGuid", w}}), "Projects", "alice"},
        {Fav("s1", alice, {{"stack", "Work"}}), "Work", "alice"},
        {Fav("s1", alice, {{"stack", "work"}}), "alice", "alice"}, // exact: no stack "work"
        {Fav("s1", alice, {{"tagGuid", t}}), "todo", "alice"},
        {Fav("s1", alice, {{"tagGuid", "*"}}), "Tags", "alice"},
        {Fav("s1", alice, {{"linkedNotebookGuid", "*"}}), "Linked Notebooks", "alice"},
        {Fav("s1", alice, {{"linkedNotebookGuid", "nb-recipes"}}), "Recipes", "alice"},
        {Fav("s1", alice, {{"tagGuid", "lt-soup"}, {"linkedNotebookGuid", linkedRecordGuid}}), "soup", "alice"},
        {Fav("s1", alice, {{"tagGuid", "lt-soup"}, {"linkedNotebookGuid", "nb-recipes"}}), "alice", "alice"},
        {Fav("s2", alice, {{"notebookGuid", "*"}}), "", ""},
        {Fav("s1", alice + 100, {{"notebookGuid", "*"}}), "", ""},
    };
    for (const auto &c : cases) {
        const QTreeWidgetItem *node = Tree.FindFavoriteNode(c.Shortcut);
        const std::string label = c.Shortcut.shard.toStdString() + " " + c.Shortcut.notebookGuid.toStdString() + " " +
                                  c.Shortcut.tagGuid.toStdString() + " " + c.Shortcut.stack.toStdString();
        if (QString(c.Expect).isEmpty()) {
            EXPECT_EQ(node, nullptr) << label;
            continue;
        }
        ASSERT_NE(node, nullptr) << label;
        EXPECT_EQ(node->text(0), c.Expect) << label;
        const QTreeWidgetItem *top = node;
        while (top->parent())
            top = top->parent();
        EXPECT_EQ(top->text(0), c.Account) << label;
    }

    const struct {
        qint64 UserId;
        const char *Expect;
    } accountCases[] = {{0, "All accounts"}, {alice, "alice"}, {carol, "carol"}, {999999, "All accounts"}};
    for (const auto &c : accountCases)
        EXPECT_EQ(Tree.FindAccountNode(c.UserId)->text(0), c.Expect) << c.UserId;

    // A linked tag leads back to its account, while the "All accounts" node has none. An empty
    // tree has neither an account node nor an account.
    Tree.setCurrentItem(FindCaption(Tree, "soup"));
    EXPECT_EQ(Tree.GetRootEvernote(), account);
    Tree.setCurrentItem(Tree.topLevelItem(0));
    EXPECT_EQ(Tree.GetRootEvernote(), nullptr);
    Tree.clear();
    EXPECT_EQ(Tree.FindAccountNode(0), nullptr);
    EXPECT_EQ(Tree.GetRootEvernote(), nullptr);
}

// The deleted notes count only in Trash, giving "Trash (3)". "Empty" shows no count, but bob's
// trash shows "(0)". Switching counts on must cost exactly one extra service call per account, so
// two in all.
TEST_F(NotebookTreeTest, NoteCountsInCaptionsCountEachAccountOnce)
{
    const auto inbox = fake.AddNotebook(alice, "Inbox");
    fake.AddNotebook(alice, "Empty");
    const auto tag = fake.AddTag(alice, "todo");
    for (int i = 0; i < 2; ++i) {
        auto note = TFakeEvernote::MakeNote("n" + std::to_string(i), "<p>x</p>", inbox);
        note.__set_tagGuids({tag});
        fake.AddNote(alice, note);
    }
    for (int i = 0; i < 3; ++i) {
        auto note = TFakeEvernote::MakeNote("gone", "<p>x</p>", inbox);
        note.__set_active(false);
        fake.AddNote(alice, note);
    }
    const int32_t bob = fake.AddUser("bob", "s2");
    fake.AddNotebook(bob, "Bobs");
    Account(alice, "s1");
    Account(bob, "s2");

    // New account objects are made for each measured build, so both builds start alike. The count
    // waits for the workers to end and for their queued results to arrive, so late calls are
    // included.
    const auto callsOfBuild = [&] {
        Accounts.clear();
        Account(alice, "s1");
        Account(bob, "s2");
        const int before = fake.CallCount();
        Build();
        EXPECT_TRUE(ProcessEventsUntil([&] { return Workers.Running() == 0; }));
        QCoreApplication::processEvents();
        return fake.CallCount() - before;
    };
    const int withoutCounts = callsOfBuild();
    ShowCount = true;
    const int withCounts = callsOfBuild();
    EXPECT_EQ(withCounts - withoutCounts, 2);

    ASSERT_TRUE(ProcessEventsUntil([&] { return FindCaption(Tree, "Trash (3)") != nullptr; }));
    EXPECT_NE(FindCaption(Tree, "Inbox (2)"), nullptr);
    EXPECT_NE(FindCaption(Tree, "Empty"), nullptr);
    EXPECT_NE(FindCaption(Tree, "todo (2)"), nullptr);
    EXPECT_NE(FindCaption(Tree, "Trash (0)"), nullptr); // bob's
    // The item keeps the bare name: searches and shortcuts use it.
    EXPECT_EQ(TNotebookTreeView::GuidValueOf(FindCaption(Tree, "Inbox (2)"))->Value(), "Inbox");

    // A failed count leaves the captions as they are. The rebuilt tree counts its notes
    // itself: the fault waits until that count has come in.
    Build();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return Workers.Running() == 0 && FindCaption(Tree, "Trash (3)") != nullptr; }));
    fake.SetFault({TFakeFaultKind::HttpError, 503, -1, "findNoteCounts"});
    Tree.UpdateNoteCount(false);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Workers.Running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_NE(FindCaption(Tree, "Trash (3)"), nullptr);
    fake.ClearFault();
}

// Three quick selections inside the 50 ms delay give a single search after the delay. ChangeNow
// searches at once, without waiting. A double click on a node asks for the search words to be
// cleared.
TEST_F(NotebookTreeTest, SelectionSearchesAfterTheDelayAndDoubleClickClears)
{
    fake.AddNotebook(alice, "Inbox");
    Account(alice, "s1");
    Build();
    Tree.SetChangeDelay(50ms);
    int searches = 0, clears = 0;
    QObject::connect(&Tree, &TNotebookTreeView::NodeSearchRequested, [&] { ++searches; });
    QObject::connect(&Tree, &TNotebookTreeView::SearchWordsClearRequested, [&] { ++clears; });
    // The build selects a node itself; its delayed search is let through and then left out of the
    // count.
    ProcessEventsFor(400); // the build's own selection settles
    searches = 0;
    Tree.setCurrentItem(FindCaption(Tree, "Notebooks"));
    Tree.setCurrentItem(FindCaption(Tree, "Inbox"));
    Tree.setCurrentItem(FindCaption(Tree, "Trash"));
    EXPECT_EQ(searches, 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return searches == 1; }, 2000));
    ProcessEventsFor(150);
    EXPECT_EQ(searches, 1);
    Tree.ChangeNow();
    EXPECT_EQ(searches, 2);

    Tree.resize(300, 300);
    Tree.show();
    const QRect rect = Tree.visualItemRect(FindCaption(Tree, "Trash"));
    QMouseEvent press(QEvent::MouseButtonDblClick, rect.center(), Tree.viewport()->mapToGlobal(rect.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Tree.viewport(), &press);
    EXPECT_EQ(clears, 1);
}

// The service answers slowly: the main thread keeps serving events while the build
// waits, a second build is refused, and a dropped build leaves nothing behind.
TEST_F(NotebookTreeTest, SlowServiceNeverStallsTheMainThread)
{
    fake.AddNotebook(alice, "Inbox");
    const int32_t bob = fake.AddUser("bob", "s2");
    Account(alice, "s1");
    Account(bob, "s2");
    // The fake holds every call until released (or for half a minute): a main thread that
    // waited on one would not come back before the checks below fail.
    const TFakeFault held{TFakeFaultKind::Slow, 30000, -1, ""};
    fake.SetFault(held);
    const int before = fake.CallCount();
    ASSERT_TRUE(Tree.CreateRootNode());
    EXPECT_FALSE(Tree.CreateRootNode());
    ASSERT_TRUE(ProcessEventsUntil([&] { return fake.CallCount() > before; }));
    // While the sign-in is held, the main thread serves events and the tree paints.
    bool served = false;
    QTimer::singleShot(0, &Tree, [&] { served = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return served; }));
    EXPECT_TRUE(Tree.IsBuilding());
    EXPECT_TRUE(Tree.updatesEnabled());
    fake.ClearFault();
    fake.ReleaseSlowCalls();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tree.IsBuilding(); }, 60000));
    EXPECT_EQ(Tree.topLevelItem(0)->text(0), "All accounts");
    EXPECT_NE(FindCaption(Tree, "Inbox"), nullptr);

    // A build dropped while its sign-in runs adds nothing when the answer comes.
    Accounts.pop_back();
    fake.SetFault(held);
    ASSERT_TRUE(Tree.CreateRootNode());
    ASSERT_TRUE(ProcessEventsUntil([&] { return Workers.Running() > 0; }, 5000));
    Tree.CancelBuild();
    EXPECT_FALSE(Tree.IsBuilding());
    fake.ClearFault();
    fake.ReleaseSlowCalls();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Workers.Running() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree.topLevelItemCount(), 0);
}

// Writes the tree of two sample accounts to a PNG for a look by eye.
TEST_F(NotebookTreeTest, ScreenshotOfTwoAccounts)
{
    const auto work = fake.AddNotebook(alice, "Projects", "Work");
    fake.AddNotebook(alice, "Archive", "Work");
    fake.AddNotebook(alice, "Inbox");
    const auto todo = fake.AddTag(alice, "todo");
    fake.AddTag(alice, "urgent", todo);
    auto note = TFakeEvernote::MakeNote("Plan", "<p>x</p>", work);
    note.__set_tagGuids({todo});
    fake.AddNote(alice, note);
    const int32_t bob = fake.AddUser("bob", "s2");
    fake.AddNotebook(bob, "Recipes", "Kitchen");
    fake.AddNotebook(bob, "Diary");
    fake.AddTag(bob, "soup");
    Account(alice, "s1");
    Account(bob, "s2");
    ShowCount = true;
    Build();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return FindCaption(Tree, "todo (1)") != nullptr && Tree.findItems("Trash (0)", Qt::MatchRecursive).size() == 2;
    }));
    for (const char *caption : {"Notebooks", "Work", "Tags", "todo (1)"})
        FindCaption(Tree, caption)->setExpanded(true);
    // Top level 2 is bob's node, after "All accounts" and alice.
    Tree.topLevelItem(2)->setExpanded(true);
    Tree.setCurrentItem(FindCaption(Tree, "Projects (1)"));
    Tree.resize(260, 480);
    const QImage image = Tree.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString out = qEnvironmentVariable("SORVANEL_SCREENSHOT_DIR", QDir::tempPath()) + "/notebook-tree.png";
    EXPECT_TRUE(image.save(out));

    // What each row shows, counted in the grabbed pixels of that row's rectangle.
    const QPoint offset = Tree.viewport()->mapTo(&Tree, QPoint(0, 0));
    // Counts the grabbed pixels in a row's rectangle that pass the test. It gives -1 and a failure
    // when the caption is missing.
    const auto count = [&](const char *ACaption, const std::function<bool(const QColor &)> &AMatch) {
        QTreeWidgetItem *item = FindCaption(Tree, ACaption);
        EXPECT_NE(item, nullptr) << ACaption;
        if (!item)
            return -1;
        const QRect rect = Tree.visualItemRect(item).translated(offset);
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += AMatch(image.pixelColor(x, y));
        return n;
    };
    const QColor highlight = Tree.palette().color(QPalette::Active, QPalette::Highlight);
    const auto isHighlight = [&](const QColor &c) { return c == highlight; };
    const auto isRed = [](const QColor &c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    // The selected notebook sits on the highlight; no other row does.
    EXPECT_GT(count("Projects (1)", isHighlight), 200);
    EXPECT_EQ(count("Archive", isHighlight), 0);
    // The coloured tag's caption is drawn in its colour, the plain tag's is not.
    EXPECT_GT(count("todo (1)", isRed), 10);
    EXPECT_EQ(count("urgent", isRed), 0);
    // The second account's row is drawn too.
    EXPECT_GT(count("bob", [&](const QColor &c) { return c != Tree.palette().color(QPalette::Base); }), 10);
}

// A linked notebook is counted with its own token on the count worker, its tags too.
TEST_F(NotebookTreeTest, LinkedNotebookCountsComeFromTheSharedNotebook)
{
    // Making bob's account registers his token with the fake. Clearing the list keeps that token
    // registered, while only alice's account is built.
    const int32_t bob = fake.AddUser("bob", "s2");
    Account(bob, "s2");
    const auto recipes = fake.AddNotebook(bob, "Recipes");
    const auto soup = fake.AddTag(bob, "soup");
    for (int i = 0; i < 2; ++i) {
        auto note = TFakeEvernote::MakeNote("r" + std::to_string(i), "<p>x</p>", recipes);
        if (i == 0)
            note.__set_tagGuids({soup});
        fake.AddNote(bob, note);
    }
    Accounts.clear();
    auto account = Account(alice, "s1");
    fake.ShareNotebook(bob, recipes, alice, "Bob's recipes");
    // This test uses the real linked-notebook factory instead of the stub, so the counts for the
    // shared notebook and its tag come from the service.
    account->SetLinkedNotebookFactory(TTavroLinkedNotebook::Factory());
    ShowCount = true;
    Build();
    ASSERT_TRUE(ProcessEventsUntil([&] { return FindCaption(Tree, "Bob's recipes (2)") != nullptr; }, 10000))
        << Dump(Tree).toStdString();
    EXPECT_NE(FindCaption(Tree, "soup (1)"), nullptr);
}

// The selection keeps the active highlight without the focus, also after the user
// switched the application's style.
TEST(NotebookTreeLook, SelectionWithoutFocusFollowsTheStyle)
{
    {
        TNotebookTreeView tree;
        auto *inbox = new QTreeWidgetItem(&tree, {QStringLiteral("Inbox")});
        auto *archive = new QTreeWidgetItem(&tree, {QStringLiteral("Archive")});
        tree.setCurrentItem(inbox);
        tree.resize(200, 120);
        // Shown, as in the main window: a window learns of a new style through its
        // platform window. Another window has the focus.
        tree.show();
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !tree.isActiveWindow(); }, 5000));
        for (const char *style : {"SILVER", "WINDOWSDARK", "CYANDUSK", "Windows"}) {
            SCOPED_TRACE(style);
            ASSERT_TRUE(appstyles::SetAppStyle(QString::fromLatin1(style)));
            // The windows learn of the new palette through the event loop.
            const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
            // The new palette reaches the tree through the event loop, so the test waits for the
            // tree's active highlight to match the application's.
            ASSERT_TRUE(ProcessEventsUntil(
                [&] { return tree.palette().color(QPalette::Active, QPalette::Highlight) == highlight; }, 5000));
            EXPECT_EQ(tree.palette().color(QPalette::Inactive, QPalette::Highlight), highlight);
            // Drawn as a tree without the focus: the selected row stands on the new highlight.
            ASSERT_FALSE(tree.isActiveWindow());
            const QImage image = tree.grab().toImage();
            const QPoint offset = tree.viewport()->mapTo(&tree, QPoint(0, 0));
            const auto onHighlight = [&](QTreeWidgetItem *AItem) {
                const QRect rect = tree.visualItemRect(AItem).translated(offset);
                int n = 0;
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    for (int x = rect.left(); x <= rect.right(); ++x)
                        n += image.pixelColor(x, y) == highlight;
                return n;
            };
            EXPECT_GT(onHighlight(inbox), 200);
            EXPECT_EQ(onHighlight(archive), 0);
        }
    }
    // The widgets of the block above are gone before the default style is restored, so the next
    // tests start with the default look.
    appstyles::SetAppStyle(appstyles::DefaultStyleName);
}
