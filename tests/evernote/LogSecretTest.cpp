/*
 * Signs an account in against a local fake service with logging at level 2. It then drives a
 * successful notebook read, a rate-limited tag read and a sign-in with an expired token, and reads
 * back every file in the log folder. The positive checks come first, proving that debug lines, the
 * rate-limit failure and the refused sign-in all reached the files. That way the absence checks
 * cannot pass on an empty log. Both the whole token and its tail from ":H=" must be missing from
 * the text.
 */
#include "evernote/Evernote.h"
#include "fakes/FakeEvernote.h"
#include "foundation/LogThread.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The base supplies PathOf and ReadFile, used below for the log and data folders.
class LogSecretTest : public testsupport::TempDirTest {};

// Every debug and failure line of a signed-in account reaches the file, and its
// token reaches none of them. Failure output names no token either.
TEST_F(LogSecretTest, TokenNeverReachesTheLogAtTheHighestLevel)
{
    TFakeEvernote fake;
    const int32_t user = fake.AddUser("alice", "s1", "Alice A.");
    fake.AddNotebook(user, "Inbox");
    fake.AddTag(user, "todo");
    // One year in milliseconds is 365 * 24 * 3600 * 1000 = 31,536,000,000, more than an int holds,
    // so 365LL keeps the product in 64 bits.
    const qint64 inOneYear = QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000;
    // The user id and expiry are written in hex, so the text reads as a live token for this user;
    // this exact text is what the log must never contain.
    const std::string token = "S=s1:U=" + QString::number(user, 16).toStdString() + ":E="
        + QString::number(inOneYear, 16).toStdString() + ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
    fake.AddToken(user, token);
    ASSERT_TRUE(fake.Start());

    const QString logDir = PathOf("log");
    ASSERT_TRUE(QDir().mkpath(logDir));
    // The file name depends on the date placeholders, so the test later reads every file in the
    // folder instead of guessing the name.
    TTavroLogging log(logDir + "/%YEAR%-%MONTH%-%DATE%.log");
    // Logger and account are both set to level 2, so debug lines are written as well as failures.
    log.SetLogLevel(2);
    {
        // Scoped so both accounts are destroyed before the log thread is ended below.
        TTavroEvernote account(QString::fromStdString(token), QString::fromStdString(fake.NoteStoreUrl("s1")),
                               PathOf("data"));
        account.SetTavroLogging(&log);
        account.SetLoglevel(2);
        ASSERT_TRUE(account.Authentication(false));
        EXPECT_TRUE(account.UpdateNotebookList());
        // One rate-limit fault aimed at listTags, so the tag read fails and writes the
        // RateLimitDuration line checked below.
        fake.SetFault({TFakeFaultKind::RateLimit, 30, 1, "listTags"});
        EXPECT_FALSE(account.UpdateTagList());
        // After expiry on the service, a fresh account with the same token fails sign-in and logs
        // the refused getSyncState call.
        fake.ExpireToken(token);
        TTavroEvernote refused(QString::fromStdString(token), QString::fromStdString(fake.NoteStoreUrl("s1")),
                               PathOf("data"));
        refused.SetTavroLogging(&log);
        refused.SetLoglevel(2);
        EXPECT_FALSE(refused.Authentication(false));
    }
    // Ends logging before the files are read, so the reads see their final contents.
    log.ThreadTerminate();

    QByteArray all;
    for (const QString &f : QDir(logDir).entryList(QDir::Files))
        all += ReadFile(logDir + "/" + f);
    const QString text = QString::fromUtf8(all);
    EXPECT_TRUE(text.contains("call ")) << "no debug lines were written";
    EXPECT_TRUE(text.contains("RateLimitDuration")) << "the rate-limit failure was not written";
    EXPECT_TRUE(text.contains("NoteStore.getSyncState(")) << "the refused sign-in was not written";

    const QString secret = QString::fromStdString(token);
    EXPECT_FALSE(text.contains(secret)) << "the token was written to the log";
    // The tail from ":H=" onward, checked on its own so that a log holding only that part of the
    // token is also caught.
    const QString signature = secret.mid(secret.lastIndexOf(":H="));
    // Proves the marker was found and something follows it, so the next check tests a real tail.
    ASSERT_GT(signature.size(), 3);
    EXPECT_FALSE(text.contains(signature)) << "the token's signature was written to the log";
}

} // namespace
