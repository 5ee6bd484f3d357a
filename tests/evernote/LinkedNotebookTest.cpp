/*
 * Tests linked notebooks against a fake Evernote service. The fixture signs alice in, and bob has
 * shared one of his notebooks with her. The tests check what the account's linked list and each
 * TTavroLinkedNotebook report: its token, owner, tags, search and note counts. They also cover
 * what happens when sign-in, tag listing or counting fails, when a link points to an unknown
 * store, and when the list is rebuilt while an object is still held. Separate cases check which
 * note store URLs IsTrustedStoreUrl accepts for an account's token.
 */
#include "MemoryLog.h"
#include "FakeEvernote.h"
#include "evernote/EdamText.h"
#include "evernote/Evernote.h"
#include "evernote/LinkedNotebook.h"
#include "evernote/StoreUrlTrust.h"
#include "foundation/LogThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <memory>

namespace edam = evernote::edam;

namespace {

// alice (s1) signs in; bob (s2) shares his notebook "Recipes" with her. Bob also keeps a
// private notebook and a recipe in the trash, which alice must never see or count.
class LinkedNotebookTest : public testsupport::TempDirTest {
protected:
    // The fake is filled with users, tokens, notebooks, tags, notes and the share before Start.
    // Logging and the rate-limit callback are attached before Authentication, so the calls made
    // while signing in are captured too.
    void SetUp() override
    {
        TempDirTest::SetUp();
        alice = fake.AddUser("alice", "s1");
        bob = fake.AddUser("bob", "s2");
        aliceToken = TFakeEvernote::MakeToken("s1", alice);
        fake.AddToken(alice, aliceToken);
        fake.AddToken(bob, TFakeEvernote::MakeToken("s2", bob));
        fake.AddNotebook(alice, "Inbox");

        recipes = fake.AddNotebook(bob, "Recipes");
        const auto diary = fake.AddNotebook(bob, "Diary");
        // Listed by the service in this order, which is not the sorted one.
        tagZucchini = fake.AddTag(bob, "zucchini");
        tagApple = fake.AddTag(bob, "apple");
        // On no note, so it must not appear in the linked notebook's tag list.
        fake.AddTag(bob, "unused");
        auto soup = TFakeEvernote::MakeNote("Zucchini soup", "<p>green tomatoes</p>", recipes);
        soup.__set_tagGuids({tagZucchini});
        noteSoup = fake.AddNote(bob, soup);
        auto pie = TFakeEvernote::MakeNote("Apple pie", "<p>apples and butter</p>", recipes);
        // The pie carries both tags, so zucchini is on two active notes and apple on one.
        pie.__set_tagGuids({tagApple, tagZucchini});
        fake.AddNote(bob, pie);
        auto old = TFakeEvernote::MakeNote("Old stew", "<p>gone</p>", recipes);
        // An inactive note is one in the trash. It still carries apple but must not be counted.
        old.__set_active(false);
        old.__set_tagGuids({tagApple});
        fake.AddNote(bob, old);
        // Only this note contains "secret", and it sits in a notebook that is not shared.
        fake.AddNote(bob, TFakeEvernote::MakeNote("Diary", "<p>secret</p>", diary));
        // The list item shows the stack and the name as "Shared/Bob's recipes".
        fake.ShareNotebook(bob, recipes, alice, "Bob's recipes", "Shared");
        ASSERT_TRUE(fake.Start());
        account = std::make_unique<TTavroEvernote>(QString::fromStdString(aliceToken),
                                                   QString::fromStdString(fake.NoteStoreUrl("s1")), Dir());
        account->SetTavroLogging(&log);
        account->SetLoglevel(2);
        account->SetOnRateLimitException(
            [this](TTavroEvernote *, const QString &, qint32 ASec) { rateLimits.push_back(ASec); });
        // The captured log is joined into the failure message.
        ASSERT_TRUE(account->Authentication(false)) << log.Lines().join(u'\n').toStdString();
    }

    // Alice's record of the link, as her NoteStore lists it.
    edam::LinkedNotebook LinkRecord()
    {
        // Calls the client directly with alice's token, so tests can build a TTavroLinkedNotebook
        // from the raw link record.
        const auto noteStore = account->NoteStore();
        std::vector<edam::LinkedNotebook> links;
        noteStore->Client().listLinkedNotebooks(links, aliceToken);
        EXPECT_EQ(links.size(), 1u);
        // If the EXPECT above fails, at(0) throws on an empty vector instead of reading past it.
        return links.at(0);
    }

    std::shared_ptr<ITavroLinkedNotebook> FirstLinked()
    {
        const auto &list = account->LinkedNotebookList();
        // Gives null when the account has no linked notebook, so callers can ASSERT on the result.
        return list.empty() ? nullptr : list.front()->DataAs<ITavroLinkedNotebook>();
    }

    void ExpectTokenNeverLogged() const
    {
        // Checks every captured line for alice's token.
        for (const QString &line : log.Lines())
            EXPECT_FALSE(line.contains(QString::fromStdString(aliceToken))) << "token written to the log";
    }

    TFakeEvernote fake;
    TMemoryLog log;
    std::unique_ptr<TTavroEvernote> account;
    // The seconds passed to each rate-limit callback, in the order of the calls.
    std::vector<qint32> rateLimits;
    int32_t alice = 0;
    int32_t bob = 0;
    std::string aliceToken;
    std::string recipes;
    std::string tagZucchini;
    std::string tagApple;
    std::string noteSoup;
};

TEST_F(LinkedNotebookTest, SignsInThroughTheAccountListWithOwnerAndTags)
{
    const auto &list = account->LinkedNotebookList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->DataType(), "LinkedNotebook");
    EXPECT_EQ(list.front()->Value(), "Shared/Bob's recipes");

    const auto linked = FirstLinked();
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->Enable());
    EXPECT_EQ(linked->Guid(), QString::fromStdString(recipes));
    EXPECT_FALSE(linked->Token().isEmpty());
    // The linked notebook works with its own token from the shared sign-in, not with alice's.
    EXPECT_NE(linked->Token(), QString::fromStdString(aliceToken));
    ASSERT_TRUE(linked->NoteStore());
    ASSERT_NE(linked->UserStoreUser(), nullptr);
    EXPECT_EQ(linked->UserId(), bob);
    EXPECT_EQ(linked->Shard(), "s2");
    EXPECT_EQ(linked->Username(), "bob");

    // Only tags on the shared notebook's notes, in the service's order, not sorted.
    const auto &tags = linked->TagList();
    // Two tags, not three: "unused" is on none of the shared notes.
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]->Value(), "zucchini");
    EXPECT_EQ(tags[0]->Guid(), QString::fromStdString(tagZucchini));
    EXPECT_EQ(tags[1]->Value(), "apple");
    for (const auto &tag : tags) {
        EXPECT_EQ(tag->DataType(), "LinkedNotebookTag");
        // Each tag points back to alice's account, which owns the list.
        EXPECT_EQ(tag->RootEvernote(), account.get());
        EXPECT_TRUE(tag->DataAs<edam::Tag>());
    }

    // Signing in again rebuilds the tags rather than adding to them.
    EXPECT_TRUE(linked->Authentication());
    // Still two after signing in again.
    EXPECT_EQ(linked->TagList().size(), 2u);
    EXPECT_EQ(linked->UserId(), bob);
    ExpectTokenNeverLogged();
}

TEST_F(LinkedNotebookTest, TakesPartInItsAccountsSearchAndServesItsNotes)
{
    const auto linked = FirstLinked();
    ASSERT_TRUE(linked);

    // The account's search runs on the linked notebook's store with its token.
    auto page = account->FindNote("apples", linked->Guid(), {}, 50, 0, linked);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->notes.size(), 1u);
    EXPECT_EQ(page->notes[0].title, "Apple pie");
    // The share reaches neither the owner's other notebooks nor his trash.
    page = account->FindNote("secret", QString(), {}, 50, 0, linked);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->totalNotes, 0);
    // Without the linked notebook the same words search alice's own notes.
    page = account->FindNote("apples", QString(), {}, 50, 0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->totalNotes, 0);

    // A note page fetches the content the same way.
    edam::Note note;
    {
        // The direct client call is made under the account's ServiceLock, and the inner braces
        // release the lock before the checks.
        QMutexLocker service(&account->ServiceLock());
        edam::NoteResultSpec spec;
        spec.__set_includeContent(true);
        linked->NoteStore()->Client().getNoteWithResultSpec(note, QStringToEdam(linked->Token()), noteSoup, spec);
    }
    EXPECT_NE(note.content.find("green tomatoes"), std::string::npos);
    ExpectTokenNeverLogged();
}

TEST_F(LinkedNotebookTest, FindNoteCountCountsActiveNotesOnly)
{
    const auto linked = std::dynamic_pointer_cast<TTavroLinkedNotebook>(FirstLinked());
    ASSERT_TRUE(linked);
    const auto counts = linked->FindNoteCount();
    ASSERT_TRUE(counts);
    // Soup and pie; the trashed stew is left out.
    EXPECT_EQ(counts->notebookCounts.at(recipes), 2);
    EXPECT_EQ(counts->tagCounts.at(tagZucchini), 2);
    EXPECT_EQ(counts->tagCounts.at(tagApple), 1); // the trashed note is not counted
    // The trash count is not filled in for a linked notebook.
    EXPECT_FALSE(counts->__isset.trashCount);
    EXPECT_TRUE(log.Holds("call NoteStore.findNoteCounts"));
    EXPECT_TRUE(log.Holds("done NoteStore.findNoteCounts"));
}

TEST_F(LinkedNotebookTest, FindNoteCountFailureIsLoggedAndRateLimited)
{
    const auto linked = std::dynamic_pointer_cast<TTavroLinkedNotebook>(FirstLinked());
    ASSERT_TRUE(linked);
    // The rate-limit fault carries 42 seconds and hits findNoteCounts once; the second call below
    // succeeding shows it is used up.
    fake.SetFault({TFakeFaultKind::RateLimit, 42, 1, "findNoteCounts"});
    EXPECT_FALSE(linked->FindNoteCount());
    EXPECT_TRUE(log.Holds("error NoteStore.findNoteCounts:"));
    // The account's callback received the 42 seconds from the fault.
    EXPECT_EQ(rateLimits, std::vector<qint32>{42});
    EXPECT_TRUE(account->Enable());
    EXPECT_TRUE(linked->FindNoteCount()); // one failure does not disable it
    ExpectTokenNeverLogged();
}

TEST_F(LinkedNotebookTest, RefusedSignInLeavesItFailedAndTheAccountWorking)
{
    // Every sign-in to a shared notebook is refused here, both in the account's list build and in
    // the object built below.
    fake.SetFault({TFakeFaultKind::InvalidAuth, 0, -1, "authenticateToSharedNotebook"});
    EXPECT_TRUE(account->LinkedNotebookList().empty());
    EXPECT_TRUE(account->Enable());
    // The notebook whose sign-in was refused is dropped, while alice's own notebook and the
    // account stay usable.
    EXPECT_EQ(account->NotebookList().size(), 1u);

    const int logged = log.Lines().size();
    TTavroLinkedNotebook linked(*account, LinkRecord(), true);
    EXPECT_FALSE(linked.Enable());
    EXPECT_TRUE(linked.TagList().empty());
    EXPECT_TRUE(linked.Token().isEmpty());
    // Building it with a refused sign-in adds no log line at all.
    EXPECT_EQ(log.Lines().size(), logged); // a withdrawn share is not an error to report
    EXPECT_TRUE(rateLimits.empty());

    const int calls = fake.CallCount();
    EXPECT_EQ(linked.UserId(), -1);
    EXPECT_EQ(linked.Shard(), "");
    EXPECT_EQ(linked.Username(), "");
    // The owner getters answer -1 or "" without any call to the service.
    EXPECT_EQ(fake.CallCount(), calls);
    EXPECT_FALSE(linked.FindNoteCount());
}

TEST_F(LinkedNotebookTest, FailedTagListingDisablesButKeepsEarlierSteps)
{
    fake.SetFault({TFakeFaultKind::NotFound, 0, 1, "listTagsByNotebook"});
    TTavroLinkedNotebook linked(*account, LinkRecord(), true);
    EXPECT_FALSE(linked.Enable());
    // The token, store and user record obtained before the tag listing failed are kept. UserId
    // still reads -1 although the record holds bob's id, until a later sign-in succeeds.
    EXPECT_FALSE(linked.Token().isEmpty());
    EXPECT_TRUE(linked.NoteStore());
    ASSERT_NE(linked.UserStoreUser(), nullptr);
    EXPECT_EQ(linked.UserStoreUser()->id, bob);
    EXPECT_EQ(linked.UserId(), -1);

    // The fault hit only once, so a second sign-in succeeds and UserId becomes bob's.
    EXPECT_TRUE(linked.Authentication());
    EXPECT_EQ(linked.UserId(), bob);
}

TEST_F(LinkedNotebookTest, ForeignStoreUrlNeverReceivesTheToken)
{
    // A second fake server on its own URL, with a user on shard s2 that is not bob.
    TFakeEvernote foreign;
    foreign.AddUser("mallory", "s2");
    ASSERT_TRUE(foreign.Start());

    edam::LinkedNotebook record = LinkRecord();
    record.__set_noteStoreUrl(foreign.NoteStoreUrl("s2"));
    auto linked = std::make_shared<TTavroLinkedNotebook>(*account, record, true);
    EXPECT_FALSE(linked->Enable());
    EXPECT_FALSE(linked->NoteStore());
    EXPECT_FALSE(linked->Authentication());
    // The foreign server received no call at all. The error is logged with its URL, and the
    // account stays enabled.
    EXPECT_EQ(foreign.CallCount(), 0);
    EXPECT_TRUE(log.Holds("error NoteStore.authenticateToSharedNotebook:"));
    EXPECT_TRUE(log.Holds(QString::fromStdString(foreign.NoteStoreUrl("s2"))));
    EXPECT_TRUE(account->Enable());
    ExpectTokenNeverLogged();
}

TEST_F(LinkedNotebookTest, EachOwnerIsAskedForOncePerBuild)
{
    // A second notebook from the same owner, so both links share one owner.
    const auto soups = fake.AddNotebook(bob, "Soups");
    fake.ShareNotebook(bob, soups, alice, "Bob's soups");
    // One list call, three sign-in calls per notebook, and one owner record for both.
    for (int build = 0; build < 2; ++build) {
        const int before = fake.CallCount();
        ASSERT_TRUE(account->UpdateLinkedNotebookList());
        // 1 + 2 * 3 + 1 = 8 calls in each of the two builds. The owner is fetched once per build:
        // neither twice within a build, nor reused from the earlier build.
        EXPECT_EQ(fake.CallCount() - before, 1 + 2 * 3 + 1) << "build " << build;
        const auto &list = account->LinkedNotebookList();
        ASSERT_EQ(list.size(), 2u);
        for (const auto &item : list) {
            const auto linked = item->DataAs<ITavroLinkedNotebook>();
            ASSERT_TRUE(linked && linked->Enable());
            EXPECT_EQ(linked->UserId(), bob);
            EXPECT_EQ(linked->Username(), "bob");
        }
    }
}

TEST_F(LinkedNotebookTest, HeldReferencesSurviveARebuiltList)
{
    // This shared_ptr keeps the object alive while the account's list is replaced.
    auto held = std::dynamic_pointer_cast<TTavroLinkedNotebook>(FirstLinked());
    ASSERT_TRUE(held);
    ASSERT_TRUE(account->UpdateLinkedNotebookList());
    ASSERT_EQ(account->LinkedNotebookList().size(), 1u);
    // The rebuilt list holds a new object, not the one held here.
    EXPECT_NE(FirstLinked().get(), held.get());

    fake.SetFault({TFakeFaultKind::InvalidAuth, 0, -1, "listLinkedNotebooks"});
    // A failed listing leaves the account's list empty.
    EXPECT_FALSE(account->UpdateLinkedNotebookList());
    EXPECT_TRUE(account->LinkedNotebookList().empty());
    // The fault is cleared so that the held object's calls below reach the service.
    fake.ClearFault();

    // The list let go of its objects; the one a page or dialog holds still works.
    EXPECT_TRUE(held->Enable());
    EXPECT_EQ(held->TagList().size(), 2u);
    const auto counts = held->FindNoteCount();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->notebookCounts.at(recipes), 2);
}

TEST(StoreUrlTrustTest, WhichStoreUrlsMayReceiveTheAccountToken)
{
    const struct {
        const char *account;
        const char *url;
        bool trusted;
    } cases[] = {
        {"https://www.evernote.com/shard/s1/notestore", "https://www.evernote.com/shard/s2/notestore", true},
        {"https://www.evernote.com/shard/s1/notestore", "https://WWW.Evernote.COM/shard/s2/notestore", true},
        {"https://www.evernote.com/shard/s1/notestore", "https://sandbox.evernote.com/shard/s2/notestore", true},
        {"https://www.evernote.com/shard/s1/notestore", "https://evernote.com/shard/s2/notestore", true},
        {"https://www.evernote.com/shard/s1/notestore", "https://www.evernote.com:443/shard/s2/notestore", true},
        {"https://www.evernote.com/shard/s1/notestore", "http://www.evernote.com/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "https://www.evernote.com:8443/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "https://evernote.com.evil.example/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "https://notevernote.com/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "https://www.evernote.com@evil.example/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "https://127.0.0.1/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "ftp://www.evernote.com/shard/s2/notestore", false},
        {"https://www.evernote.com/shard/s1/notestore", "", false},
        {"https://www.evernote.com/shard/s1/notestore", "/shard/s2/notestore", false},
        // A public suffix shares no registrable domain with its other hosts.
        {"https://notes.example.co.uk/shard/s1/notestore", "https://other.co.uk/shard/s2/notestore", false},
        {"https://notes.example.co.uk/shard/s1/notestore", "https://app.example.co.uk/shard/s2/notestore", true},
        {"https://app.yinxiang.com/shard/s1/notestore", "https://www.evernote.com/shard/s2/notestore", false},
        // Tests and the local sandbox: plain http only on the account's own loopback host and port.
        {"http://127.0.0.1:5000/shard/s1/notestore", "http://127.0.0.1:5000/shard/s2/notestore", true},
        {"http://127.0.0.1:5000/shard/s1/notestore", "http://127.0.0.1:5001/shard/s2/notestore", false},
        {"http://127.0.0.1:5000/shard/s1/notestore", "http://localhost:5000/shard/s2/notestore", false},
        {"http://127.0.0.1:5000/shard/s1/notestore", "https://www.evernote.com/shard/s2/notestore", false},
        {"http://10.0.0.1:5000/shard/s1/notestore", "http://10.0.0.1:5000/shard/s2/notestore", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTrustedStoreUrl(QString::fromUtf8(c.account), QString::fromUtf8(c.url)), c.trusted)
            << c.account << " -> " << c.url;

    // A public suffix such as co.uk and an IP address both give an empty domain, so they match
    // nothing.
    EXPECT_EQ(RegistrableDomain("www.evernote.com"), "evernote.com");
    EXPECT_EQ(RegistrableDomain("co.uk"), "");
    EXPECT_EQ(RegistrableDomain("127.0.0.1"), "");
}

} // namespace
