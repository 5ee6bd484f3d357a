#include "evernote/Evernote.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

TEST(CallExceptTriggerTest, MessageCases)
{
    TTavroEvernote account("token", "https://www.evernote.com/shard/s1/notestore", QDir::tempPath());
    std::vector<qint32> raised;
    account.SetOnRateLimitException([&raised](TTavroEvernote *, const QString &, qint32 ASec) { raised.push_back(ASec); });
    const struct {
        const char *msg;
        std::vector<qint32> expect;
    } cases[] = {
        {"(, ErrorCode: 19, RateLimitDuration: 900)", {900}},
        {"(, ErrorCode: 19, Message_: slow down, RateLimitDuration: 900)", {}},
        {"(, ErrorCode: 18, RateLimitDuration: 900)", {}},
        {"(, ErrorCode: 19, RateLimitDuration: 12345678901234567890)", {-1}},
        {"(, ErrorCode: 19, RateLimitDuration: 2147483647)", {2147483647}},
        {"(, ErrorCode: 19, ratelimitduration: 900)", {}},
        {"(, ErrorCode: 19)", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        raised.clear();
        account.CallExceptTrigger(QString::fromUtf8(c.msg));
        EXPECT_EQ(raised, c.expect) << c.msg;
    }
    account.SetOnRateLimitException(nullptr);
    account.CallExceptTrigger("(, ErrorCode: 19, RateLimitDuration: 5)");
}

TEST(AccountPathsTest, ConstructionAndPaths)
{
    const QString dir = QDir::tempPath() + "/sorvanel-account-paths";
    TTavroEvernote account("t", "https://www.evernote.com:8443/shard/s1/notestore?x=1", dir);
    EXPECT_EQ(account.DataDir(), dir + '/');
    EXPECT_EQ(account.BaseUrl(), "https://www.evernote.com:8443/");
    EXPECT_EQ(account.ContentCacheDir(), dir + "/content-cache");
    EXPECT_EQ(account.ResourceCacheDir(), dir + "/resource-cache");
    EXPECT_EQ(account.UserCacheDir(), dir + "/user-cache");
    EXPECT_EQ(account.FindSortOrder(), 2);
    EXPECT_FALSE(account.FindSortAsc());
    EXPECT_TRUE(account.UseEvernoteCache());
    EXPECT_EQ(account.Loglevel(), 0);
    EXPECT_TRUE(account.OfficialEvernoteResourceCacheDir().endsWith("Evernote/resource-cache"));
    EXPECT_EQ(account.TokenAnalysis()->Token(), "t");
    EXPECT_EQ(TTavroEvernote("t", "https://www.evernote.com/shard/s1/notestore", dir).BaseUrl(),
              "https://www.evernote.com/");
}

} // namespace
