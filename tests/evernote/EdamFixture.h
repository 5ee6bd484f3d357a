/*
 * Gives each test a freshly seeded fake service and a note-store client for alice's shard s1.
 * SetUp adds users and their tokens first, since notebooks, tags and notes are attached to user
 * ids. It starts the server only after the data is in and then builds noteStore from the running
 * server's note-store URL. Tests read the ids and guids directly from the fields SetUp fills.
 */
#pragma once

#include "FakeEvernote.h"
#include "evernote/EvernoteClient.h"

#include <NoteStore.h>
#include <UserStore.h>

#include <gtest/gtest.h>

#include <memory>

// A started fake service with two users: alice (shard s1) with notebooks, a stack, tags and
// notes, and bob (shard s2), who shares his notebook "Recipes" with alice.
class EdamFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        alice = fake.AddUser("alice", "s1", "Alice Archer", "Asia/Tokyo");
        bob = fake.AddUser("bob", "s2", "Bob Baker");
        aliceToken = TFakeEvernote::MakeToken("s1", alice);
        bobToken = TFakeEvernote::MakeToken("s2", bob);
        fake.AddToken(alice, aliceToken);
        fake.AddToken(bob, bobToken);

        inbox = fake.AddNotebook(alice, "Inbox");
        projects = fake.AddNotebook(alice, "Projects", "Work");
        archive = fake.AddNotebook(alice, "Archive", "Work");
        tagTodo = fake.AddTag(alice, "todo");
        tagUrgent = fake.AddTag(alice, "urgent", tagTodo);

        // Created times rise from 1000 to 4000 while updated times fall from 5000 to 2000.
        // Newest-updated first and oldest-created first therefore give the same order: Alpha,
        // beta, Gamma, Delta.
        noteAlpha = AddNote("Alpha plan", "<p>first draft of the rocket</p>", projects, {tagTodo}, 1000, 5000);
        noteBeta = AddNote("beta notes", "<p>shopping list</p>", inbox, {}, 2000, 4000);
        noteGamma = AddNote("Gamma", "<div>rocket fuel numbers</div>", archive, {tagTodo, tagUrgent}, 3000, 3000);
        noteDelta = AddNote("Delta", "<p>plain</p>", inbox, {}, 4000, 2000);
        // The trashed note sits in inbox but is inactive, so default searches skip it while
        // inactive filters and trash counts find it.
        auto trashed = TFakeEvernote::MakeNote("Old rocket", "<p>gone</p>", inbox);
        trashed.__set_active(false);
        trashed.__set_created(500);
        trashed.__set_updated(600);
        noteTrashed = fake.AddNote(alice, trashed);

        recipes = fake.AddNotebook(bob, "Recipes");
        const auto bobTag = fake.AddTag(bob, "soup");
        auto soup = TFakeEvernote::MakeNote("Tomato soup", "<p>tomatoes</p>", recipes);
        soup.__set_tagGuids({bobTag});
        noteSoup = fake.AddNote(bob, soup);
        // bob's Diary notebook is not shared, so tests can check that a shared token reaches only
        // Recipes.
        fake.AddNote(bob, TFakeEvernote::MakeNote("Private diary", "<p>secret</p>", fake.AddNotebook(bob, "Diary")));
        linked = fake.ShareNotebook(bob, recipes, alice, "Bob's recipes", "Shared");

        // ASSERT in SetUp ends the test before any client is made if the server fails to start.
        ASSERT_TRUE(fake.Start());
        noteStore = std::make_unique<TNoteStoreClient>(QString::fromStdString(fake.NoteStoreUrl("s1")));
    }

    // Always adds the note for alice, with its tag guids and both times set explicitly.
    std::string AddNote(const std::string &ATitle, const std::string &ABody, const std::string &ANotebook,
                        std::vector<std::string> ATags, int64_t ACreated, int64_t AUpdated)
    {
        auto n = TFakeEvernote::MakeNote(ATitle, ABody, ANotebook);
        n.__set_tagGuids(std::move(ATags));
        n.__set_created(ACreated);
        n.__set_updated(AUpdated);
        return fake.AddNote(alice, n);
    }

    TFakeEvernote fake;
    int32_t alice = 0, bob = 0;
    std::string aliceToken, bobToken;
    std::string inbox, projects, archive, recipes, tagTodo, tagUrgent, linked;
    std::string noteAlpha, noteBeta, noteGamma, noteDelta, noteTrashed, noteSoup;
    std::unique_ptr<TNoteStoreClient> noteStore;
};
