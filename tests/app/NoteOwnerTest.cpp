/*
 * Tests FindNoteOwner, which picks from an account list the owner of a note given by user id,
 * shard and an optional linked notebook GUID. The result names the account and, when the match
 * came through a linked notebook, that notebook. TFakeAccount provides the members the search
 * reads on an account: Enable, UserId, Shard and LinkedNotebookList. TFakeLinked fills the linked
 * notebook interface with only an id, shard and GUID, returning empty or null values for the rest.
 * The accounts are arranged so that list order, skipped disabled accounts and exact-case matching
 * each decide one query.
 */
#include "app/notes/NoteOwner.h"
#include "evernote/Evernote.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only UserId, Shard and Guid carry data; every other member returns an empty or null value that
// the owner search is expected not to need.
class TFakeLinked : public ITavroLinkedNotebook {
public:
    TFakeLinked(qint32 AUserId, QString AShard, QString AGuid)
        : FUserId(AUserId), FShard(std::move(AShard)), FGuid(std::move(AGuid))
    {
    }
    const evernote::edam::LinkedNotebook &LinkedNotebook() const override { return FRecord; }
    std::shared_ptr<TNoteStoreClient> NoteStore() const override { return nullptr; }
    const evernote::edam::User *UserStoreUser() const override { return nullptr; }
    bool Enable() const override { return true; }
    QString Guid() const override { return FGuid; }
    QString Token() const override { return {}; }
    const TGuidValueList &TagList() const override { return FTags; }
    QString Shard() override { return FShard; }
    qint32 UserId() override { return FUserId; }
    QString Username() override { return {}; }
    bool Authentication() override { return true; }

private:
    qint32 FUserId;
    QString FShard, FGuid;
    evernote::edam::LinkedNotebook FRecord;
    TGuidValueList FTags;
};

struct TFakeAccount {
    bool FEnable = true;
    qint32 FUserId = 0;
    QString FShard;
    TGuidValueList FLinked;

    bool Enable() const { return FEnable; }
    qint32 UserId() const { return FUserId; }
    QString Shard() const { return FShard; }
    const TGuidValueList &LinkedNotebookList() { return FLinked; }
    // Wraps the fake in a TGuidValue keyed by its GUID and appends it to FLinked. It returns the
    // same shared pointer so the test can compare it with the owner's LinkedNotebook.
    std::shared_ptr<ITavroLinkedNotebook> AddLinked(qint32 AUserId, const QString &AShard, const QString &AGuid)
    {
        auto linked = std::make_shared<TFakeLinked>(AUserId, AShard, AGuid);
        FLinked.push_back(std::make_unique<TGuidValue>(nullptr, QStringLiteral("LinkedNotebook"), AGuid, AGuid,
                                                       std::shared_ptr<ITavroLinkedNotebook>(linked)));
        return linked;
    }
};

} // namespace

// Account 0 is user 7 on "s1" but disabled. Account 1 is user 8 on "s2" and holds a linked
// notebook of user 7 on "s1" named "shared-a". Account 2 is user 7 on "s1".
TEST(NoteOwner, FirstEnabledAccountOrLinkedNotebookThatTheLinkNames)
{
    std::vector<std::shared_ptr<TFakeAccount>> accounts;
    for (int i = 0; i < 3; ++i)
        accounts.push_back(std::make_shared<TFakeAccount>());
    accounts[0]->FEnable = false;
    accounts[0]->FUserId = 7;
    accounts[0]->FShard = "s1";
    accounts[1]->FUserId = 8;
    accounts[1]->FShard = "s2";
    const auto sharedA = accounts[1]->AddLinked(7, "s1", "shared-a");
    accounts[2]->FUserId = 7;
    accounts[2]->FShard = "s1";

    // The disabled first account is skipped; the linked notebook of the second comes
    // before the matching third account.
    auto owner = FindNoteOwner(accounts, 7, "s1", "shared-a");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->Account, accounts[1].get());
    EXPECT_EQ(owner->LinkedNotebook, sharedA);

    owner = FindNoteOwner(accounts, 7, "s1", "");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->Account, accounts[2].get());
    EXPECT_EQ(owner->LinkedNotebook, nullptr);

    // Here the GUID is ignored: account 1 matches as itself, so LinkedNotebook stays null.
    owner = FindNoteOwner(accounts, 8, "s2", "shared-a");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->Account, accounts[1].get());
    EXPECT_EQ(owner->LinkedNotebook, nullptr);

    // Shard comparison is case-sensitive, so "S1" finds nothing.
    EXPECT_FALSE(FindNoteOwner(accounts, 7, "S1", ""));
    EXPECT_FALSE(FindNoteOwner(accounts, 9, "s1", "shared-a"));
    accounts[2]->FEnable = false;
    // With account 2 disabled, only the linked notebook could match, and "SHARED-A" does not equal
    // "shared-a", so the GUID comparison is case-sensitive too.
    EXPECT_FALSE(FindNoteOwner(accounts, 7, "s1", "SHARED-A"));
}

TEST(NoteOwner, NoAccountsNoOwner)
{
    // The same function also accepts a list of TTavroEvernote accounts; an empty list yields no
    // owner.
    const std::vector<std::shared_ptr<TTavroEvernote>> accounts;
    EXPECT_FALSE(FindNoteOwner(accounts, 1, "s1", ""));
}
