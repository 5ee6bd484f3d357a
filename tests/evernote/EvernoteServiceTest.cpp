/*
 * Tests the account class TTavroEvernote against a fake service running in the test process. The
 * tests cover sign-in from a token, the JSON user cache on disk, the notebook, tag and linked
 * notebook lists, logging, rate-limit events and calls from several threads. AccountTest::SetUp
 * registers one user and a token valid for a year, then starts the fake. MakeAccount points an
 * account at the fake's note store URL and the test's temporary folder, and wires in a recording
 * log. The fake's call counter shows how many remote calls a step makes, and the recording log
 * checks that no line is written while the account's service lock is held.
 */
#include "evernote/EdamErrors.h"
#include "evernote/Evernote.h"
#include "fakes/FakeEvernote.h"
#include "foundation/LogThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <thread>

// Readable QString values in failure output.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

using testsupport::TempDirTest;

// Collects the account's log lines; also checks that no line is written while the
// account's service lock is held.
class TRecordingLog final : public ITavroLogging {
public:
    qint32 LogLevel() const override { return 0; }
    void SetLogLevel(qint32) override {}
    void ThreadTerminate() override {}
    // A successful tryLock means the lock was free, so it is released at once; a failed one counts
    // as a line written under the lock. With no Account set, the check is skipped.
    void AddLog(const QString &S, bool, bool) override
    {
        if (Account) {
            const bool free = Account->ServiceLock().tryLock();
            if (free)
                Account->ServiceLock().unlock();
            else
                ++LinesUnderLock;
        }
        // FLock guards Lines because several threads can log at once, as in
        // CallsFromSeveralThreadsAreSerialised.
        QMutexLocker lock(&FLock);
        Lines << S;
    }
    // The level-aware overload drops the level and records the line the same way.
    void AddLog(const QString &S, qint32, bool AddTime, bool AddDate) override { AddLog(S, AddTime, AddDate); }

    // Returns the lines gathered so far and empties the list, so each check sees only the lines
    // written since the previous Taken.
    QStringList Taken()
    {
        QMutexLocker lock(&FLock);
        return std::exchange(Lines, {});
    }

    // Set by MakeAccount to the newest account; only that account's lock is checked.
    TTavroEvernote *Account = nullptr;
    // Atomic because AddLog may run on several threads.
    std::atomic<int> LinesUnderLock{0};

private:
    QMutex FLock;
    QStringList Lines;
};

// A linked notebook with no store, user or token, whose Enable and Authentication both report the
// flag it was built with. This lets a test choose which shares count as signed in without any
// remote call.
class LinkedNotebookStub final : public ITavroLinkedNotebook {
public:
    LinkedNotebookStub(const evernote::edam::LinkedNotebook &ARecord, bool AEnable)
        : FRecord(ARecord), FEnable(AEnable)
    {
    }
    const evernote::edam::LinkedNotebook &LinkedNotebook() const override { return FRecord; }
    std::shared_ptr<TNoteStoreClient> NoteStore() const override { return nullptr; }
    const evernote::edam::User *UserStoreUser() const override { return nullptr; }
    bool Enable() const override { return FEnable; }
    QString Guid() const override { return {}; }
    QString Token() const override { return {}; }
    const TGuidValueList &TagList() const override { return FTags; }
    QString Shard() override { return {}; }
    qint32 UserId() override { return -1; }
    QString Username() override { return {}; }
    bool Authentication() override { return FEnable; }

private:
    evernote::edam::LinkedNotebook FRecord;
    bool FEnable;
    TGuidValueList FTags;
};

qint64 InOneYearMs()
{
    // Now plus 365 days in milliseconds, the expiry given to tokens meant to be valid.
    return QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
}

// A token in the service's form, ASCII only as the service's tokens are. Without an
// expiry the "E" field is left out.
std::string MakeTestToken(const std::string &AShard, int32_t AUserId, std::optional<qint64> AExpiresMs)
{
    // The user id is written in hex, as is the expiry below.
    std::string token = "S=" + AShard + ":U=" + QString::number(AUserId, 16).toStdString();
    if (AExpiresMs)
        token += ":E=" + QString::number(*AExpiresMs, 16).toStdString();
    // The fields after the expiry are fixed; only shard, user id and expiry vary between tests.
    return token + ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
}

class AccountTest : public TempDirTest {
protected:
    // The fake must be started before any account is made, because MakeAccount asks it for a note
    // store URL.
    void SetUp() override
    {
        TempDirTest::SetUp();
        FAlice = FFake.AddUser("alice", "s1", "Alice A.", "Europe/Berlin");
        FToken = MakeTestToken("s1", FAlice, InOneYearMs());
        FFake.AddToken(FAlice, FToken);
        ASSERT_TRUE(FFake.Start());
    }

    // AShard chooses which shard's note store URL the account talks to, so it can differ from the
    // shard written in the token.
    std::unique_ptr<TTavroEvernote> MakeAccount(const std::string &AToken, const QString &AShard = "s1")
    {
        auto account = std::make_unique<TTavroEvernote>(QString::fromStdString(AToken),
                                                        QString::fromStdString(FFake.NoteStoreUrl(AShard.toStdString())),
                                                        Dir());
        FLog.Account = account.get();
        account->SetTavroLogging(&FLog);
        return account;
    }

    // Log level 1 is on only while signing in, so a failed sign-in prints the collected lines in
    // the failure message; level 0 is restored afterwards.
    std::unique_ptr<TTavroEvernote> SignedIn()
    {
        auto account = MakeAccount(FToken);
        account->SetLoglevel(1);
        EXPECT_TRUE(account->Authentication(false)) << FLog.Taken().join('\n').toStdString();
        account->SetLoglevel(0);
        return account;
    }

    // The cache file is named from shard and user id, under user-cache in the temporary folder.
    QString UserCachePath() const { return PathOf(QStringLiteral("user-cache/s1-%1.json").arg(FAlice)); }

    TFakeEvernote FFake;
    TRecordingLog FLog;
    int32_t FAlice = 0;
    std::string FToken;
};

TEST_F(AccountTest, SignsInFromStoredTokenAndKeepsUserCache)
{
    auto account = MakeAccount(FToken);
    // Before sign-in the account is disabled, has user id -1 and counts as expired.
    EXPECT_FALSE(account->Enable());
    EXPECT_EQ(account->UserId(), -1);
    EXPECT_TRUE(account->Expired());

    const int before = FFake.CallCount();
    ASSERT_TRUE(account->Authentication(false));
    EXPECT_EQ(FFake.CallCount() - before, 2); // getSyncState, getUser
    EXPECT_TRUE(account->Enable());
    EXPECT_FALSE(account->Expired());
    EXPECT_EQ(account->UserId(), FAlice);
    EXPECT_EQ(account->Shard(), "s1");
    EXPECT_EQ(account->Username(), "alice");
    EXPECT_EQ(account->UserDirName(), QStringLiteral("User%1").arg(FAlice));
    EXPECT_NE(account->SqliteCache(), nullptr);

    QFile file(UserCachePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject cached = QJsonDocument::fromJson(file.readAll()).object();
    // The file holds exactly six keys; userLastUpdated ties it to the sync state fetched at
    // sign-in.
    EXPECT_EQ(cached.keys().size(), 6);
    EXPECT_EQ(cached["username"].toString(), "alice");
    EXPECT_EQ(cached["shardId"].toString(), "s1");
    EXPECT_EQ(cached["userLastUpdated"].toInteger(), account->NoteStoreSyncState().userLastUpdated);

    // A second account with the same token reads the user from the cache.
    auto again = MakeAccount(FToken);
    const int beforeAgain = FFake.CallCount();
    ASSERT_TRUE(again->Authentication(false));
    // Only one call this time: the user is read from the file written by the first account instead
    // of being fetched.
    EXPECT_EQ(FFake.CallCount() - beforeAgain, 1);
    EXPECT_EQ(again->Username(), "alice");
    EXPECT_EQ(again->UserId(), FAlice);
}

TEST_F(AccountTest, StaleOrBrokenUserCacheIsAMissAndRewritten)
{
    // Writes a valid cache file that each case below overwrites.
    SignedIn();
    const auto rewrite = [this](const QByteArray &AContent) {
        QFile file(UserCachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
    };
    // Each entry is a miss: a record whose userLastUpdated does not match the sync state, text
    // that is not JSON, a JSON array, and an object followed by junk.
    const QByteArray cases[] = {
        R"({"id":1,"username":"mallory","name":"","timezone":"","shardId":"s1","userLastUpdated":-5})",
        "{not json at all",
        "[1,2,3,4]",
        "{}x",
    };
    for (const QByteArray &content : cases) {
        rewrite(content);
        auto account = MakeAccount(FToken);
        const int before = FFake.CallCount();
        ASSERT_TRUE(account->Authentication(false)) << content.constData();
        // A miss costs the same two calls as a first sign-in, and the file is rewritten with the
        // real user.
        EXPECT_EQ(FFake.CallCount() - before, 2) << content.constData();
        EXPECT_EQ(account->Username(), "alice");
        EXPECT_TRUE(TempDirTest::ReadFile(UserCachePath()).contains("\"alice\"")) << content.constData();
    }
}

TEST_F(AccountTest, UserCacheFileNamesOnlyFromWellFormedShardAndUserId)
{
    auto account = MakeAccount(FToken);
    const struct {
        QString shard, userId;
        bool named;
    } cases[] = {
        {"s1", "12", true},   {"s123", "0", true},      {"../s1", "12", false}, {"s1/..", "12", false},
        {"s1", "../12", false}, {"S1", "12", false},    {"s", "12", false},     {"s1", "", false},
        {"", "12", false},    {"s1", "12 ", false},     {"s1", "-3", false},
    };
    for (const auto &c : cases) {
        const QString file = account->UserCacheFile(c.shard, c.userId);
        EXPECT_EQ(!file.isEmpty(), c.named) << c.shard.toStdString() << " " << c.userId.toStdString();
        if (!file.isEmpty()) {
            // Any name that is produced lies inside the cache folder.
            EXPECT_TRUE(file.startsWith(account->UserCacheDir() + '/'));
        }
    }

    // A token whose shard is not a plain shard name still signs in, but writes no file.
    const int32_t eve = FFake.AddUser("eve", "s2");
    // The shard in this token contains path parts. The account still reaches the fake through s2's
    // URL, so sign-in succeeds.
    const std::string odd = MakeTestToken("../../evil", eve, InOneYearMs());
    FFake.AddToken(eve, odd);
    auto oddAccount = MakeAccount(odd, "s2");
    ASSERT_TRUE(oddAccount->Authentication(false));
    EXPECT_EQ(oddAccount->Username(), "eve");
    // Nothing is created outside the temporary folder, and no cache file is written under the s2
    // name either.
    EXPECT_FALSE(QDir(Dir()).exists("evil"));
    EXPECT_FALSE(QDir(PathOf("user-cache")).exists(QStringLiteral("s2-%1.json").arg(eve)));
}

TEST_F(AccountTest, ExpiredTokens)
{
    // Without an expiry in the token it expired at the epoch: no call at all.
    const std::string stale = MakeTestToken("s1", FAlice, std::nullopt);
    FFake.AddToken(FAlice, stale);
    auto account = MakeAccount(stale);
    account->SetLoglevel(2);
    const int before = FFake.CallCount();
    EXPECT_FALSE(account->Authentication(false));
    // An expired token makes no remote call at all.
    EXPECT_EQ(FFake.CallCount(), before);
    EXPECT_TRUE(account->Expired());
    EXPECT_FALSE(account->Enable());
    // At level 2, the only line written is the expiry notice.
    EXPECT_EQ(FLog.Taken(), QStringList{"Token expiration"});

    // The service says the token has expired: a failed sign-in, logged with its header.
    FFake.ExpireToken(FToken);
    auto refused = MakeAccount(FToken);
    refused->SetLoglevel(1);
    EXPECT_FALSE(refused->Authentication(false));
    EXPECT_FALSE(refused->Enable());
    EXPECT_EQ(refused->UserId(), -1);
    EXPECT_EQ(refused->SqliteCache(), nullptr);
    const QStringList lines = FLog.Taken();
    ASSERT_EQ(lines.size(), 1);
    // The failure line names the remote call and the store URL.
    EXPECT_TRUE(lines[0].startsWith("NoteStore.getSyncState(" + refused->StoreUrl() + "):")) << lines[0].toStdString();
    // The token itself never reaches the log.
    EXPECT_FALSE(lines[0].contains(QString::fromStdString(FToken)));
}

TEST_F(AccountTest, NotebooksByStackWithExclusionFile)
{
    const std::string inbox = FFake.AddNotebook(FAlice, "Inbox");
    const std::string b = FFake.AddNotebook(FAlice, "B", "A");
    const std::string zeta = FFake.AddNotebook(FAlice, "Zeta", "A");
    const std::string hidden = FFake.AddNotebook(FAlice, "Hidden");
    // This notebook's GUID appears in the exclusion file with a trailing blank, and the notebook
    // must stay listed.
    const std::string blankLine = FFake.AddNotebook(FAlice, "Kept");
    auto account = SignedIn();

    // Upper-case GUID still hides; a trailing blank hides nothing.
    TempDirTest::WriteFile("notebook.exclusion.txt",
                           QString::fromStdString(hidden).toUpper().toUtf8() + "\r\n" + QByteArray::fromStdString(blankLine)
                               + " \n");
    const TGuidValueList &list = account->NotebookList();
    QStringList names, stacks;
    for (const auto &item : list) {
        names << item->Value();
        stacks << item->Stack();
        EXPECT_EQ(item->DataType(), "Notebook");
        EXPECT_EQ(item->RootEvernote(), account.get());
        ASSERT_NE(item->DataAs<evernote::edam::Notebook>(), nullptr);
    }
    // Stacked notebooks are listed before unstacked ones, and the excluded notebook is left out.
    EXPECT_EQ(names, QStringList({"B", "Zeta", "Inbox", "Kept"}));
    EXPECT_EQ(stacks, QStringList({"A", "A", "", ""}));
    EXPECT_EQ(account->NotebookNameFromGuid(QString::fromStdString(zeta)), "Zeta");
    // Looking a name up by GUID is case-sensitive, unlike the exclusion file.
    EXPECT_EQ(account->NotebookNameFromGuid(QString::fromStdString(zeta).toUpper()), "");
    // An excluded notebook cannot be found by GUID either.
    EXPECT_EQ(account->NotebookNameFromGuid(QString::fromStdString(hidden)), "");
    // These GUIDs were needed only to create the notebooks.
    Q_UNUSED(inbox);
    Q_UNUSED(b);
}

TEST_F(AccountTest, ExclusionFileTroubleNeverStopsTheList)
{
    FFake.AddNotebook(FAlice, "Inbox");
    auto account = SignedIn();
    account->SetLoglevel(1);

    // Missing: created empty.
    EXPECT_TRUE(account->UpdateNotebookList());
    EXPECT_TRUE(QFileInfo(account->NotebookExclusionFile()).isFile());
    EXPECT_EQ(QFileInfo(account->NotebookExclusionFile()).size(), 0);
    EXPECT_EQ(account->NotebookList().size(), 1u);

    // Unreadable (a folder in its place): logged, read as empty.
    QFile::remove(account->NotebookExclusionFile());
    // A folder at the exclusion file's path makes the file unreadable.
    ASSERT_TRUE(QDir().mkpath(account->NotebookExclusionFile()));
    // Discards earlier lines so that only the update's own log is checked.
    FLog.Taken();
    EXPECT_TRUE(account->UpdateNotebookList());
    EXPECT_EQ(account->NotebookList().size(), 1u);
    const QStringList lines = FLog.Taken();
    ASSERT_EQ(lines.size(), 1);
    // Exactly one line is written, and it names the exclusion file.
    EXPECT_TRUE(lines[0].contains("notebook.exclusion.txt")) << lines[0].toStdString();
}

TEST_F(AccountTest, ListsOfAnAccountNotSignedInAreEmptyAndNotRetried)
{
    FFake.AddNotebook(FAlice, "Inbox");
    auto account = MakeAccount(FToken);
    const int before = FFake.CallCount();
    // Before sign-in, every list is empty.
    EXPECT_TRUE(account->NotebookList().empty());
    EXPECT_TRUE(account->TagList().empty());
    EXPECT_TRUE(account->LinkedNotebookList().empty());
    ASSERT_TRUE(account->Authentication(false));
    const int afterSignIn = FFake.CallCount();
    // The empty list stays empty after sign-in, and reading it makes no call, so a failed fill is
    // not retried on access.
    EXPECT_TRUE(account->NotebookList().empty());
    EXPECT_EQ(FFake.CallCount(), afterSignIn);
    EXPECT_GT(afterSignIn, before);
    // No list update ran, so the exclusion file was never created.
    EXPECT_FALSE(QFileInfo::exists(account->NotebookExclusionFile()));
}

TEST_F(AccountTest, TagsAndLinkedNotebooks)
{
    FFake.AddTag(FAlice, "todo");
    FFake.AddTag(FAlice, "Done");
    // The second user lives in shard s2 and shares three notebooks with the signed-in user, one of
    // them under the stack Food.
    const int32_t bob = FFake.AddUser("bob", "s2");
    const std::string shared = FFake.AddNotebook(bob, "Recipes");
    const std::string other = FFake.AddNotebook(bob, "Plans");
    const std::string refused = FFake.AddNotebook(bob, "Secret");
    const std::string sharedGuid = FFake.ShareNotebook(bob, shared, FAlice, "Bob's recipes", "Food");
    FFake.ShareNotebook(bob, other, FAlice, "Bob's plans");
    FFake.ShareNotebook(bob, refused, FAlice, "Refused");
    auto account = SignedIn();

    QStringList tags;
    for (const auto &item : account->TagList()) {
        tags << item->Value();
        EXPECT_EQ(item->DataType(), "Tag");
        EXPECT_NE(item->DataAs<evernote::edam::Tag>(), nullptr);
    }
    EXPECT_EQ(tags.size(), 2);
    EXPECT_TRUE(tags.contains("todo") && tags.contains("Done"));

    // By default each linked notebook signs in to its share; all three shares accept alice.
    EXPECT_EQ(account->LinkedNotebookList().size(), 3u);

    // The factory replaces the default sign-in per share; every share except the one named Refused
    // comes back enabled.
    account->SetLinkedNotebookFactory([](TTavroEvernote &, const evernote::edam::LinkedNotebook &ARecord) {
        return std::make_shared<LinkedNotebookStub>(ARecord, ARecord.shareName != "Refused");
    });
    // The list is rebuilt with the new factory.
    ASSERT_TRUE(account->UpdateLinkedNotebookList());
    QStringList names;
    for (const auto &item : account->LinkedNotebookList()) {
        names << item->Value();
        EXPECT_EQ(item->DataType(), "LinkedNotebook");
        EXPECT_EQ(item->Stack(), "");
        EXPECT_NE(item->DataAs<ITavroLinkedNotebook>(), nullptr);
    }
    // The disabled share is dropped. A share's stack appears as a prefix of its name, while
    // Stack() stays empty.
    EXPECT_EQ(names, QStringList({"Bob's plans", "Food/Bob's recipes"}));
    EXPECT_EQ(account->LinkedNotebookNameFromGuid(QString::fromStdString(sharedGuid)), "Food/Bob's recipes");
}

TEST_F(AccountTest, RateLimitRaisesEventWithSecondsOutsideTheLock)
{
    auto account = SignedIn();
    account->SetLoglevel(1);
    std::vector<qint32> seconds;
    QString message;
    bool lockFree = false;
    // The handler records the seconds and the message, and checks whether the service lock is free
    // while the event runs.
    account->SetOnRateLimitException([&](TTavroEvernote *Sender, const QString &Msg, qint32 ASec) {
        EXPECT_EQ(Sender, account.get());
        seconds.push_back(ASec);
        message = Msg;
        lockFree = account->ServiceLock().tryLock();
        if (lockFree)
            account->ServiceLock().unlock();
    });
    // Makes the fake answer listTags with a rate-limit error of 900 seconds.
    FFake.SetFault({TFakeFaultKind::RateLimit, 900, 1, "listTags"});
    EXPECT_FALSE(account->UpdateTagList());
    ASSERT_EQ(seconds, std::vector<qint32>{900});
    EXPECT_TRUE(message.contains("ErrorCode: 19, RateLimitDuration: 900"));
    EXPECT_TRUE(lockFree);
    const QStringList lines = FLog.Taken();
    ASSERT_EQ(lines.size(), 1);
    // The log line is the shard-userId prefix, the failed call and the same message the event
    // received.
    EXPECT_EQ(lines[0], QStringLiteral("s1-%1 error NoteStore.listTags:").arg(FAlice) + message);
    EXPECT_EQ(FLog.LinesUnderLock, 0);

    // Other failures do not raise it.
    FFake.SetFault({TFakeFaultKind::InvalidAuth, 0, 1, "getDefaultNotebook"});
    EXPECT_FALSE(account->DefaultNotebook().has_value());
    EXPECT_EQ(seconds.size(), 1u);
    EXPECT_TRUE(FLog.Taken().value(0).contains("error NoteStore.getDefaultNotebook:"));
}

TEST_F(AccountTest, LogPrefixAndLevels)
{
    auto account = MakeAccount(FToken);
    account->AddLog("text", "error X:");
    // Level 0 writes nothing at all.
    EXPECT_TRUE(FLog.Taken().isEmpty()); // level 0 writes nothing

    account->SetLoglevel(1);
    account->AddLog("text", "error X:");
    account->AddLogDebug("debug");
    // Level 1 keeps errors and drops debug lines. With no shard or user id known yet, there is no
    // prefix.
    EXPECT_EQ(FLog.Taken(), QStringList{"error X:text"}); // no prefix before sign-in

    account->SetLoglevel(2);
    ASSERT_TRUE(account->Authentication(false));
    FLog.Taken();
    account->UpdateTagList();
    const QString prefix = QStringLiteral("s1-%1 ").arg(FAlice);
    // At level 2, each remote call is wrapped in a call line and a done line, both prefixed with
    // shard and user id.
    EXPECT_EQ(FLog.Taken(), QStringList({prefix + "call NoteStore.listTags", prefix + "done NoteStore.listTags"}));
    EXPECT_EQ(FLog.LinesUnderLock, 0);
}

TEST_F(AccountTest, SyncStateAndDefaultNotebook)
{
    const std::string inbox = FFake.AddNotebook(FAlice, "Inbox", {}, true);
    auto account = MakeAccount(FToken);
    bool update = true;
    const int before = FFake.CallCount();
    // Without a client, SyncState fails, leaves the flag as it was and makes no call.
    EXPECT_FALSE(account->SyncState(update));
    EXPECT_TRUE(update); // untouched
    EXPECT_FALSE(account->DefaultNotebook().has_value());
    EXPECT_EQ(FFake.CallCount(), before); // no call without a client

    ASSERT_TRUE(account->Authentication(false));
    EXPECT_TRUE(account->SyncState(update));
    // Sign-in has already fetched the sync state, so the first refresh reports no change.
    EXPECT_FALSE(update);
    // Adding a note raises the fake's update count, so the next refresh reports a change.
    FFake.AddNote(FAlice, TFakeEvernote::MakeNote("New", "<p>x</p>", inbox));
    EXPECT_TRUE(account->SyncState(update));
    EXPECT_TRUE(update);
    EXPECT_EQ(account->NoteStoreSyncState().updateCount, FFake.UpdateCount(FAlice));

    const auto notebook = account->DefaultNotebook();
    ASSERT_TRUE(notebook.has_value());
    EXPECT_EQ(notebook->guid, inbox);

    // A failed refresh keeps the old state and the flag.
    FFake.SetFault({TFakeFaultKind::HttpError, 503, 1, ""});
    update = false;
    const qint32 count = account->NoteStoreSyncState().updateCount;
    EXPECT_FALSE(account->SyncState(update));
    EXPECT_FALSE(update);
    EXPECT_EQ(account->NoteStoreSyncState().updateCount, count);
}

TEST_F(AccountTest, NoteCacheAndGetNote)
{
    const std::string inbox = FFake.AddNotebook(FAlice, "Inbox");
    const std::string guid = FFake.AddNote(FAlice, TFakeEvernote::MakeNote("First", "<p>one</p>", inbox));
    auto account = SignedIn();

    const auto note = account->GetNote(QString::fromStdString(guid), true, false, false, false);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->title, "First");
    // An unknown GUID gives a null note, not an error.
    EXPECT_EQ(account->GetNote("no-such-guid", false, false, false, false), nullptr);

    // The note cache is filled only by AddNoteCache; GetNote does not fill it.
    EXPECT_EQ(account->FindNoteCache(QString::fromStdString(guid)), nullptr);
    account->AddNoteCache(note);
    auto newer = std::make_shared<evernote::edam::Note>(*note);
    newer->title = "Second";
    // Adding a note with the same GUID replaces the cached copy.
    account->AddNoteCache(newer);
    EXPECT_EQ(account->FindNoteCache(QString::fromStdString(guid))->title, "Second");
    // Cache keys are case-sensitive.
    EXPECT_EQ(account->FindNoteCache(QString::fromStdString(guid).toUpper()), nullptr);
}

TEST_F(AccountTest, CallsFromSeveralThreadsAreSerialised)
{
    const std::string inbox = FFake.AddNotebook(FAlice, "Inbox", {}, true);
    const std::string guid = FFake.AddNote(FAlice, TFakeEvernote::MakeNote("N", "<p>n</p>", inbox));
    auto account = SignedIn();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                bool update = false;
                ok += account->SyncState(update) ? 1 : 0;
                ok += account->GetNote(QString::fromStdString(guid), false, false, false, false) ? 1 : 0;
                ok += account->DefaultNotebook().has_value() ? 1 : 0;
            }
        });
    for (auto &thread : threads)
        thread.join();
    // Four threads each run five rounds of three calls, and all 4 × 5 × 3 = 60 calls must succeed.
    EXPECT_EQ(ok, 4 * 5 * 3);
}

} // namespace
