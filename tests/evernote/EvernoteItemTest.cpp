/*
 * Integration tests for note items, run against an in-process fake service with a temporary
 * directory as cache root. SetUp gives two users tokens, notebooks, tags and notes, shares one of
 * Bob's notebooks with Alice, starts the fake, and signs the account in with a memory log and a
 * rate-limit callback. Tests build items from search metadata or from a note GUID, optionally tied
 * to a linked notebook signed in by hand. They then check texts, links, cache paths, service
 * updates and error handling. They also check the thumbnail and summary downloads, which are
 * queued on first request and written to disk in the background.
 */
#include "MemoryLog.h"
#include "evernote/EdamText.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/SummaryDownload.h"
#include "evernote/ThumbnailDownload.h"
#include "fakes/FakeEvernote.h"
#include "foundation/CommonLib.h"
#include "foundation/LogThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <future>

#include <NoteStore.h>
#include <UserStore.h>

// Lets gtest show QString values in failure messages as quoted text.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

namespace edam = evernote::edam;
using testsupport::TempDirTest;

// A linked notebook signed in by hand against the fake, standing in for the account's
// own linked-notebook objects.
class TTestLinkedNotebook final : public ITavroLinkedNotebook {
public:
    const edam::LinkedNotebook &LinkedNotebook() const override { return Record; }
    std::shared_ptr<TNoteStoreClient> NoteStore() const override { return Client; }
    // Without an owner record the item gets null here, an empty shard and username, and a user id
    // of -1.
    const edam::User *UserStoreUser() const override { return Owner ? &*Owner : nullptr; }
    bool Enable() const override { return true; }
    QString Guid() const override { return NotebookGuid; }
    QString Token() const override { return AuthToken; }
    const TGuidValueList &TagList() const override { return Tags; }
    QString Shard() override { return Owner ? EdamToQString(Owner->shardId) : QString(); }
    qint32 UserId() override { return Owner ? Owner->id : -1; }
    QString Username() override { return Owner ? EdamToQString(Owner->username) : QString(); }
    bool Authentication() override { return true; }

    // Fields are public so tests can change the owner or the record after an item is made; the
    // item sees the change on its next call.
    edam::LinkedNotebook Record;
    std::shared_ptr<TNoteStoreClient> Client;
    std::optional<edam::User> Owner;
    QString NotebookGuid;
    QString AuthToken;
    TGuidValueList Tags;
};

class NoteItemTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Alice lives on shard s1 and Bob on s2; the returned ids appear in links and cache folder
        // names.
        FAlice = FFake.AddUser("alice", "s1");
        FBob = FFake.AddUser("bob", "s2");
        // The account reads its token as text: a token of the service's printable form.
        FToken = "S=s1:U=" + QString::number(FAlice, 16).toStdString() + ":E=" +
                 QString::number(QDateTime::currentMSecsSinceEpoch() + 86400000LL, 16).toStdString() +
                 ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
        // Registers the text token built above as Alice's, so the fake accepts it on each call.
        FFake.AddToken(FAlice, FToken);
        FFake.AddToken(FBob, TFakeEvernote::MakeToken("s2", FBob));
        FInbox = FFake.AddNotebook(FAlice, "Inbox");
        FProjects = FFake.AddNotebook(FAlice, "Projects");
        FTagAB = FFake.AddTag(FAlice, "a b");
        FTagC = FFake.AddTag(FAlice, "c");

        // The times carry 123 and 999 ms so tests can see them cut to whole seconds. The two tags
        // and one resource feed the tag-text and thumbnail tests.
        auto plan = TFakeEvernote::MakeNote("Plan", "<p>rocket</p>", FProjects);
        plan.__set_tagGuids({FTagAB, FTagC});
        plan.__set_created(1700000000123);
        plan.__set_updated(1700003600999);
        plan.__set_resources({TFakeEvernote::MakeResource("image/png", "png-bytes", "a.png")});
        FPlan = FFake.AddNote(FAlice, plan);
        FPlain = FFake.AddNote(FAlice, TFakeEvernote::MakeNote("Plain", "<p>no files</p>", FInbox));

        FRecipes = FFake.AddNotebook(FBob, "Recipes");
        FSoupTag = FFake.AddTag(FBob, "soup");
        auto soup = TFakeEvernote::MakeNote("Soup", "<p>tomatoes</p>", FRecipes);
        soup.__set_tagGuids({FSoupTag});
        soup.__set_resources({TFakeEvernote::MakeResource("image/png", "soup-png", "s.png")});
        FSoup = FFake.AddNote(FBob, soup);
        // The share name "Bob's recipes" is what a linked-notebook item reports as its notebook
        // name.
        FFake.ShareNotebook(FBob, FRecipes, FAlice, "Bob's recipes");

        // The account is made only after the fake runs, since it is given the running fake's note
        // store URL for shard s1.
        ASSERT_TRUE(FFake.Start());
        FAccount = std::make_unique<TTavroEvernote>(QString::fromStdString(FToken),
                                                    QString::fromStdString(FFake.NoteStoreUrl("s1")), Dir());
        FAccount->SetTavroLogging(&FLog);
        FAccount->SetLoglevel(2);
        ASSERT_TRUE(FAccount->Authentication(false)) << FLog.Text().toStdString();
        // Records each rate-limit wait in seconds, so a test can count how many failed calls
        // reached the rate-limit check.
        FAccount->SetOnRateLimitException([this](TTavroEvernote *, const QString &, qint32 ASec) {
            FRateLimitSeconds.push_back(ASec);
        });
    }

    // The metadata of a note as a search page brings it.
    std::shared_ptr<const edam::NoteMetadata> Metadata(const std::string &AGuid, const std::string &AToken = {},
                                                       const std::string &AShard = "s1")
    {
        edam::NotesMetadataResultSpec spec;
        spec.__set_includeTitle(true);
        spec.__set_includeCreated(true);
        spec.__set_includeUpdated(true);
        spec.__set_includeDeleted(true);
        spec.__set_includeUpdateSequenceNum(true);
        spec.__set_includeNotebookGuid(true);
        spec.__set_includeTagGuids(true);
        spec.__set_includeLargestResourceSize(true);
        edam::NoteFilter filter;
        filter.__set_inactive(false);
        TNoteStoreClient client(QString::fromStdString(FFake.NoteStoreUrl(AShard)));
        // Searches active notes first, then inactive ones, so a note in the trash is still found.
        // Only the first 100 results of each search are read.
        for (bool inactive : {false, true}) {
            filter.__set_inactive(inactive);
            edam::NotesMetadataList page;
            // An empty token means Alice's own token.
            client->findNotesMetadata(page, AToken.empty() ? FToken : AToken, filter, 0, 100, spec);
            for (const auto &m : page.notes)
                if (m.guid == AGuid)
                    return std::make_shared<edam::NoteMetadata>(m);
        }
        // Reports the failure but still returns empty metadata, so the calling test goes on
        // instead of dereferencing null.
        ADD_FAILURE() << "no note " << AGuid;
        return std::make_shared<edam::NoteMetadata>();
    }

    std::shared_ptr<TTestLinkedNotebook> SignInLinked(bool AWithOwner = true)
    {
        // Mirrors the account's sign-in for a shared notebook. It reads Alice's single
        // linked-notebook record and connects to that record's note store. It then authenticates
        // to the shared notebook with Alice's token, takes the notebook GUID from the shared
        // notebook, and lists its tags.
        auto linked = std::make_shared<TTestLinkedNotebook>();
        TNoteStoreClient own(QString::fromStdString(FFake.NoteStoreUrl("s1")));
        std::vector<edam::LinkedNotebook> records;
        own->listLinkedNotebooks(records, FToken);
        EXPECT_EQ(records.size(), 1u);
        linked->Record = records.at(0);
        linked->Client = std::make_shared<TNoteStoreClient>(QString::fromStdString(linked->Record.noteStoreUrl));
        edam::AuthenticationResult auth;
        (*linked->Client)->authenticateToSharedNotebook(auth, linked->Record.sharedNotebookGlobalId, FToken);
        linked->AuthToken = EdamToQString(auth.authenticationToken);
        edam::SharedNotebook shared;
        (*linked->Client)->getSharedNotebookByAuth(shared, auth.authenticationToken);
        linked->NotebookGuid = EdamToQString(shared.notebookGuid);
        // With AWithOwner false the owner record stays unset, exercising the fallbacks of
        // UserStoreUser, Shard, UserId and Username.
        if (AWithOwner) {
            TUserStoreClient userStore(QString::fromStdString(FFake.UserStoreUrl()));
            edam::User owner;
            // Read with the shared-notebook token; tests later expect Bob's id and shard s2 from
            // this record.
            userStore->getUser(owner, auth.authenticationToken);
            linked->Owner = owner;
        }
        std::vector<edam::Tag> tags;
        (*linked->Client)->listTagsByNotebook(tags, auth.authenticationToken, shared.notebookGuid);
        for (const auto &t : tags)
            linked->Tags.push_back(std::make_unique<TGuidValue>(FAccount.get(), QStringLiteral("LinkedNotebookTag"),
                                                                EdamToQString(t.guid), EdamToQString(t.name)));
        return linked;
    }

    static QString Q(const std::string &AText) { return QString::fromStdString(AText); }

    // The downloaders report nothing: wait until the file is there (bounded).
    static bool WaitForFile(const QString &AFileName)
    {
        // Polls every 50 ms for at most 300 rounds, about 15 seconds, before giving up.
        for (int i = 0; i < 300 && !QFileInfo(AFileName).isFile(); ++i)
            QThread::msleep(50);
        return QFileInfo(AFileName).isFile();
    }

    TFakeEvernote FFake;
    TMemoryLog FLog;
    std::unique_ptr<TTavroEvernote> FAccount;
    std::vector<qint32> FRateLimitSeconds;
    int32_t FAlice = 0, FBob = 0;
    std::string FToken;
    std::string FInbox, FProjects, FTagAB, FTagC, FPlan, FPlain, FRecipes, FSoupTag, FSoup;
};

TEST_F(NoteItemTest, SearchResultBecomesItemWithTextsLinksAndPaths)
{
    // Metadata carries no note body, so Note() is null and there is no source URL.
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    ASSERT_TRUE(item);
    const QString guid = Q(FPlan);
    EXPECT_EQ(item->Guid(), guid);
    EXPECT_EQ(item->Title(), "Plan");
    EXPECT_GT(item->UpdateSequenceNum(), 0);
    EXPECT_EQ(item->NotebookGuid(), Q(FProjects));
    EXPECT_EQ(item->Note(), nullptr);
    EXPECT_EQ(item->SourceURL(), "");

    // Whole seconds, local time.
    EXPECT_EQ(item->Created(), QDateTime::fromSecsSinceEpoch(1700000000));
    // 1700003600999 ms becomes 1700003600 s, the same truncation the helper tests show.
    EXPECT_EQ(item->Updated(), QDateTime::fromSecsSinceEpoch(1700003600));
    EXPECT_FALSE(item->IsDeleted());
    // A note that was never deleted reports the epoch as its deletion time.
    EXPECT_EQ(item->Deleted(), QDateTime::fromSecsSinceEpoch(0));

    EXPECT_EQ(item->NotebookName(), "Projects");
    ASSERT_EQ(item->TagList().size(), 2u);
    EXPECT_EQ(item->TagList()[0]->Value(), "a b");
    // A tag name with a space is quoted and a plain one is not; names are joined by commas.
    EXPECT_EQ(item->TagString(), "\"a b\",c");
    EXPECT_TRUE(item->InTag(Q(FTagC)));
    // Tag GUIDs are compared case-sensitively.
    EXPECT_FALSE(item->InTag(Q(FTagC).toUpper()));

    const QString pattern = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    // TabData joins the GUID, the created and updated times in the given pattern, the title, the
    // notebook name and the tag text with tabs.
    EXPECT_EQ(item->TabData(), QStringList({guid, FormatDateTimeText(pattern, item->Created()),
                                            FormatDateTimeText(pattern, item->Updated()), "Plan", "Projects",
                                            "\"a b\",c"})
                                   .join(u'\t'));

    const QString user = QString::number(FAlice);
    // The application link names user, shard, note and notebook. The web link uses the fixed
    // service host with the title as a query.
    EXPECT_EQ(item->AppLink(), "evernote:///view/" + user + "/s1/" + guid + "/" + Q(FProjects));
    EXPECT_EQ(item->WebLink(), "https://www.evernote.com/shard/s1/nl/" + user + "/" + guid + "?title=Plan");
    // Thumbnail URLs are built on the fake's base URL, not on the fixed web-link host.
    EXPECT_EQ(item->ThumbnailUrl(75),
              Q(FFake.BaseUrl()) + "/shard/s1/thm/note/" + guid + ".bmp?size=75");

    // All cache paths hang under a folder per owning user and per note GUID inside the account's
    // directory.
    const QString content = Dir() + "/content-cache/User" + user + "/" + guid;
    EXPECT_EQ(item->ContentCacheDir(), content);
    EXPECT_EQ(item->ResourceCacheDir(), Dir() + "/resource-cache/User" + user + "/" + guid);
    EXPECT_EQ(item->ContentFilePath(), content + "/content.xml");
    EXPECT_EQ(item->UpdateSequenceNumFilePath(), content + "/updateSequenceNum.txt");
    EXPECT_EQ(item->ContentSummaryFilePath(), content + "/summary.txt");
    EXPECT_EQ(item->ThumbnailFilePath(75), content + "/thumbnail75.bmp");
    EXPECT_EQ(item->NoteItemJsonCachePath(), content + "/note.json");
    EXPECT_EQ(item->NoteItemJsCachePath(), content + "/note.js");
    EXPECT_EQ(item->ContentScrollPosPath(), content + "/scroll.json");
    // Setting the official cache root changes only EvernoteResourceCacheDir, which follows the
    // same user and GUID layout.
    FAccount->SetOfficialEvernoteResourceCacheDir("/opt/evernote-cache");
    EXPECT_EQ(item->EvernoteResourceCacheDir(), "/opt/evernote-cache/User" + user + "/" + guid);
    // Path operations only name the files.
    EXPECT_FALSE(QDir(content).exists());
}

TEST_F(NoteItemTest, MissingNotebookAndTagsGiveEmptyTexts)
{
    auto metadata = std::make_shared<edam::NoteMetadata>(*Metadata(FPlain));
    // Neither GUID exists on the service, so no name can be found for them.
    metadata->__set_notebookGuid("00000000-0000-0000-0000-000000000000");
    metadata->__set_tagGuids({"11111111-1111-1111-1111-111111111111"});
    TTavroEvernoteItem item(FAccount.get(), std::shared_ptr<const edam::NoteMetadata>(metadata));
    EXPECT_EQ(item.NotebookName(), "");
    // Asking twice gives the same empty name.
    EXPECT_EQ(item.NotebookName(), "");
    EXPECT_TRUE(item.TagList().empty());
    EXPECT_EQ(item.TagString(), "");
    // With no tags the last tab-separated field is empty, so the line ends in a tab.
    EXPECT_TRUE(item.TabData().endsWith(u'\t')) << item.TabData().toStdString();
}

TEST_F(NoteItemTest, WebLinkPercentEncodesTheTitle)
{
    struct TCase {
        std::string Title;
        QString Encoded;
    };
    // Spaces and non-ASCII bytes are percent-encoded from UTF-8, so ü becomes %C3%BC. &, # and %
    // are left as they are, so "%25" stays and a lone "%" or "%USER%" passes through.
    const std::vector<TCase> cases{
        {"two words", "two%20words"},
        {"M\xc3\xbc" "de", "M%C3%BCde"},
        {"a&b#c", "a&b#c"},
        {"50%25 done", "50%25%20done"},
        {"100%", "100%"},
        {"%USER%", "%USER%"},
    };
    for (const auto &c : cases) {
        auto metadata = std::make_shared<edam::NoteMetadata>(*Metadata(FPlain));
        metadata->__set_title(c.Title);
        TTavroEvernoteItem item(FAccount.get(), std::shared_ptr<const edam::NoteMetadata>(metadata));
        EXPECT_TRUE(item.WebLink().endsWith("?title=" + c.Encoded)) << c.Title << " -> " << item.WebLink().toStdString();
    }
}

TEST_F(NoteItemTest, LinkedNotebookNoteUsesOwnerFoldersAndAccountLinks)
{
    auto linked = SignInLinked();
    // The search runs on shard s2 with the linked notebook's token, since the note lives in Bob's
    // account.
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FSoup, linked->AuthToken.toStdString(), "s2"), linked);
    const QString guid = Q(FSoup);
    EXPECT_EQ(item->NotebookGuid(), Q(FRecipes));
    EXPECT_EQ(item->NotebookName(), "Bob's recipes");
    EXPECT_EQ(item->TagString(), "soup");
    // Cache folders use the owner's user id. The application and web links use the signed-in
    // account's id and shard s1, while the thumbnail URL uses the owner's shard s2.
    EXPECT_EQ(item->ContentCacheDir(), Dir() + "/content-cache/User" + QString::number(FBob) + "/" + guid);
    EXPECT_EQ(item->AppLink(), "evernote:///view/" + QString::number(FAlice) + "/s1/" + guid + "/" + Q(FRecipes));
    EXPECT_TRUE(item->WebLink().contains("/shard/s1/nl/" + QString::number(FAlice) + "/"));
    EXPECT_TRUE(item->ThumbnailUrl(75).endsWith("/shard/s2/thm/note/" + guid + ".bmp?size=75"));

    // Without the owner's user record the link's own shard serves; without either, no URL.
    linked->Owner.reset();
    EXPECT_TRUE(item->ThumbnailUrl(75).endsWith("/shard/s2/thm/note/" + guid + ".bmp?size=75"));
    // Both the set flag and the value are cleared so the record really has no shard.
    linked->Record.__isset.shardId = false;
    linked->Record.shardId.clear();
    EXPECT_EQ(item->ThumbnailUrl(75), "");
    EXPECT_EQ(item->ThumbnailPath(75), "");
}

TEST_F(NoteItemTest, NamesFromOutsideReachPathsOnlyInTheirForms)
{
    // A GUID that is a path, is upper-case, is empty or holds a slash yields no path, URL or
    // summary.
    for (const std::string bad : {"../../etc", "ABCDEF00-0000-0000-0000-000000000000", "", "x/y"}) {
        auto metadata = std::make_shared<edam::NoteMetadata>(*Metadata(FPlan));
        metadata->__set_guid(bad);
        TTavroEvernoteItem item(FAccount.get(), std::shared_ptr<const edam::NoteMetadata>(metadata));
        EXPECT_EQ(item.ContentCacheDir(), "") << bad;
        EXPECT_EQ(item.ResourceCacheDir(), "") << bad;
        EXPECT_EQ(item.ThumbnailFilePath(75), "") << bad;
        EXPECT_EQ(item.ThumbnailUrl(75), "") << bad;
        EXPECT_EQ(item.ThumbnailPath(75), "") << bad;
        EXPECT_EQ(item.ContentSummary(), "") << bad;
    }
    // No cache folder was created for any of them.
    EXPECT_FALSE(QDir(Dir() + "/content-cache").exists());

    auto linked = SignInLinked();
    // An owner shard holding a path is refused for the thumbnail URL as well.
    linked->Owner->__set_shardId("s2/../x");
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FSoup, linked->AuthToken.toStdString(), "s2"), linked);
    EXPECT_EQ(item->ThumbnailUrl(75), "");
}

TEST_F(NoteItemTest, MoveTrashAndRestoreKeepResources)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    // Moving to the trash sends an update that leaves the note inactive with its resource data
    // intact.
    ASSERT_TRUE(item->MoveTrash(false)) << FLog.Text().toStdString();
    auto stored = FFake.FindNote(FPlan);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->active);
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "png-bytes");
    // The item keeps the state it was made with.
    EXPECT_FALSE(item->IsDeleted());

    // Already in the trash: nothing is sent.
    const int32_t count = FFake.UpdateCount(FAlice);
    EXPECT_FALSE(item->MoveTrash(false));
    EXPECT_EQ(FFake.UpdateCount(FAlice), count);

    // Restoring makes the note active again and clears or zeroes its deletion time; a second
    // restore sends nothing and fails.
    ASSERT_TRUE(item->MoveTrash(true));
    stored = FFake.FindNote(FPlan);
    EXPECT_TRUE(stored->active);
    EXPECT_FALSE(stored->__isset.deleted && stored->deleted != 0);
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "png-bytes");
    EXPECT_FALSE(item->MoveTrash(true));

    // Each update is logged as a call line and a done line naming the note GUID.
    EXPECT_TRUE(FLog.Text().contains("call NoteStore.updateNote(" + Q(FPlan) + ")"));
    EXPECT_TRUE(FLog.Text().contains("done NoteStore.updateNote(" + Q(FPlan) + ")"));
}

TEST_F(NoteItemTest, UpdateNotebookTagsMovesAndRetags)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    // Tags are sent from the last entry to the first.
    ASSERT_TRUE(item->UpdateNotebookTags(Q(FInbox), QStringList{Q(FTagAB), Q(FTagC)}));
    auto stored = FFake.FindNote(FPlan);
    EXPECT_EQ(stored->notebookGuid, FInbox);
    EXPECT_EQ(stored->tagGuids, (std::vector<std::string>{FTagC, FTagAB}));
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "png-bytes");
    EXPECT_EQ(stored->title, "Plan");
    // The item's texts stay as they were made.
    EXPECT_EQ(item->NotebookGuid(), Q(FProjects));

    // No list: only the notebook changes.
    ASSERT_TRUE(item->UpdateNotebookTags(Q(FProjects), std::nullopt));
    stored = FFake.FindNote(FPlan);
    EXPECT_EQ(stored->notebookGuid, FProjects);
    EXPECT_EQ(stored->tagGuids, (std::vector<std::string>{FTagC, FTagAB}));

    // A blank notebook and an empty list: the notebook stays, every tag goes.
    ASSERT_TRUE(item->UpdateNotebookTags("  ", QStringList{}));
    stored = FFake.FindNote(FPlan);
    EXPECT_EQ(stored->notebookGuid, FProjects);
    EXPECT_TRUE(stored->tagGuids.empty());
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "png-bytes");

    // A notebook the service does not know is refused.
    EXPECT_FALSE(item->UpdateNotebookTags("22222222-2222-2222-2222-222222222222", std::nullopt));
    // A failed update logs the method and GUID followed by a colon and the error.
    EXPECT_TRUE(FLog.Text().contains("NoteStore.updateNote(" + Q(FPlan) + "):"));
}

TEST_F(NoteItemTest, LinkedNotebookNotesChangeThroughItsOwnClient)
{
    auto linked = SignInLinked();
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FSoup, linked->AuthToken.toStdString(), "s2"), linked);
    // The linked note is changed through the linked notebook's client and token, and the stored
    // resource survives as it does for own notes.
    ASSERT_TRUE(item->MoveTrash(false)) << FLog.Text().toStdString();
    auto stored = FFake.FindNote(FSoup);
    EXPECT_FALSE(stored->active);
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "soup-png");
    // An empty notebook GUID keeps the notebook, while an empty list drops every tag.
    ASSERT_TRUE(item->UpdateNotebookTags({}, QStringList{}));
    EXPECT_TRUE(FFake.FindNote(FSoup)->tagGuids.empty());
}

TEST_F(NoteItemTest, ServiceFailuresLeaveTheItemAndReachTheRateLimitCheck)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    const qint32 usn = item->UpdateSequenceNum();
    // The fault hits only getNoteWithResultSpec, yet trashing and retagging fail too, so both
    // fetch the note before sending an update.
    FFake.SetFault({TFakeFaultKind::RateLimit, 42, -1, "getNoteWithResultSpec"});
    EXPECT_EQ(item->GetNote(true, false, false, false), nullptr);
    EXPECT_FALSE(item->MoveTrash(false));
    EXPECT_FALSE(item->UpdateNotebookTags(Q(FInbox), std::nullopt));
    EXPECT_EQ(item->UpdateSequenceNum(), usn);
    // Each of the three failures reached the rate-limit callback with the fault's 42 seconds.
    EXPECT_EQ(FRateLimitSeconds, (std::vector<qint32>{42, 42, 42}));
    EXPECT_TRUE(FLog.Text().contains("NoteStore.getNoteWithResultSpec(" + Q(FPlan) + "):")) << FLog.Text().toStdString();
    // The log holds no trace of the account token.
    EXPECT_FALSE(FLog.Text().contains(QString::fromStdString(FToken)));
    FFake.ClearFault();
    // The failed trash attempt left the note active.
    EXPECT_TRUE(FFake.FindNote(FPlan)->active);

    FFake.SetFault({TFakeFaultKind::NotFound, 0, -1, "getNoteWithResultSpec"});
    // A note the service reports as not found gives no item, and the failure is logged as an error
    // line.
    EXPECT_EQ(FAccount->CreateNoteItemFromGuid(Q(FPlain)), nullptr);
    EXPECT_TRUE(FLog.Text().contains("error NoteStore.getNoteWithResultSpec(" + Q(FPlain) + "):"));
}

TEST_F(NoteItemTest, GetNoteRefreshesSequenceNumberAndCryptoFlag)
{
    auto secret = TFakeEvernote::MakeNote("Secret", "<p>x</p>", FInbox);
    // Content with an en-crypt element marks the item as holding encrypted text once content is
    // fetched.
    secret.content = TFakeEvernote::MakeEnml("<en-crypt hint=\"h\">AAAA</en-crypt>");
    const std::string guid = FFake.AddNote(FAlice, secret);
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(guid));
    const qint32 usn = item->UpdateSequenceNum();

    auto note = item->GetNote(true, false, false, false);
    ASSERT_TRUE(note);
    EXPECT_TRUE(item->IncludeCrypto());
    // A fetch without content says nothing of the content.
    ASSERT_TRUE(item->GetNote(false, false, false, false));
    EXPECT_TRUE(item->IncludeCrypto());

    // The update raises the note's sequence number on the service, and the next fetch copies it
    // into the item.
    ASSERT_TRUE(item->UpdateNotebookTags(Q(FProjects), std::nullopt));
    ASSERT_TRUE(item->GetNote(false, false, false, false));
    EXPECT_GT(item->UpdateSequenceNum(), usn);
    // The item's own note is not replaced by a fetch.
    EXPECT_EQ(item->Note(), nullptr);
}

TEST_F(NoteItemTest, ItemFromGuidComesFromTheNoteCacheAfterTheFirstFetch)
{
    auto first = FAccount->CreateNoteItemFromGuid(Q(FPlan));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Note());
    // An item made from a GUID holds the full note with content but no search metadata. It still
    // gives the same title, tag text and whole-second times.
    EXPECT_EQ(first->NoteMetadata(), nullptr);
    EXPECT_EQ(first->Title(), "Plan");
    EXPECT_EQ(first->TagString(), "\"a b\",c");
    EXPECT_EQ(first->Created(), QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_FALSE(first->Note()->content.empty());

    const int calls = FFake.CallCount();
    // The second item is served from the account's note cache, with no further service call, and
    // both items share one note object.
    auto second = FAccount->CreateNoteItemFromGuid(Q(FPlan));
    ASSERT_TRUE(second);
    EXPECT_EQ(FFake.CallCount(), calls);
    EXPECT_EQ(second->Note(), first->Note());
}

TEST_F(NoteItemTest, ThumbnailAndSummaryAreRequestedOnceAndFoundAfterDownload)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    // The first request finds no file and queues one download; the repeated request does not queue
    // another.
    EXPECT_EQ(item->ThumbnailPath(75), "");
    EXPECT_EQ(item->ThumbnailPath(75), "");
    EXPECT_EQ(item->ContentSummary(), "");
    EXPECT_EQ(item->ContentSummary(), "");

    const auto thumbnails = FAccount->ThmbnailDownload().UrlFilenameList();
    ASSERT_EQ(thumbnails.size(), 1);
    EXPECT_EQ(thumbnails[0].Url, item->ThumbnailUrl(75));
    // Thumbnails are fetched with the account token into the item's thumbnail file path.
    EXPECT_EQ(thumbnails[0].Token, FAccount->Token());
    EXPECT_EQ(thumbnails[0].Filename, item->ThumbnailFilePath(75));
    const auto summaries = FAccount->SummaryDownload().NoteStoreTokenGuidList();
    ASSERT_EQ(summaries.size(), 1);
    // Summaries are fetched through the account's note store client into the summary path.
    EXPECT_EQ(summaries[0].NoteStore, FAccount->NoteStore());
    EXPECT_EQ(summaries[0].Guid, Q(FPlan));
    EXPECT_EQ(summaries[0].Filename, item->ContentSummaryFilePath());

    ASSERT_TRUE(WaitForFile(item->ThumbnailFilePath(75))) << FLog.Text().toStdString();
    EXPECT_EQ(item->ThumbnailPath(75), item->ThumbnailFilePath(75));
    ASSERT_TRUE(WaitForFile(item->ContentSummaryFilePath())) << FLog.Text().toStdString();
    QString text;
    ASSERT_TRUE(LoadTextFromFile(item->ContentSummaryFilePath(), text, TTextEncoding::Utf8));
    EXPECT_TRUE(text.contains("rocket"));
    // A summary read from disk gets one trailing blank.
    EXPECT_EQ(item->ContentSummary(), text + " ");
    // Once read, the summary is kept.
    QFile::remove(item->ContentSummaryFilePath());
    EXPECT_EQ(item->ContentSummary(), text + " ");
}

TEST_F(NoteItemTest, AHugeStoredSummaryIsKeptOnlyInItsBeginning)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(item->ContentSummaryFilePath()).absolutePath()));
    // A pair of surrogates straddles the cut.
    const QString text = QString(kSummaryLength - 1, u'a') + QStringLiteral("\U0001F600") + QString(2000000, u'b');
    ASSERT_TRUE(SaveTextToFile(item->ContentSummaryFilePath(), text, false, TTextEncoding::Utf8));
    // kSummaryLength - 1 letters fill the text up to the pair, so its high half lands on the last
    // kept place and its low half just past it. The pair is dropped whole rather than split,
    // leaving only the a's and the blank.
    EXPECT_EQ(item->ContentSummary(), QString(kSummaryLength - 1, u'a') + u' ');
}

TEST_F(NoteItemTest, SummaryRequestDoesNotWaitForACallOfTheAccount)
{
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FPlan));
    // Makes the fake slow on findNoteCounts, the call the background task below makes.
    FFake.SetFault({TFakeFaultKind::Slow, 3000, 1, "findNoteCounts"});
    const int before = FFake.CallCount();
    auto call = std::async(std::launch::async, [&] { return FAccount->FindNoteCount().has_value(); });
    // Waits up to about 3 seconds, in 10 ms steps, until the fake has received that call, so it is
    // under way before the summary is asked for.
    for (int i = 0; i < 300 && FFake.CallCount() == before; ++i)
        QThread::msleep(10);
    ASSERT_GT(FFake.CallCount(), before);
    // What drawing a list row asks for, while the slow call holds the account's service lock.
    EXPECT_EQ(item->ContentSummary(), "");
    // The slow call is still running, so ContentSummary returned without waiting on it.
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // get blocks until the slow call ends, then checks it still produced a count.
    EXPECT_TRUE(call.get());
}

TEST_F(NoteItemTest, ThumbnailRequestsFollowTheResources)
{
    // A search result without resources asks for no thumbnail; a full note always does.
    auto plain = FAccount->CreateNoteItemFromMetadata(Metadata(FPlain));
    EXPECT_EQ(plain->ThumbnailPath(75), "");
    EXPECT_TRUE(FAccount->ThmbnailDownload().UrlFilenameList().isEmpty());

    // The full note fetched by GUID queues a thumbnail even though the note has no resources.
    auto full = FAccount->CreateNoteItemFromGuid(Q(FPlain));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ThumbnailPath(75), "");
    const auto queued = FAccount->ThmbnailDownload().UrlFilenameList();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].Filename, full->ThumbnailFilePath(75));

    // An empty summary file is a summary: one blank, not asked for again.
    ASSERT_TRUE(QDir().mkpath(plain->ContentCacheDir()));
    QFile empty(plain->ContentSummaryFilePath());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(plain->ContentSummary(), " ");
    // Nothing was queued for the summary because the empty file was found.
    EXPECT_TRUE(FAccount->SummaryDownload().NoteStoreTokenGuidList().isEmpty());
}

TEST_F(NoteItemTest, LinkedNotebookDownloadsUseItsClientAndToken)
{
    auto linked = SignInLinked();
    auto item = FAccount->CreateNoteItemFromMetadata(Metadata(FSoup, linked->AuthToken.toStdString(), "s2"), linked);
    EXPECT_EQ(item->ContentSummary(), "");
    EXPECT_EQ(item->ThumbnailPath(75), "");
    const auto summaries = FAccount->SummaryDownload().NoteStoreTokenGuidList();
    ASSERT_EQ(summaries.size(), 1);
    // For a linked note, summary downloads use the linked notebook's client and token, and
    // thumbnails its token, not the account's.
    EXPECT_EQ(summaries[0].NoteStore, linked->Client);
    EXPECT_EQ(summaries[0].Token, linked->AuthToken);
    const auto thumbnails = FAccount->ThmbnailDownload().UrlFilenameList();
    ASSERT_EQ(thumbnails.size(), 1);
    EXPECT_EQ(thumbnails[0].Token, linked->AuthToken);
    ASSERT_TRUE(WaitForFile(item->ThumbnailFilePath(75))) << FLog.Text().toStdString();
    ASSERT_TRUE(WaitForFile(item->ContentSummaryFilePath())) << FLog.Text().toStdString();
    // Both files arrive through the linked notebook's client, and the summary holds the note's own
    // text.
    EXPECT_TRUE(item->ContentSummary().contains("tomatoes"));
}

} // namespace
