#include "app/AccountIntake.h"
#include "app/AccountOptionForm.h"
#include "app/AccountSetupForm.h"
#include "evernote/JsonFile.h"
#include "evernote/TokenAnalysis.h"
#include "foundation/CustomScheme.h"
#include "foundation/WinCrypt.h"
#include "support/Accelerators.h"
#include "support/EventWait.h"
#include "support/FakeClock.h"
#include "support/NamedChild.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <FakeEvernote.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace accountintake;
using testsupport::NamedChild;
using testsupport::ProcessEventsFor;
using testsupport::ProcessEventsUntil;

namespace {

// A sign-in result as a test writes it: values as given, nothing encoded.
QString Result(const QString &AToken, const QString &AShard, const QString &AUserId, const QString &AStoreUrl)
{
    // Values are pasted in verbatim, so the result stays a single query only while none of them
    // holds a separator such as &.
    return QStringLiteral("dralmoxensorvanel://oauth?oauth_token=") + AToken + "&edam_shard=" + AShard +
           "&edam_userId=" + AUserId + "&edam_noteStoreUrl=" + AStoreUrl + "&edam_webApiUrlPrefix=x";
}

// The creation time is fixed at 1700000000000 ms, and the tests compare stored created times
// against that same number.
QString Token(const QString &AShard, qint32 AUserId, qint64 AExpiresMs = 4102444800000LL /* 2100 */)
{
    return QString::fromStdString(TFakeEvernote::MakeToken(AShard.toStdString(), AUserId, 1700000000000LL, AExpiresMs));
}

// A token of user 7 in shard s1 padded with a field of its own to ALength characters.
QString LongToken(qsizetype ALength)
{
    // Example: for a ALength of 4096, the base token, ":X=" and the padding of x's together come
    // to exactly 4096 characters.
    QString token = Token("s1", 7) + QStringLiteral(":X=");
    return token + QString(ALength - token.size(), u'x');
}

// A store URL that fits shard s1; it is the accepted store for results that come from kPage.
const QString kStore = QStringLiteral("https://www.evernote.com/shard/s1/notestore");
const QString kPage = QStringLiteral("https://dralmoxen.example/tool/sorvanel/oauth/");

} // namespace

// Takes the place of the desktop's web browser; its slot "Open" opens, and a handler
// named after a slot it lacks makes opening fail, as when no browser can be started.
class TBrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

// ---- logic without the dialog -----------------------------------------------------

TEST(AccountIntake, PercentEncodedValuesAreDecodedOnceAndRawOnesKept)
{
    const QString token = Token("s1", 7);
    // Makes sure the token holds characters that percent-encoding changes, so the first case
    // really exercises decoding.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    ASSERT_NE(encoded, token);
    const TIntake fromPage =
        ReadOAuthResult(Result(encoded, "s1", "7", QString::fromLatin1(QUrl::toPercentEncoding(kStore))),
                        OAuthTrustReference(kPage));
    ASSERT_EQ(fromPage.Status, TIntakeStatus::Accepted) << fromPage.Reason.toStdString();
    EXPECT_EQ(fromPage.Token, token);
    EXPECT_EQ(fromPage.Record.storeUrl, kStore);
    // Expiry and creation times are read from the token and converted to local time.
    EXPECT_EQ(fromPage.Record.expiry, QDateTime::fromMSecsSinceEpoch(4102444800000LL).toLocalTime());
    EXPECT_EQ(fromPage.Record.created, QDateTime::fromMSecsSinceEpoch(1700000000000LL).toLocalTime());

    const TIntake raw = ReadOAuthResult(Result(token, "s1", "7", kStore), OAuthTrustReference(kPage));
    ASSERT_EQ(raw.Status, TIntakeStatus::Accepted);
    EXPECT_EQ(raw.Token, token);

    // Decoded once only; a value that would decode into a separator stays as it came.
    EXPECT_EQ(DecodeOAuthResult("p://x?a=%2541&b=c%26d&c=%3F&d=%E3%81%82"), "p://x?a=%41&b=c%26d&c=%3F&d=あ");
    // Bytes that are not valid UTF-8 are kept encoded.
    EXPECT_EQ(DecodeOAuthResult("p://x?a=%FF%FE"), "p://x?a=%FF%FE");
    // %3D does become =, unlike the separators above.
    EXPECT_EQ(DecodeOAuthResult("oauth_token=S%3Ds1"), "oauth_token=S=s1");
    // Only the first ? starts the query here; after the second one, %41 stays as it is.
    EXPECT_EQ(DecodeOAuthResult("p://x?a=%41?b=%41"), "p://x?a=A?b=%41");
}

TEST(AccountIntake, RefusalsAndAnEmptyToken)
{
    const QString reference = OAuthTrustReference(kPage);
    const QString loopbackPage = QStringLiteral("http://127.0.0.1:8766/oauth/");
    // Ignored means there is nothing to take (no token, or a refused sign-in). Refused means a
    // result was present but failed a check, and only a refusal has to give a reason.
    const struct {
        const char *Label;
        QString Line;
        QString Page;
        TIntakeStatus Status;
    } cases[] = {
        {"accepted", Result(Token("s1", 7), "s1", "7", kStore), kPage, TIntakeStatus::Accepted},
        {"user id from the token", "p://x?oauth_token=" + Token("s1", 31) + "&edam_noteStoreUrl=" + kStore, kPage,
         TIntakeStatus::Accepted},
        {"no token", Result("", "s1", "7", kStore), kPage, TIntakeStatus::Ignored},
        {"refused sign-in", "dralmoxensorvanel://oauth?oauth_token=&error=denied", kPage, TIntakeStatus::Ignored},
        {"user id not a number", Result(Token("s1", 7), "s1", "7x", kStore), kPage, TIntakeStatus::Refused},
        {"user id zero", Result(Token("s1", 0), "s1", "0", kStore), kPage, TIntakeStatus::Refused},
        {"user id negative", Result(Token("s1", 7), "s1", "-7", kStore), kPage, TIntakeStatus::Refused},
        {"token of another user", Result(Token("s1", 8), "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"token of another shard", Result(Token("s2", 7), "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"token without fields", Result("plain", "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"store on another host", Result(Token("s1", 7), "s1", "7", "https://evil.example/shard/s1/notestore"), kPage,
         TIntakeStatus::Refused},
        {"store over plain http", Result(Token("s1", 7), "s1", "7", "http://www.evernote.com/shard/s1/notestore"),
         kPage, TIntakeStatus::Refused},
        {"no store", Result(Token("s1", 7), "s1", "7", ""), kPage, TIntakeStatus::Refused},
        {"loopback store for a web page", Result(Token("s1", 7), "s1", "7", "http://127.0.0.1:8766/shard/s1/notestore"),
         kPage, TIntakeStatus::Refused},
        {"loopback store for a loopback page",
         Result(Token("s1", 7), "s1", "7", "http://127.0.0.1:8766/shard/s1/notestore"), loopbackPage,
         TIntakeStatus::Accepted},
        {"other loopback port", Result(Token("s1", 7), "s1", "7", "http://127.0.0.1:9999/shard/s1/notestore"),
         loopbackPage, TIntakeStatus::Refused},
        {"token of exactly 4 KB", Result(LongToken(MaxTokenLength), "s1", "7", kStore), kPage, TIntakeStatus::Accepted},
        {"token over 4 KB", Result(LongToken(MaxTokenLength + 1), "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"token with a tab", Result(Token("s1", 7) + "\t", "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"token with an encoded line break",
         Result(QString::fromLatin1(QUrl::toPercentEncoding(Token("s1", 7) + "\n")), "s1", "7", kStore), kPage,
         TIntakeStatus::Refused},
        {"token with DEL", Result(Token("s1", 7) + QChar(0x7f), "s1", "7", kStore), kPage, TIntakeStatus::Refused},
        {"token with a letter outside ASCII", Result(Token("s1", 7) + QChar(0xe9), "s1", "7", kStore), kPage,
         TIntakeStatus::Refused},
    };
    // Each line is judged against the trust reference of its own page, so the two loopback cases
    // differ only by their page.
    for (const auto &c : cases) {
        const TIntake intake = ReadOAuthResult(c.Line, OAuthTrustReference(c.Page));
        EXPECT_EQ(intake.Status, c.Status) << c.Label;
        if (intake.Status == TIntakeStatus::Refused) {
            EXPECT_FALSE(intake.Reason.isEmpty()) << c.Label;
            // A refusal reason never quotes the token it refused.
            EXPECT_FALSE(intake.Reason.contains(Token("s1", 7))) << c.Label;
        }
    }
    // The web page's reference is the service's own site; the loopback page instead allows its own
    // host and port, which is why port 9999 is refused.
    EXPECT_EQ(reference, "https://www.evernote.com/");
}

TEST(AccountIntake, TheServiceMustNameTheResultsOwnUserAndShard)
{
    const TIntake intake = ReadOAuthResult(Result(Token("s1", 7), "s1", "7", kStore), OAuthTrustReference(kPage));
    ASSERT_EQ(intake.Status, TIntakeStatus::Accepted);
    // A failure text is set only when the service did not answer, and the refusal is expected to
    // pass that text on.
    const auto owner = [](bool AAnswered, qint64 AUserId, const QString &AShard) {
        TTokenOwner answer;
        answer.Answered = AAnswered;
        answer.Failure = AAnswered ? QString() : QStringLiteral("the service failed");
        answer.UserId = AUserId;
        answer.Shard = AShard;
        answer.Username = QStringLiteral("ada");
        return answer;
    };
    const struct {
        const char *Label;
        TTokenOwner Owner;
        bool Refused;
    } cases[] = {
        {"the result's own user", owner(true, 7, "s1"), false},
        {"no answer", owner(false, 7, "s1"), true},
        {"another user", owner(true, 8, "s1"), true},
        {"another shard", owner(true, 7, "s2"), true},
        {"the shard in other letters", owner(true, 7, "S1"), true},
    };
    for (const auto &c : cases) {
        const QString refusal = TokenOwnerRefusal(intake, c.Owner);
        EXPECT_EQ(!refusal.isEmpty(), c.Refused) << c.Label;
        if (c.Refused) {
            // When the service answered, the refusal names the result's own shard/user as s1/7.
            EXPECT_TRUE(refusal.contains(c.Owner.Answered ? "s1/7" : "the service failed")) << c.Label;
        }
    }
}

TEST(AccountIntake, MergeReplacesTheSameShardAndUserAndAppendsOthers)
{
    TEvernoteAccount a;
    a.shard = "s1";
    a.userid = 7;
    a.token = "old";
    a.disable = true;
    a.browserPath = "/usr/bin/firefox";
    a.browserOption = "--new-window %WEBLINK%";
    TEvernoteAccount b = a;
    b.shard = "s2";
    b.token = "other";
    QList<TEvernoteAccount> list{a, b};

    TEvernoteAccount fresh;
    fresh.shard = "s1";
    fresh.userid = 7;
    fresh.token = "new";
    // The returned index is the row that was replaced. The token is taken from the fresh record,
    // disable is cleared, and the browser settings of the old row are kept.
    EXPECT_EQ(MergeAccount(list, fresh), 0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].token, "new");
    EXPECT_FALSE(list[0].disable);
    EXPECT_EQ(list[0].browserPath, "/usr/bin/firefox");
    EXPECT_EQ(list[0].browserOption, "--new-window %WEBLINK%");

    TEvernoteAccount sameUserOtherShard = fresh;
    sameUserOtherShard.shard = "S1"; // letter case counts
    // The letter case differs, so the record is a new row, appended at index 2 with no browser
    // settings.
    EXPECT_EQ(MergeAccount(list, sameUserOtherShard), 2);
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(list[2].browserPath.isEmpty());
    // The search runs from the last row: of two equal rows the later one is found.
    list.append(list[0]);
    EXPECT_EQ(IndexOfAccount(list, "s1", 7), 3);
    // -1 when no row matches.
    EXPECT_EQ(IndexOfAccount(list, "s1", 8), -1);
}

TEST(AccountIntake, DropTargets)
{
    const struct {
        // From is the dragged row, Onto the row it is dropped on (-1 means below the last row),
        // Count the number of rows, and Target the row index the dragged row should end at, or -1
        // for no move.
        int From, Onto, Count, Target;
    } cases[] = {
        {0, 2, 3, 2},   // onto a row below: after it
        {2, 0, 3, 0},   // onto a row above: before it
        {1, 1, 3, -1},  // onto itself
        {0, -1, 3, 2},  // below the last row: to the end
        {2, -1, 3, -1}, // the last row below the last row
        {3, 0, 3, -1},  // no such row
    };
    for (const auto &c : cases)
        EXPECT_EQ(DropTarget(c.From, c.Onto, c.Count), c.Target) << c.From << "->" << c.Onto;
}

TEST(AccountIntake, DatesShowTimeTodayMonthThisYearElseTheFullDate)
{
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0));
    // Same day: hour without a leading zero. Same year: month without and day with a leading zero.
    // Any other year, even a later one, gets the full date.
    EXPECT_EQ(AccountDateText(QDateTime(QDate(2024, 6, 15), QTime(9, 5)), now), "9:05");
    EXPECT_EQ(AccountDateText(QDateTime(QDate(2024, 3, 4), QTime(9, 5)), now), "3/04 09:05");
    EXPECT_EQ(AccountDateText(QDateTime(QDate(2025, 6, 15), QTime(9, 5)), now), "2025/06/15 09:05");
}

TEST(AccountIntake, FirstColumnText)
{
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0));
    int calls = 0;
    // Counts its calls so each case can show whether a sign-in was needed at all.
    const TSignInName signIn = [&](const TNameCheck &ARow) {
        ++calls;
        return ARow.RawToken == "good" ? QStringLiteral("ada") : QString();
    };
    const struct {
        const char *Label;
        bool Disabled;
        QDateTime Expiry;
        QString Known;
        QString Token;
        QString Text;
        int Calls;
    } cases[] = {
        {"disabled beats expired", true, now.addDays(-1), "", "good", "(Disable)", 0},
        {"expired", false, now.addSecs(-1), "", "good", "(Expired)", 0},
        {"no expiry", false, QDateTime(), "", "good", "(Expired)", 0},
        {"signed in by the main window", false, now.addDays(1), "known", "good", "known", 0},
        {"own sign-in", false, now.addDays(1), "", "good", "ada", 1},
        {"failed sign-in", false, now.addDays(1), "", "bad", "(Auth failed)", 1},
    };
    for (const auto &c : cases) {
        calls = 0;
        TNameCheck row;
        row.Disabled = c.Disabled;
        row.Expiry = c.Expiry;
        row.KnownUsername = c.Known;
        row.RawToken = c.Token;
        EXPECT_EQ(FirstColumnText(row, now, signIn), c.Text) << c.Label;
        EXPECT_EQ(calls, c.Calls) << c.Label;
    }
}

// ---- the dialog -----------------------------------------------------------------

class AccountSetupFormTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The accounts file and the data directory both lie inside the test's temporary directory.
        FHost.AccountsPath = PathOf("pref/accounts.json");
        FHost.DataDir = PathOf("cache");
        FHost.OAuthPageUrl = kPage;
        FHost.Clock = FClock;
        FHost.WorkerStopBound = 300ms;
        // A stored token that starts with S= gives user- plus the two characters after S=, so a
        // token of shard s4 shows as user-s4. Any other token gets an empty name, which shows as
        // "(Auth failed)".
        FHost.SignIn = [this](const TNameCheck &ARow) {
            ++FSignIns;
            return ARow.RawToken.startsWith("S=") ? QStringLiteral("user-") + ARow.RawToken.mid(2, 2) : QString();
        };
        // The service knows every token of the test's own making.
        FHost.TokenOwner = [](const QString &AToken, const QString &, std::stop_token) {
            const TTavroTokenAnalysis token(QStringLiteral("oauth_token=") + AToken);
            TTokenOwner owner;
            owner.Answered = true;
            owner.Shard = token.Shard();
            owner.UserId = token.UserId().toLongLong();
            owner.Username = QStringLiteral("user-") + owner.Shard;
            return owner;
        };
        // Records every message text and answers with FAnswer, so each test picks the button in
        // advance.
        FHost.Message = [this](const QString &AText, TMsgDlgType, TMsgDlgButtons, QWidget *) {
            FMessages << AText;
            return FAnswer;
        };
        // The same day as the rows that Entry makes, so their creation time shows as the time
        // alone.
        FClock->Set(QDateTime(QDate(2024, 6, 15), QTime(12, 0)));
        FHost.PendingSignIn = FPending;
        // The user has started a sign-in with "&Add".
        FPending->Start();
    }

    TEvernoteAccount Entry(const QString &AShard, qint32 AUserId, const QString &AStoredToken)
    {
        // Created today at 9:05, expiring a year later, so a row made here counts as not expired.
        TEvernoteAccount e;
        e.shard = AShard;
        e.userid = AUserId;
        e.token = AStoredToken;
        e.storeUrl = "https://www.evernote.com/shard/" + AShard + "/notestore";
        e.created = QDateTime(QDate(2024, 6, 15), QTime(9, 5));
        e.expiry = QDateTime(QDate(2025, 6, 15), QTime(9, 5));
        return e;
    }
    void WriteAccounts(const QList<TEvernoteAccount> &AList)
    {
        TEvernoteAccountList list;
        list.accounts = AList;
        // Written as a secret file; the replace test checks that the result can be read and
        // written by its owner only.
        ASSERT_TRUE(SaveJsonRecord(FHost.AccountsPath, list, TJsonFileKind::Secret));
    }
    TEvernoteAccountList ReadAccounts()
    {
        TEvernoteAccountList list;
        EXPECT_EQ(LoadJsonRecord(FHost.AccountsPath, list).Status, TJsonFileStatus::Loaded);
        return list;
    }
    static QStringList Captions(const TAccountSetupForm &AForm)
    {
        QStringList captions;
        for (int row = 0; row < AForm.Accounts().size(); ++row)
            captions << AForm.RowCaption(row);
        return captions;
    }
    static bool ChecksDone(const TAccountSetupForm &AForm)
    {
        // Background name checks are allowed up to 10 s before the test counts them as failed.
        return ProcessEventsUntil([&] { return !AForm.Checking(); }, 10000);
    }
    // Hands sign-in results over as a later start does and waits until they are taken.
    static void Deliver(TAccountSetupForm &AForm, const QStringList &ALines)
    {
        AForm.SorvanelAccountExecuteMacro(ALines);
        // Returns once the form has taken or dropped every line, whether it asked, refused or
        // stored.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !AForm.TakingResults(); }, 20000));
    }

    std::shared_ptr<testsupport::FakeClock> FClock = std::make_shared<testsupport::FakeClock>();
    std::shared_ptr<TPendingSignIn> FPending = std::make_shared<TPendingSignIn>(FClock);
    TAccountSetupHost FHost;
    std::atomic<int> FSignIns{0};
    QStringList FMessages;
    // mrOk, until a test sets the answer it needs.
    int FAnswer = mrOk;
};

TEST_F(AccountSetupFormTest, ListShowsColumnsAndFirstColumnTexts)
{
    TEvernoteAccount disabled = Entry("s1", 1, EncryptToken(Token("s1", 1)));
    disabled.disable = true;
    TEvernoteAccount expired = Entry("s2", 2, EncryptToken(Token("s2", 2)));
    expired.expiry = QDateTime(QDate(2024, 6, 15), QTime(11, 59));
    TEvernoteAccount known = Entry("s3", 3, EncryptToken(Token("s3", 3)));
    TEvernoteAccount plain = Entry("s4", 4, Token("s4", 4)); // stored in plain text
    // A stored value that is not a token, so signing in with it fails.
    TEvernoteAccount failing = Entry("s5", 5, "not-a-token");
    WriteAccounts({disabled, expired, known, plain, failing});
    // Only the s3 token has a name known from the main window, so that row needs no sign-in of its
    // own.
    FHost.UsernameFromToken = [](const QString &AToken) {
        return AToken == Token("s3", 3) ? QStringLiteral("known-by-main-window") : QString();
    };

    TAccountSetupForm form(FHost);
    ASSERT_TRUE(ChecksDone(form));
    EXPECT_EQ(Captions(form),
              QStringList({"(Disable)", "(Expired)", "known-by-main-window", "user-s4", "(Auth failed)"}));
    // Only the plain row and the failing row signed in.
    EXPECT_EQ(FSignIns, 2);
    auto *view = NamedChild<QTreeWidget>(form, "AccountListView");
    // Row 1 is the expired row: its creation at 9:05 and its expiry at 11:59 are both today, so
    // both show as the time alone.
    QTreeWidgetItem *row = view->topLevelItem(1);
    EXPECT_EQ(row->text(1), "s2");
    EXPECT_EQ(row->text(2), "2");
    EXPECT_EQ(row->text(3), "9:05");
    EXPECT_EQ(row->text(4), "11:59");
    EXPECT_EQ(view->topLevelItem(0)->text(4), "2025/06/15 09:05");
    EXPECT_EQ(view->headerItem()->text(4), "Expire");
    EXPECT_TRUE(FMessages.isEmpty());
    // Loading and checking alone write nothing.
    EXPECT_FALSE(form.Updated());
}

TEST_F(AccountSetupFormTest, TwoRowsWhereOnlyTheLaterOneIsSignedInByTheMainWindow)
{
    WriteAccounts({Entry("s1", 1, EncryptToken(Token("s1", 1))), Entry("s2", 2, EncryptToken(Token("s2", 2)))});
    FHost.UsernameFromToken = [](const QString &AToken) {
        return AToken == Token("s2", 2) ? QStringLiteral("ben") : QString();
    };
    TAccountSetupForm form(FHost);
    ASSERT_TRUE(ChecksDone(form));
    // The s1 row signs in for itself, and the s2 row takes the name from the main window.
    EXPECT_EQ(Captions(form), QStringList({"user-s1", "ben"}));
    EXPECT_EQ(FSignIns, 1);
}

TEST_F(AccountSetupFormTest, SignInResultReplacesItsRowOrAppendsAndIsStoredEncrypted)
{
    TEvernoteAccount first = Entry("s1", 7, EncryptToken(Token("s1", 7)));
    first.disable = true;
    first.browserPath = "/usr/bin/firefox";
    first.browserOption = "%WEBLINK%";
    WriteAccounts({first, Entry("s2", 8, EncryptToken(Token("s2", 8)))});
    TAccountSetupForm form(FHost);

    // Same shard and user as the stored row, with a later expiry, so it replaces that row.
    const QString fresh = Token("s1", 7, 4200000000000LL);
    FAnswer = mrYes;
    Deliver(form, 
        {Result(QString::fromLatin1(QUrl::toPercentEncoding(fresh)), "s1", "7", kStore), "ignored"});
    EXPECT_EQ(FMessages, QStringList({"Replace the stored sign-in of s1/7?"}));
    FMessages.clear();
    EXPECT_TRUE(form.Updated());
    TEvernoteAccountList stored = ReadAccounts();
    ASSERT_EQ(stored.accounts.size(), 2);
    const TEvernoteAccount &row = stored.accounts[0];
    QString token;
    // The stored value decrypts to the fresh token and is not that token in plain text.
    ASSERT_TRUE(DecryptToken(row.token, token));
    EXPECT_EQ(token, fresh);
    EXPECT_NE(row.token, fresh);
    // As in MergeAccount: disable is cleared and the browser settings survive the replacement.
    EXPECT_FALSE(row.disable);
    EXPECT_EQ(row.browserPath, "/usr/bin/firefox");
    EXPECT_EQ(row.browserOption, "%WEBLINK%");
    EXPECT_EQ(row.storeUrl, kStore);
    EXPECT_EQ(row.expiry, QDateTime::fromMSecsSinceEpoch(4200000000000LL).toLocalTime());
    EXPECT_EQ(QFile::permissions(FHost.AccountsPath),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The row that was replaced is selected.
    EXPECT_EQ(form.SelectedRow(), 0);

    // The same user id under another shard is a new row.
    FPending->Start();
    Deliver(form, 
        {Result(Token("s3", 7), "s3", "7", "https://www.evernote.com/shard/s3/notestore")});
    stored = ReadAccounts();
    ASSERT_EQ(stored.accounts.size(), 3);
    EXPECT_EQ(stored.accounts[2].shard, "s3");
    EXPECT_EQ(form.SelectedRow(), 2);
    ASSERT_TRUE(ChecksDone(form));
    EXPECT_EQ(Captions(form), QStringList({"user-s1", "user-s2", "user-s3"}));
    EXPECT_EQ(FMessages, QStringList({"Add the account of user-s3 (s3/7)?"}));
}

// The user name comes from the service: in the question it stands on one line, reads in
// its own order and is cut when very long.
TEST_F(AccountSetupFormTest, TheQuestionShowsTheServicesUserNameOnOneLineInItsOwnOrder)
{
    const struct {
        const char *Label;
        QString Name;
        QString Shown;
    } cases[] = {
        {"reversed", QString::fromUtf16(u"ada\u202Egnp.exe"), "adagnp.exe"},
        {"isolated and marked", QString::fromUtf16(u"\u2067ada\u2069\u200F"), "ada"},
        {"line breaks", "ada\r\n\r\nlovelace\n", "ada lovelace"},
        {"a line separator and a tab", QString::fromUtf16(u"ada\u2028lovelace\tx"), "ada lovelace x"},
        {"very long", QString(500, u'a'), QString(63, u'a') + QChar(0x2026)},
    };
    // With No, nothing is stored between the cases, so each case starts from an empty list.
    FAnswer = mrNo;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // Captures the current case by reference; each case builds its own form after setting the
        // callback.
        FHost.TokenOwner = [&](const QString &AToken, const QString &, std::stop_token) {
            const TTavroTokenAnalysis token(QStringLiteral("oauth_token=") + AToken);
            TTokenOwner owner;
            owner.Answered = true;
            owner.Shard = token.Shard();
            owner.UserId = token.UserId().toLongLong();
            owner.Username = c.Name;
            return owner;
        };
        TAccountSetupForm form(FHost);
        FPending->Start();
        FMessages.clear();
        Deliver(form, {Result(Token("s3", 7), "s3", "7", "https://www.evernote.com/shard/s3/notestore")});
        EXPECT_EQ(FMessages, QStringList{"Add the account of " + c.Shown + " (s3/7)?"});
    }
}

// A page that starts the URL protocol again and again while one result is checked leaves
// no more than eight results waiting; the rest are dropped.
TEST_F(AccountSetupFormTest, ResultsWaitingWhileOneIsCheckedAreBoundedAtEight)
{
    std::atomic<int> checks{0};
    std::atomic<bool> release{false};
    const auto owner = FHost.TokenOwner;
    // Counts the checks and blocks each one until release is set or the form asks the worker to
    // stop.
    FHost.TokenOwner = [&](const QString &AToken, const QString &AStoreUrl, std::stop_token AStop) {
        ++checks;
        while (!release && !AStop.stop_requested())
            std::this_thread::sleep_for(5ms);
        return owner(AToken, AStoreUrl, AStop);
    };
    FAnswer = mrNo;
    TAccountSetupForm form(FHost);
    const QString result = Result(Token("s3", 7), "s3", "7", "https://www.evernote.com/shard/s3/notestore");
    form.SorvanelAccountExecuteMacro({result});
    // The first result is now being checked, so the next 50 arrive while it hangs.
    ASSERT_TRUE(ProcessEventsUntil([&] { return checks == 1; }, 10000));
    for (int i = 0; i < 50; ++i)
        form.SorvanelAccountExecuteMacro({result});
    release = true;
    EXPECT_TRUE(ProcessEventsUntil([&] { return !form.TakingResults(); }, 20000));
    // The one checked is asked about and ends the sign-in; each of the eight that waited
    // is told that no sign-in waits for it.
    ASSERT_EQ(FMessages.size(), 1 + 8);
    EXPECT_EQ(FMessages[0], "Add the account of user-s3 (s3/7)?");
    EXPECT_EQ(FMessages.filter("no sign-in was started here").size(), 8);
    // The refused results never reached the owner check.
    EXPECT_EQ(checks, 1);
}

TEST_F(AccountSetupFormTest, RefusedOrEmptyResultsAndCipherFailuresLeaveTheFileAlone)
{
    WriteAccounts({Entry("s1", 7, EncryptToken(Token("s1", 7)))});
    const QByteArray before = ReadFile(FHost.AccountsPath);
    TAccountSetupForm form(FHost);

    // An empty delivery and a result without a token pass without any message.
    Deliver(form, {});
    Deliver(form, {Result("", "s1", "7", kStore)});
    EXPECT_TRUE(FMessages.isEmpty());
    // A user id that is not a number, a token of another user, and a store on a foreign host: each
    // gives exactly one message, and none of them quotes the token.
    const QStringList refused{
        Result(Token("s1", 7), "s1", "x", kStore),
        Result(Token("s1", 8), "s1", "7", kStore),
        Result(Token("s1", 7), "s1", "7", "https://evil.example/shard/s1/notestore"),
    };
    for (const QString &line : refused) {
        FMessages.clear();
        Deliver(form, {line});
        EXPECT_EQ(FMessages.size(), 1) << line.toStdString();
        EXPECT_FALSE(FMessages.join("").contains(Token("s1", 7)));
    }

    FMessages.clear();
    // Encryption now throws, so an otherwise acceptable result gets one message and writes
    // nothing.
    form.Host().Encrypt = [](const QString &) -> QString { throw ECryptError("no key"); };
    Deliver(form, {Result(Token("s1", 7), "s1", "7", kStore)});
    EXPECT_EQ(FMessages.size(), 1);

    // The file is byte-for-byte what it was before any of the deliveries.
    EXPECT_EQ(ReadFile(FHost.AccountsPath), before);
    EXPECT_FALSE(form.Updated());
    EXPECT_EQ(form.Accounts().size(), 1);
}

// Any web page can hand the program a sign-in result. One is taken only while a sign-in
// that the user started waits for it, and a working account's token is replaced only
// when the user says so.
TEST_F(AccountSetupFormTest, ResultsWithoutAStartedSignInAreRefusedAndReplacingAsks)
{
    const QString working = Token("s1", 7);
    WriteAccounts({Entry("s1", 7, EncryptToken(working))});
    const QByteArray before = ReadFile(FHost.AccountsPath);
    const QString forged = Token("s1", 7, 4200000000000LL);
    TAccountSetupForm form(FHost);
    ASSERT_TRUE(ChecksDone(form));

    struct Case {
        const char *Label;
        std::function<void()> Arrange;
        QString Line;
        bool Taken;
    };
    const std::vector<Case> cases{
        {"none started", [&] { FPending->End(); }, Result(Token("s2", 9), "s2", "9", kStore), false},
        {"started exactly 15 minutes ago",
         [&] {
             FPending->Start();
             // Exactly LifetimeMSec after the start the sign-in still counts as pending; one
             // millisecond more and it has lapsed.
             FClock->AdvanceMSec(TPendingSignIn::LifetimeMSec);
         },
         Result(Token("s2", 9), "s2", "9", kStore), true},
        {"started too long ago",
         [&] {
             FPending->Start();
             FClock->AdvanceMSec(TPendingSignIn::LifetimeMSec + 1);
         },
         Result(Token("s2", 9), "s2", "9", kStore), false},
        {"a replacement without a sign-in", [&] { FPending->End(); }, Result(forged, "s1", "7", kStore), false},
    };
    for (const Case &c : cases) {
        c.Arrange();
        FMessages.clear();
        // A result that is taken is asked about; No stores nothing.
        FAnswer = mrNo;
        Deliver(form, {c.Line});
        ASSERT_EQ(FMessages.size(), 1) << c.Label;
        EXPECT_EQ(FMessages[0].startsWith("Add the account of user-s2 (s2/9)?"), c.Taken)
            << c.Label << ": " << FMessages[0].toStdString();
        // Whether taken or refused, the message names the result's own shard/user.
        EXPECT_TRUE(FMessages[0].contains(c.Line.contains("s2") ? "s2/9" : "s1/7")) << c.Label;
        // The forged token is never shown.
        EXPECT_FALSE(FMessages[0].contains(forged)) << c.Label;
        EXPECT_EQ(ReadFile(FHost.AccountsPath), before) << c.Label;
        EXPECT_FALSE(form.Updated()) << c.Label;
    }

    // Started: a result for the stored account with another token asks; No stores nothing
    // and ends the sign-in, so the same result later is refused.
    FPending->Start();
    FMessages.clear();
    FAnswer = mrNo;
    Deliver(form, {Result(forged, "s1", "7", kStore)});
    // The stored row was signed in when the form opened, so the question names it by its user
    // name.
    EXPECT_EQ(FMessages, QStringList({"Replace the stored sign-in of user-s1?"}));
    EXPECT_EQ(ReadFile(FHost.AccountsPath), before);
    // No ends the pending sign-in as well.
    EXPECT_FALSE(FPending->IsPending());

    // A new account is taken once; the sign-in ends with it.
    FPending->Start();
    FMessages.clear();
    FAnswer = mrYes;
    Deliver(form, {Result(Token("s2", 9), "s2", "9", "https://www.evernote.com/shard/s2/notestore")});
    EXPECT_EQ(FMessages, QStringList({"Add the account of user-s2 (s2/9)?"}));
    ASSERT_EQ(ReadAccounts().accounts.size(), 2);
    // No new sign-in was started, so this result is refused: its message is the second one, and
    // the list stays at two rows.
    Deliver(form, {Result(Token("s3", 4), "s3", "4", "https://www.evernote.com/shard/s3/notestore")});
    EXPECT_EQ(FMessages.size(), 2);
    EXPECT_EQ(ReadAccounts().accounts.size(), 2);
    QString token;
    // The first row still holds the working token.
    ASSERT_TRUE(DecryptToken(ReadAccounts().accounts[0].token, token));
    EXPECT_EQ(token, working);
}

// The results of these tests are checked with the fake service, as the program checks
// them with Evernote: the sign-in page and the NoteStore lie on 127.0.0.1.
class AccountSignInCheckTest : public AccountSetupFormTest {
protected:
    void SetUp() override
    {
        AccountSetupFormTest::SetUp();
        // ada is known in shard s1 together with the token made for her.
        FAda = FFake.AddUser("ada", "s1");
        FAdaToken = TFakeEvernote::MakeToken("s1", FAda);
        FFake.AddToken(FAda, FAdaToken);
        // A token that calls itself user 4242 of shard s1, while the service knows it as eve's.
        FEve = FFake.AddUser("eve", "s2");
        FEveToken = TFakeEvernote::MakeToken("s1", 4242);
        FFake.AddToken(FEve, FEveToken);
        ASSERT_TRUE(FFake.Start());
        // The sign-in page lies on the fake's loopback address, so the fake's plain-http store
        // URLs pass the loopback rule.
        FHost.OAuthPageUrl = QString::fromStdString(FFake.OAuthPageUrl());
        FHost.TokenOwner = nullptr; // the real check against the fake
    }
    QString StoreUrl(const char *AShard) const { return QString::fromStdString(FFake.NoteStoreUrl(AShard)); }
    // What the sign-in page hands over for ada, values percent-encoded.
    QString AdaResult() const { return QString::fromStdString(FFake.SignInResult(FAda, FAdaToken)); }
    // A result that holds together but whose token the service never made: shard s9, user 9999.
    QString ForgedResult() const
    {
        return Result(QString::fromStdString(TFakeEvernote::MakeToken("s9", 9999)), "s9", "9999", StoreUrl("s9"));
    }
    // The name ada comes from the service's answer.
    QString AdaQuestion() const { return QStringLiteral("Add the account of ada (s1/%1)?").arg(FAda); }

    TFakeEvernote FFake;
    int32_t FAda = 0;
    int32_t FEve = 0;
    std::string FAdaToken;
    std::string FEveToken;
};

TEST_F(AccountSignInCheckTest, ResultsAreStoredOnlyWhenTheServiceNamesTheirUserAndTheUserSaysYes)
{
    TAccountSetupForm form(FHost);
    const QString ada = AdaResult();
    const QString adaToken = QString::fromStdString(FAdaToken);
    const struct {
        const char *Label;
        bool Start;      // the user has started a sign-in with "&Add"
        QString Line;
        int Answer;
        QString Message; // the beginning of the one message
        bool Checked;    // the token went to the service
        bool Stored;
        bool StillPending;
    } cases[] = {
        {"a token the service does not know", true, ForgedResult(), mrYes,
         "The sign-in result was not accepted; no account was added.\nThe service did not confirm the token of the "
         "sign-in result: the service does not know it, or it has expired.",
         true,
         false, true},
        {"a token the service knows as another user's", true,
         Result(QString::fromStdString(FEveToken), "s1", "4242", StoreUrl("s1")), mrYes,
         QStringLiteral("The sign-in result was not accepted; no account was added.\nThe service says the token of "
                        "the sign-in result belongs to s2/%1, not to s1/4242.")
             .arg(FEve),
         true, false, true},
        {"a token with a control character", true, Result(adaToken + "\x01", "s1", QString::number(FAda), StoreUrl("s1")),
         mrYes, "The sign-in result was not accepted; no account was added.\nThe token of the sign-in result holds "
                "control characters", false, false, true},
        {"a token with a letter outside ASCII", true,
         Result(adaToken + QChar(0x00fc), "s1", QString::number(FAda), StoreUrl("s1")), mrYes,
         "The sign-in result was not accepted; no account was added.\nThe token of the sign-in result holds control "
         "characters or characters outside printable ASCII", false, false, true},
        {"a token over 4 KB", true,
         Result(adaToken + ":X=" + QString(MaxTokenLength, u'x'), "s1", QString::number(FAda), StoreUrl("s1")), mrYes,
         "The sign-in result was not accepted; no account was added.\nThe token of the sign-in result is longer than "
         "4 KB.", false, false, true},
        {"the user's own, answered No", true, ada, mrNo, AdaQuestion(), true, false, false},
        {"the same after No", false, ada, mrYes,
         QStringLiteral("A sign-in result for s1/%1 arrived, but no sign-in was started here").arg(FAda), false, false,
         false},
        {"the user's own, answered Yes", true, ada, mrYes, AdaQuestion(), true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.Start)
            FPending->Start();
        FMessages.clear();
        FAnswer = c.Answer;
        // The fake's call count before delivery shows whether this case reached the service.
        const int calls = FFake.CallCount();
        Deliver(form, {c.Line});
        ASSERT_EQ(FMessages.size(), 1);
        EXPECT_TRUE(FMessages[0].startsWith(c.Message)) << FMessages[0].toStdString();
        EXPECT_FALSE(FMessages[0].contains(adaToken));
        EXPECT_EQ(FFake.CallCount() > calls, c.Checked);
        EXPECT_EQ(form.Updated(), c.Stored);
        // The list is empty until the last case, which stores one row.
        EXPECT_EQ(form.Accounts().size(), c.Stored ? 1 : 0);
        EXPECT_EQ(FPending->IsPending(), c.StillPending);
    }
    const TEvernoteAccountList stored = ReadAccounts();
    ASSERT_EQ(stored.accounts.size(), 1);
    EXPECT_EQ(stored.accounts[0].shard, "s1");
    EXPECT_EQ(stored.accounts[0].userid, FAda);
    QString token;
    ASSERT_TRUE(DecryptToken(stored.accounts[0].token, token));
    EXPECT_EQ(token, adaToken);
}

// The attack as a page makes it: after "&Add" a forged result arrives just ahead of the
// user's own. It is refused, and the user's own is still taken.
TEST_F(AccountSignInCheckTest, AForgedResultAheadOfTheUsersOwnIsRefusedAndTheOwnOneAsked)
{
    TAccountSetupForm form(FHost);
    FAnswer = mrYes;
    // The forged result is queued without waiting, so ada's result arrives while it is still being
    // handled, and both are taken in arrival order.
    form.SorvanelAccountExecuteMacro({ForgedResult()});
    Deliver(form, {AdaResult()});
    ASSERT_EQ(FMessages.size(), 2);
    // The service did not confirm the forged token, so the refusal leaves the sign-in pending and
    // ada's result is still asked about.
    EXPECT_TRUE(FMessages[0].contains("The service did not confirm the token")) << FMessages[0].toStdString();
    EXPECT_EQ(FMessages[1], AdaQuestion());
    ASSERT_EQ(form.Accounts().size(), 1);
    EXPECT_EQ(form.Accounts()[0].shard, "s1");
    EXPECT_EQ(ReadAccounts().accounts.size(), 1);
    EXPECT_FALSE(FPending->IsPending());
}

// A check that hangs does not hold the closing dialog: the call ends with it.
TEST_F(AccountSignInCheckTest, ClosingWhileTheServiceChecksEndsInBoundAndStoresNothing)
{
    // Makes the fake slow to answer, so the check is still running when the form closes.
    FFake.SetFault(TFakeFault(TFakeFaultKind::Slow, 20000));
    QElapsedTimer timer;
    {
        TAccountSetupForm form(FHost);
        const int calls = FFake.CallCount();
        form.SorvanelAccountExecuteMacro({AdaResult()});
        // The form is closed only after its call has reached the fake.
        ASSERT_TRUE(ProcessEventsUntil([&] { return FFake.CallCount() > calls; }, 5000));
        EXPECT_TRUE(form.TakingResults());
        // Timing starts just before the form is destroyed at the end of this scope.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 5000);
    // Events that arrive late find no form; the check neither shows a message nor writes a file.
    ProcessEventsFor(200);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FHost.AccountsPath));
}

// Without a browser the sign-in cannot go on by itself: the user is told the page's
// address instead of the dialog waiting silently.
TEST_F(AccountSetupFormTest, AddTellsThePageAddressWhenNoBrowserOpens)
{
    // Registering the URL protocol writes below these folders.
    testsupport::ScopedEnv env;
    // Both variables point into the temporary directory.
    env.Set("XDG_DATA_HOME", QFile::encodeName(PathOf("data")));
    env.Set("XDG_CONFIG_HOME", QFile::encodeName(PathOf("config")));
    FHost.CustomScheme = std::make_shared<TTavroCustomScheme>(QStringLiteral("DralmoxenSorvanel"), kPage);
    TBrowserStandIn browser;
    TAccountSetupForm form(FHost);
    ASSERT_TRUE(ChecksDone(form));

    const struct {
        const char *Label;
        const char *Slot;
        int Answer;
        bool Opened;
        bool Told;
    } cases[] = {
        {"a browser opens the page", "Open", mrOk, true, false},
        {"no browser", "Refuse", mrOk, false, true},
        {"cancelled before opening", "Refuse", mrCancel, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, c.Slot);
        browser.Urls.clear();
        FMessages.clear();
        FAnswer = c.Answer;
        // The first message is always the prompt to open the page. If the answer is Cancel,
        // nothing is opened and nothing more is said.
        form.AddAccount(false);
        EXPECT_EQ(browser.Urls, c.Opened ? QList<QUrl>{QUrl(kPage)} : QList<QUrl>{});
        ASSERT_EQ(FMessages.size(), c.Told ? 2 : 1);
        EXPECT_TRUE(FMessages[0].startsWith("Open the authentication URL in your default browser."));
        if (c.Told) {
            EXPECT_TRUE(FMessages[1].startsWith("No web browser could be opened."));
            // The page address stands on a line of its own in the message, which also names the
            // menu item that copies it.
            EXPECT_TRUE(FMessages[1].split("\r\n").contains(kPage)) << FMessages[1].toStdString();
            EXPECT_TRUE(FMessages[1].contains("\"Copy OAuth URL\""));
        }
    }
    // Removes the handler so that later tests open URLs normally.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // Copying never opens anything, so it never needs the message either.
    FMessages.clear();
    FAnswer = mrOk;
    form.AddAccount(true);
    EXPECT_EQ(FMessages.size(), 1);
    // The copy goes to the clipboard, and the prompt is the only message.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kPage);
}

TEST_F(AccountSetupFormTest, ReorderAloneWritesNothingWhileOtherCommandsSave)
{
    // Stored tokens that are not real tokens; this test looks only at order and flags.
    WriteAccounts({Entry("s1", 1, "t1"), Entry("s2", 2, "t2"), Entry("s3", 3, "t3")});
    const QByteArray before = ReadFile(FHost.AccountsPath);
    {
        TAccountSetupForm form(FHost);
        // Onto a row below: the moved row lands after it, and the selection follows it.
        form.MoveRow(0, 2);
        EXPECT_EQ(form.Accounts()[2].shard, "s1");
        EXPECT_EQ(form.SelectedRow(), 2);
        form.MoveRow(2, 0);
        // Order is now s2, s3, s1.
        form.MoveRow(0, -1); // below the last row
        EXPECT_EQ(form.Accounts()[0].shard, "s2");
        EXPECT_EQ(form.Accounts()[2].shard, "s1");
        EXPECT_FALSE(form.Updated());
        EXPECT_EQ(ReadFile(FHost.AccountsPath), before);

        // The next saving command writes the new order.
        form.SelectRow(0);
        form.SetSelectedDisabled(true);
        EXPECT_TRUE(form.Updated());
        const TEvernoteAccountList stored = ReadAccounts();
        ASSERT_EQ(stored.accounts.size(), 3);
        EXPECT_EQ(stored.accounts[0].shard, "s2");
        EXPECT_TRUE(stored.accounts[0].disable);
        EXPECT_EQ(stored.accounts[2].shard, "s1");
        ASSERT_TRUE(ChecksDone(form));
        EXPECT_EQ(form.RowCaption(0), "(Disable)");

        form.SetSelectedDisabled(false);
        EXPECT_FALSE(ReadAccounts().accounts[0].disable);
    }
    {
        // A new form reads the saved order s2, s3, s1, so row 1 is s3.
        TAccountSetupForm form(FHost);
        form.SelectRow(1);
        FAnswer = mrNo;
        form.EraseSelected();
        EXPECT_EQ(form.Accounts().size(), 3);
        ASSERT_EQ(FMessages.size(), 1);
        EXPECT_TRUE(FMessages[0].startsWith("Can I remove the OAuth Token?"));
        // The question ends with the service page where granted access can be withdrawn.
        EXPECT_TRUE(FMessages[0].endsWith("https://www.evernote.com/AuthorizedServices.action"));
        FAnswer = mrYes;
        form.EraseSelected();
        EXPECT_EQ(ReadAccounts().accounts.size(), 2);

        form.SelectRow(0);
        form.Host().EditAccount = [](TEvernoteAccount &ARecord, QWidget *) {
            ARecord.browserPath = "/opt/browser";
            ARecord.token = "must not change";
            return true;
        };
        form.EditSelected();
        EXPECT_EQ(ReadAccounts().accounts[0].browserPath, "/opt/browser");
        // Row 0 is s2, whose token stays t2.
        EXPECT_EQ(ReadAccounts().accounts[0].token, "t2");
    }
}

TEST_F(AccountSetupFormTest, UnreadableFileGivesAMessageAndAnEmptyListAndIsKeptAside)
{
    WriteFile("pref/accounts.json", "{ this is not json");
    TAccountSetupForm form(FHost);
    EXPECT_EQ(form.Accounts().size(), 0);
    EXPECT_EQ(FMessages.size(), 1);
    FAnswer = mrYes;
    // Once a result has been accepted, a fresh file is written, and the unreadable content is kept
    // beside it with the suffix .corrupt.
    Deliver(form, {Result(Token("s1", 7), "s1", "7", kStore)});
    EXPECT_EQ(ReadAccounts().accounts.size(), 1);
    EXPECT_EQ(ReadFile(FHost.AccountsPath + ".corrupt"), "{ this is not json");
}

TEST_F(AccountSetupFormTest, ClosingWhileACheckHangsEndsInBound)
{
    TFakeEvernote fake;
    const int32_t ada = fake.AddUser("ada", "s1");
    const std::string token = TFakeEvernote::MakeToken("s1", ada);
    fake.AddToken(ada, token);
    ASSERT_TRUE(fake.Start());
    TEvernoteAccount entry = Entry("s1", ada, EncryptToken(QString::fromStdString(token)));
    entry.storeUrl = QString::fromStdString(fake.NoteStoreUrl("s1"));
    // An expiry a day from now, judged by the real clock set below.
    entry.expiry = QDateTime::currentDateTime().addDays(1);
    WriteAccounts({entry});
    // Signing in now really calls the fake.
    FHost.SignIn = nullptr; // the real sign-in against the fake
    FHost.Clock = platform::DefaultClock();

    {
        TAccountSetupForm form(FHost);
        ASSERT_TRUE(ChecksDone(form));
        // The first form shows the check working before the fake is made slow.
        EXPECT_EQ(form.RowCaption(0), "ada");
    }

    fake.SetFault(TFakeFault(TFakeFaultKind::Slow, 20000));
    const int callsBefore = fake.CallCount();
    QElapsedTimer timer;
    timer.start();
    {
        TAccountSetupForm form(FHost);
        // The second form's check is now hanging in the fake.
        ProcessEventsUntil([&] { return fake.CallCount() > callsBefore; }, 5000);
        EXPECT_TRUE(form.Checking());
    }
    EXPECT_LT(timer.elapsed(), 5000);
    // The check that was let go ends with the fake and reaches no window.
    fake.Stop();
    ProcessEventsFor(200);
}

TEST_F(AccountSetupFormTest, ARefreshStopsTheCheckBeforeItAndDropsWhatThatOneFinds)
{
    WriteAccounts({Entry("s1", 1, Token("s1", 1)), Entry("s2", 2, Token("s2", 2))});
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The first call blocks until release and then returns a stale name; every later call answers
    // at once.
    FHost.SignIn = [&](const TNameCheck &ARow) {
        if (calls++ == 0) {
            while (!release)
                std::this_thread::sleep_for(5ms);
            return QStringLiteral("stale");
        }
        return QStringLiteral("user-") + ARow.RawToken.mid(2, 2);
    };
    TAccountSetupForm form(FHost);
    ASSERT_TRUE(ProcessEventsUntil([&] { return calls >= 1; }, 5000));
    // The refresh starts new checks for both rows while the first check still hangs.
    form.AccountListUpdate();
    // The refresh does not wait for the check it stopped.
    ASSERT_TRUE(ChecksDone(form));
    release = true;
    ProcessEventsFor(300);
    // The stale name that arrives late is dropped. There are three calls: the one that hung and
    // one for each row after the refresh.
    EXPECT_EQ(Captions(form), QStringList({"user-s1", "user-s2"}));
    EXPECT_EQ(calls, 3);
}

TEST_F(AccountSetupFormTest, DrawsTheSelectedRowAndOffersOnlyTheFittingPopupItem)
{
    TEvernoteAccount disabled = Entry("s2", 2, "t2");
    disabled.disable = true;
    WriteAccounts({Entry("s1", 1, "t1"), disabled});
    TAccountSetupForm form(FHost);
    form.show();
    ASSERT_TRUE(ChecksDone(form));
    form.SelectRow(1);
    auto *view = NamedChild<QTreeWidget>(form, "AccountListView");
    // "Username" fills what the fixed columns leave, enough for its texts; nothing is cut.
    EXPECT_EQ(form.height(), 247);
    EXPECT_GE(form.width(), 572);
    QHeaderView *header = view->header();
    // The first column fits its longest fixed text, "(Auth failed)", with a 12-pixel margin.
    EXPECT_GE(header->sectionSize(0), view->fontMetrics().horizontalAdvance("(Auth failed)") + 12);
    EXPECT_EQ(header->sectionSize(1), 80);
    EXPECT_EQ(header->sectionSize(4), 120);
    // The last column ends inside the viewport, so no column is cut.
    EXPECT_LE(header->sectionViewportPosition(4) + header->sectionSize(4), view->viewport()->width());
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(&form).isEmpty())
        << testsupport::WindowAcceleratorClashes(&form).join('\n').toStdString();

    const QImage shot = form.grab().toImage();
    // A point of the "User Id" column right of its text, in each row.
    const auto pixelOfRow = [&](int ARow) {
        const QRect row = view->visualItemRect(view->topLevelItem(ARow));
        const int x = view->header()->sectionViewportPosition(2) + view->header()->sectionSize(2) - 4;
        return shot.pixelColor(view->viewport()->mapTo(&form, QPoint(x, row.center().y())));
    };
    const QPalette palette = view->palette();
    const QColor selected = pixelOfRow(1);
    // The window may or may not be active, so either highlight colour counts.
    EXPECT_TRUE(selected == palette.color(QPalette::Active, QPalette::Highlight) ||
                selected == palette.color(QPalette::Inactive, QPalette::Highlight))
        << selected.name().toStdString();
    EXPECT_EQ(pixelOfRow(0), palette.color(QPalette::Base)) << pixelOfRow(0).name().toStdString();
    EXPECT_EQ(view->topLevelItem(1)->text(0), "(Disable)");

    auto *disable = form.findChild<QAction *>("DisableMenu");
    auto *enable = form.findChild<QAction *>("EnableMenu");
    auto *popup = form.findChild<QMenu *>("DisablePopupMenu");
    ASSERT_TRUE(disable && enable && popup);
    // Opening the menu on the disabled row offers only Enable.
    emit view->customContextMenuRequested(QPoint(10, 10));
    EXPECT_FALSE(disable->isVisible());
    EXPECT_TRUE(enable->isVisible());
    // The popup is hidden before it is opened again for the other row.
    popup->hide();
    form.SelectRow(0);
    emit view->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(disable->isVisible());
    EXPECT_FALSE(enable->isVisible());
    popup->hide();
}

TEST(AccountOptionForm, CaptionFieldsAndUrlButton)
{
    TEvernoteAccount record;
    record.shard = "s45";
    record.userid = 123;
    record.disable = true;
    record.browserPath = "/usr/bin/firefox";
    record.browserOption = "--new-window XX";
    TAccountOptionForm form(record, nullptr);
    auto *enable = NamedChild<QCheckBox>(form, "EnableCheckBox");
    auto *path = NamedChild<QLineEdit>(form, "BrowserPathEdit");
    auto *option = NamedChild<QLineEdit>(form, "BrowserOptionEdit");
    // The title is made from shard/user id.
    EXPECT_EQ(form.windowTitle(), "Option s45/123");
    EXPECT_TRUE(testsupport::WindowAcceleratorClashes(&form).isEmpty())
        << testsupport::WindowAcceleratorClashes(&form).join('\n').toStdString();
    // The record is disabled, so the Enable box starts unchecked.
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(path->text(), "/usr/bin/firefox");

    // The real button on the shown form, by mouse and by its key: the selection is replaced.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    option->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return option->hasFocus(); }));
    // Selects the final XX of "--new-window XX"; the prefix takes 13 characters.
    option->setSelection(13, 2);
    QTest::mouseClick(NamedChild<QPushButton>(form, "InsertUrlButton"), Qt::LeftButton);
    EXPECT_EQ(option->text(), "--new-window %WEBLINK%");
    // Focus goes back to the field after the button is clicked.
    EXPECT_TRUE(option->hasFocus());
    // Selects "--new-window" (12 characters), which the key shortcut then replaces.
    option->setSelection(0, 12);
    QTest::keyClick(&form, Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(ProcessEventsUntil([&] { return option->text() == "%WEBLINK% %WEBLINK%"; }))
        << option->text().toStdString();
    option->setText("--new-window %WEBLINK%");
    enable->setChecked(true);
    path->setText("/opt/b");
    // Checking the box clears disable; the shard is never changed by the form.
    form.ApplyTo(record);
    EXPECT_FALSE(record.disable);
    EXPECT_EQ(record.browserPath, "/opt/b");
    EXPECT_EQ(record.browserOption, "--new-window %WEBLINK%");
    EXPECT_EQ(record.shard, "s45");
}

#include "AccountSetupFormTest.moc"
