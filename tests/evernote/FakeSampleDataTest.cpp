#include "FakeSampleData.h"
#include "evernote/EvernoteClient.h"

#include <NoteStore.h>

#include <gtest/gtest.h>

using namespace evernote::edam;

TEST(FakeSampleData, SandboxDataIsServedThroughTheClient)
{
    TFakeEvernote fake;
    const auto accounts = FillSampleData(fake);
    ASSERT_EQ(accounts.size(), 2u);
    ASSERT_TRUE(fake.Start());
    const auto &ada = accounts[0];
    TNoteStoreClient store(QString::fromStdString(fake.NoteStoreUrl(ada.Shard)));

    NotesMetadataResultSpec spec;
    spec.__set_includeLargestResourceMime(true);
    NotesMetadataList active;
    store->findNotesMetadata(active, ada.Token, NoteFilter(), 0, 250, spec);
    EXPECT_EQ(active.totalNotes, 33);
    NoteFilter trash;
    trash.__set_inactive(true);
    NotesMetadataList trashed;
    store->findNotesMetadata(trashed, ada.Token, trash, 0, 250, spec);
    EXPECT_EQ(trashed.totalNotes, 3);

    NoteFilter images;
    images.__set_words("stack:Work");
    NotesMetadataList work;
    store->findNotesMetadata(work, ada.Token, images, 0, 250, spec);
    EXPECT_GT(work.totalNotes, 0);

    // Every image is a real PNG that the content refers to.
    const auto withImage = std::find_if(active.notes.begin(), active.notes.end(),
                                        [](const NoteMetadata &m) { return m.largestResourceMime == "image/png"; });
    ASSERT_NE(withImage, active.notes.end());
    Note note;
    store->getNote(note, ada.Token, withImage->guid, true, true, false, false);
    ASSERT_FALSE(note.resources.empty());
    EXPECT_EQ(note.resources[0].data.body.substr(1, 3), "PNG");
    EXPECT_NE(note.content.find(TFakeEvernote::MediaTag(note.resources[0])), std::string::npos);

    std::vector<LinkedNotebook> links;
    store->listLinkedNotebooks(links, ada.Token);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].stack, "Shared");
}
