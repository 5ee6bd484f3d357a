/*
 * Sets up the fake service and a signed-in account object that each note dialog test starts from.
 * SetUp fills the fake service, starts it, writes the notebook exclusion file into the account
 * folder, then signs in and fetches the notebook, tag and linked notebook lists. Tests then call
 * ItemFor to wrap a stored note as a result item, LinkedNotebook to reach the shared notebook, and
 * AddTagOnTheService to change a note without going through the account object. TearDown joins any
 * workers a test started before the base fixture cleans up.
 */
#pragma once

// A small account on the fake service for the note dialogs: alice (s1) with notebooks
// Inbox, Work/Projects and an excluded one, a tag tree, a note with two tags and two
// resources, and bob's notebook linked into her account.
#include "app/WorkerGroup.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "support/ConfigFolder.h"
#include "support/EventWait.h"

#include <FakeEvernote.h>
#include <NoteStore.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

#include "app/notes/NoteAttributes.h"

#include <ostream>

// gtest calls these printers when a failed comparison prints QString or row values, so failures
// show readable text and key=value pairs rather than raw bytes.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const TNoteAttributeRow &ARow, std::ostream *AOut)
{
    *AOut << ARow.Key.toStdString() << '=' << ARow.Value.toStdString();
}

namespace notedialogs {

namespace edam = evernote::edam;

// Short conversion used throughout the tests to compare the service's std::string ids with Qt
// text.
inline QString Q(const std::string &AText)
{
    return QString::fromStdString(AText);
}

class NoteDialogFixture : public testsupport::ConfigFolderTest {
protected:
    void SetUp() override
    {
        ConfigFolderTest::SetUp();
        Alice = Fake.AddUser("alice", "s1");
        // The token is bound to shard s1 and alice's id, and registering it is what lets the fake
        // service accept calls made with it.
        AliceToken = TFakeEvernote::MakeToken("s1", Alice);
        Fake.AddToken(Alice, AliceToken);
        Inbox = Fake.AddNotebook(Alice, "Inbox", {}, true);
        // Projects is filed under Work, the Work/Projects notebook that the filing test moves the
        // note into.
        Projects = Fake.AddNotebook(Alice, "Projects", "Work");
        Hidden = Fake.AddNotebook(Alice, "Hidden");
        // Sorted by name, a child can come before its parent.
        Todo = Fake.AddTag(Alice, "todo");
        Urgent = Fake.AddTag(Alice, "urgent", Todo);
        Archive = Fake.AddTag(Alice, "zarchive");
        Child = Fake.AddTag(Alice, "achild", Archive);
        // The parent guid names no tag, so this tag's parent cannot be found.
        Orphan = Fake.AddTag(Alice, "orphan", "99999999-9999-9999-9999-999999999999");

        PngBody = std::string(1500, 'p');
        auto png = TFakeEvernote::MakeResource("image/png", PngBody, "a.png");
        // The name carries a parent-folder part, which the save-as test uses to check the proposed
        // file name.
        auto pdf = TFakeEvernote::MakeResource("application/pdf", "pdf-body", "../evil/report.pdf", true);
        // The content references both resources through media tags, so the note's body and its
        // resource list agree.
        auto plan = TFakeEvernote::MakeNote(
            "Plan", "<p>text</p>" + TFakeEvernote::MediaTag(png) + TFakeEvernote::MediaTag(pdf), Inbox);
        plan.__set_tagGuids({Todo, Urgent});
        plan.__set_resources({png, pdf});
        // Created and Updated are milliseconds since the epoch, 3,600,000 apart, so the two rows
        // read one hour apart.
        plan.__set_created(1700000000000);
        plan.__set_updated(1700003600000);
        edam::NoteAttributes attributes;
        attributes.__set_sourceURL("https://example.com/source");
        plan.__set_attributes(attributes);
        PlanGuid = Fake.AddNote(Alice, plan);
        // The hex MD5 of the PNG body is the text the resource list's Hash column is expected to
        // show.
        PngHash = QString::fromLatin1(QByteArray::fromStdString(TFakeEvernote::Md5(PngBody)).toHex());

        auto single = TFakeEvernote::MakeNote("Single", "<p>one</p>", Inbox);
        single.__set_tagGuids({Todo});
        SingleGuid = Fake.AddNote(Alice, single);
        auto hiddenNote = TFakeEvernote::MakeNote("Hidden note", "<p>h</p>", Hidden);
        hiddenNote.__set_tagGuids({Todo});
        HiddenGuid = Fake.AddNote(Alice, hiddenNote);

        Bob = Fake.AddUser("bob", "s2");
        BobToken = TFakeEvernote::MakeToken("s2", Bob);
        Fake.AddToken(Bob, BobToken);
        BobBook = Fake.AddNotebook(Bob, "Shared plans");
        SharedGuid = Fake.AddNote(Bob, TFakeEvernote::MakeNote("Shared note", "<p>s</p>", BobBook));
        // ShareNotebook returns the linked notebook's guid; "Bob's book" is the name alice sees
        // for bob's notebook.
        LinkedGuid = Fake.ShareNotebook(Bob, BobBook, Alice, "Bob's book");
        // The service starts only after all its data is in place.
        ASSERT_TRUE(Fake.Start());

        DataDir = PathOf("account");
        QDir().mkpath(DataDir);
        // The exclusion file holds the Hidden notebook's guid and is written before the account
        // object is created on this folder.
        QFile exclusion(DataDir + "/notebook.exclusion.txt");
        ASSERT_TRUE(exclusion.open(QIODevice::WriteOnly));
        exclusion.write(Hidden.c_str());
        exclusion.close();
        Account = std::make_shared<TTavroEvernote>(Q(AliceToken), Q(Fake.NoteStoreUrl("s1")), DataDir);
        // With the cache off, every request reaches the fake service, so changes made behind the
        // account's back are seen.
        Account->SetUseEvernoteCache(false);
        ASSERT_TRUE(Account->Authentication(false));
        // The lists as the tree build leaves them.
        Account->NotebookList();
        Account->TagList();
        Account->LinkedNotebookList();
    }

    void TearDown() override
    {
        // Workers started during a test are joined, within five seconds, before the base fixture
        // removes the config folder.
        Workers.StopAndJoin(std::chrono::milliseconds(5000));
        ConfigFolderTest::TearDown();
    }

    // The note item of a search result, as the result list makes it.
    std::unique_ptr<TTavroEvernoteItem> ItemFor(const std::string &AGuid,
                                                std::shared_ptr<ITavroLinkedNotebook> ALinked = nullptr)
    {
        const auto stored = Fake.FindNote(AGuid);
        EXPECT_TRUE(stored.has_value());
        // Only the fields a search result carries are copied; tags and attributes are set only
        // when the stored note has them, so the isset flags match the stored note.
        auto metadata = std::make_shared<edam::NoteMetadata>();
        metadata->__set_guid(AGuid);
        metadata->__set_title(stored->title);
        metadata->__set_notebookGuid(stored->notebookGuid);
        metadata->__set_updateSequenceNum(stored->updateSequenceNum);
        metadata->__set_created(stored->created);
        metadata->__set_updated(stored->updated);
        if (stored->__isset.tagGuids)
            metadata->__set_tagGuids(stored->tagGuids);
        if (stored->__isset.attributes)
            metadata->__set_attributes(stored->attributes);
        // The item holds Account by raw pointer, so the fixture's Account must outlive every item
        // a test makes.
        return std::make_unique<TTavroEvernoteItem>(Account.get(), INoteMetadata(metadata), std::move(ALinked));
    }

    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook()
    {
        for (const auto &item : Account->LinkedNotebookList())
            if (auto linked = item->DataAs<ITavroLinkedNotebook>())
                return linked;
        // Marks the test failed but still returns, so callers must assert the returned pointer
        // themselves.
        ADD_FAILURE() << "no linked notebook";
        return nullptr;
    }

    // Adds a tag to the stored note behind the program's back.
    void AddTagOnTheService(const std::string &AGuid, const std::string &ATag)
    {
        TNoteStoreClient store(Q(Fake.NoteStoreUrl("s1")));
        edam::Note note;
        edam::NoteResultSpec spec;
        // A default result spec fetches the note; its resources are then dropped from the update
        // so that only the tag list changes.
        store->getNoteWithResultSpec(note, AliceToken, AGuid, spec);
        note.tagGuids.push_back(ATag);
        note.__isset.tagGuids = true;
        note.__isset.resources = false;
        note.resources.clear();
        edam::Note updated;
        store->updateNote(updated, AliceToken, note);
    }

    TFakeEvernote Fake;
    int32_t Alice = 0, Bob = 0;
    std::string AliceToken, BobToken;
    std::string Inbox, Projects, Hidden, Todo, Urgent, Archive, Child, Orphan;
    std::string PngBody;
    QString PngHash;
    std::string PlanGuid, SingleGuid, HiddenGuid, BobBook, SharedGuid, LinkedGuid;
    QString DataDir;
    std::shared_ptr<TTavroEvernote> Account;
    // Stopped and joined in TearDown.
    TWorkerGroup Workers;
};

} // namespace notedialogs
