#include "evernote/TokenAnalysis.h"

#include <gtest/gtest.h>

namespace {

// A token as the service writes it; the S/U/C/E fields are what the program reads.
const QString kToken = QStringLiteral("S=s45:U=1f:E=18d4c1b1e78:C=18c4c1b1e78:P=1cd:A=app:V=2:H=abc%2Bdef");

TEST(TokenAnalysisTest, OAuthResultWithPrefixGivesEveryValueAsWritten)
{
    TTavroTokenAnalysis t(QStringLiteral("dralmoxensorvanel://auth?oauth_token=") + kToken
                          + QStringLiteral("&edam_shard=s45&edam_userId=31"
                                           "&edam_noteStoreUrl=https://www.evernote.com/shard/s45/notestore"
                                           "&edam_webApiUrlPrefix=https%3A//www.evernote.com/shard/s45/"));
    EXPECT_EQ(t.Token(), kToken);
    EXPECT_EQ(t.Shard(), "s45");
    EXPECT_EQ(t.UserId(), "31");
    EXPECT_EQ(t.NoteStoreUrl(), "https://www.evernote.com/shard/s45/notestore");
    EXPECT_EQ(t.WebApiUrlPrefix(), "https%3A//www.evernote.com/shard/s45/");
    EXPECT_EQ(t.GetTokenItem("H"), "abc%2Bdef");
    EXPECT_TRUE(t.RawData().startsWith("oauth_token="));
}

TEST(TokenAnalysisTest, StoredTokenFormTakesShardAndUserFromToken)
{
    TTavroTokenAnalysis t(QStringLiteral("oauth_token=") + kToken);
    EXPECT_EQ(t.Shard(), "s45");
    EXPECT_EQ(t.UserId(), "31");
    EXPECT_EQ(t.ExpirationTime(true).toMSecsSinceEpoch(), 0x18d4c1b1e78LL / 1000 * 1000);
    EXPECT_EQ(t.CreateTime(true).toMSecsSinceEpoch(), 0x18c4c1b1e78LL / 1000 * 1000);
}

TEST(TokenAnalysisTest, ResultEndingInQuestionMarkHasNoItems)
{
    TTavroTokenAnalysis t(QStringLiteral("dralmoxensorvanel://auth?"));
    EXPECT_TRUE(t.Token().isEmpty());
    EXPECT_TRUE(t.Shard().isEmpty());
    EXPECT_TRUE(t.UserId().isEmpty());
    EXPECT_TRUE(t.NoteStoreUrl().isEmpty());
    EXPECT_TRUE(t.WebApiUrlPrefix().isEmpty());
    EXPECT_EQ(t.CreateTime(true).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(t.ExpirationTime(true).toMSecsSinceEpoch(), 0);
}

TEST(TokenAnalysisTest, ItemListRules)
{
    struct Case {
        const char *text;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"x?oauth_token=a?edam_shard=s9", "edam_shard", ""},     // after a second "?" ignored
        {"x?oauth_token=a?edam_shard=s9", "oauth_token", "a"},
        {"OAUTH_TOKEN=up&oauth_token=low", "oauth_token", "up"}, // case-blind, first wins
        {"a=1&&b=2", "b", "2"},                                  // empty item in between
        {"a=1=2", "a", "1=2"},                                   // value keeps further "="
        {"a&b=2", "a", ""},                                      // item without "=" never matches
        {" a=1", "a", ""},                                       // blanks stay in the name
        {"\"a=x&y\"&b=2", "a", "x&y"},                           // quoted item keeps the delimiter
        {"\"a=say \"\"hi\"\"\"&b=2", "a", "say \"hi\""},         // doubled quote inside
        {"\"a=x\"&b=2", "b", "2"},
    };
    for (const Case &c : cases) {
        TTavroTokenAnalysis t(QString::fromUtf8(c.text));
        EXPECT_EQ(t.GetOAuthItem(QString::fromUtf8(c.key)), QString::fromUtf8(c.value)) << c.text;
    }
}

TEST(TokenAnalysisTest, UserIdFallbacks)
{
    struct Case {
        const char *text;
        const char *userId;
    };
    const Case cases[] = {
        {"?edam_userId=abc&oauth_token=U=1f", "abc"}, // present but not a number: unchanged
        {"?edam_userId=&oauth_token=U=1f", "31"},     // empty: falls back to the token
        {"?oauth_token=S=s1:U=0", ""},
        {"?oauth_token=S=s1:U=1g", ""},
        {"?oauth_token=S=s1:U=", ""},
        {"?oauth_token=S=s1", ""},
        {"?oauth_token=S=s1:U=FFFFFFFFFFFFFFFFFF", ""}, // too large for 64 bits
        {"?oauth_token=S=s1:u=A", "10"},                // token field names are case-blind too
    };
    for (const Case &c : cases)
        EXPECT_EQ(TTavroTokenAnalysis(QString::fromUtf8(c.text)).UserId(), QString::fromUtf8(c.userId)) << c.text;
}

TEST(TokenAnalysisTest, ShardFallsBackOnlyWhenEmpty)
{
    EXPECT_EQ(TTavroTokenAnalysis("?edam_shard= &oauth_token=S=s1").Shard(), " ");
    EXPECT_EQ(TTavroTokenAnalysis("?edam_shard=&oauth_token=S=s1").Shard(), "s1");
}

TEST(TokenAnalysisTest, TimesDropMillisecondsAndHonourTimeZone)
{
    // 0x3e9 = 1001 ms, 0x5dc = 1500 ms.
    TTavroTokenAnalysis t(QStringLiteral("oauth_token=S=s1:C=3e9:E=5dc"));
    EXPECT_EQ(t.CreateTime(true).toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(t.CreateTime(true).timeSpec(), Qt::UTC);
    EXPECT_EQ(t.CreateTime(false).timeSpec(), Qt::LocalTime);
    EXPECT_EQ(t.CreateTime(false).toMSecsSinceEpoch(), t.CreateTime(true).toMSecsSinceEpoch());
    EXPECT_EQ(t.CreateTime(false).offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(1000).offsetFromUtc());
    EXPECT_EQ(t.ExpirationTime(true).toMSecsSinceEpoch(), 1000);

    // A missing or malformed expiry reads as the epoch.
    EXPECT_EQ(TTavroTokenAnalysis("oauth_token=S=s1").ExpirationTime(true).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(TTavroTokenAnalysis("oauth_token=S=s1:E=zz").ExpirationTime(true).toMSecsSinceEpoch(), 0);
}

TEST(TokenAnalysisTest, LocalExpirationTimeIsStable)
{
    TTavroTokenAnalysis t(QStringLiteral("oauth_token=S=s1:E=18d4c1b1e78"));
    const QDateTime first = t.LocalExpirationTime();
    EXPECT_EQ(first, t.ExpirationTime(false));
    EXPECT_EQ(t.LocalExpirationTime(), first);
}

} // namespace
