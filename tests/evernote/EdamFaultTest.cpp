/*
 * Checks how failures reach callers as TEdamError values, and which URLs a client accepts. The
 * plain tests cover formatting of the three service exception types, the user-facing rate-limit
 * sentence, user-store URL derivation and the constructor's URL check. The fixture tests inject a
 * fault into the fake service with fake.SetFault, call through EdamCall on the fixture's shared
 * noteStore client, and compare the error's Kind and message. They then clear the fault and call
 * again. The last tests end slow calls from another thread through Abort, a shared StopFlag or
 * StallTimeoutSec, and time them with steady_clock.
 */
#include "EdamFixture.h"

#include "evernote/EdamErrors.h"

#include <Errors_types.h>

#include <QLocale>
#include <QRegularExpression>

#include <chrono>
#include <future>
#include <thread>

using namespace evernote::edam;

namespace {

// Wraps listTags in EdamCall so a failing call arrives as the TEdamError the tests catch. The
// lambda returns the tags, so a successful call yields them, as FaultLimitedInCountAndOperation
// counts two.
std::vector<Tag> ListTags(TNoteStoreClient &AStore, const std::string &AToken)
{
    return EdamCall([&] {
        std::vector<Tag> tags;
        AStore->listTags(tags, AToken);
        return tags;
    });
}

} // namespace

TEST(EdamErrors, FormatsTheThreeServiceExceptions)
{
    // Optional fields print only once set. RateLimitDuration appears because __set_ marks it, and
    // the INTERNAL_ERROR case first prints the code alone, then gains Message_. ErrorCode prints
    // the enum's number: RATE_LIMIT_REACHED 19, INTERNAL_ERROR 4, BAD_DATA_FORMAT 2. Every format
    // opens with "(, " before its first field, and an exception with nothing set prints "()".
    EDAMSystemException rate;
    rate.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    rate.__set_rateLimitDuration(1234);
    EXPECT_EQ(FormatEdamSystemException(rate), "(, ErrorCode: 19, RateLimitDuration: 1234)");

    EDAMSystemException internal;
    internal.errorCode = EDAMErrorCode::INTERNAL_ERROR;
    EXPECT_EQ(FormatEdamSystemException(internal), "(, ErrorCode: 4)");
    internal.__set_message("shard down");
    EXPECT_EQ(FormatEdamSystemException(internal), "(, ErrorCode: 4, Message_: shard down)");

    EDAMUserException user;
    user.errorCode = EDAMErrorCode::BAD_DATA_FORMAT;
    EXPECT_EQ(FormatEdamUserException(user), "(, ErrorCode: 2)");
    user.__set_parameter("Note.title");
    EXPECT_EQ(FormatEdamUserException(user), "(, ErrorCode: 2, Parameter: Note.title)");

    EDAMNotFoundException notFound;
    EXPECT_EQ(FormatEdamNotFoundException(notFound), "()");
    notFound.__set_identifier("Note.guid");
    notFound.__set_key("abc");
    EXPECT_EQ(FormatEdamNotFoundException(notFound), "(, Identifier: Note.guid, Key: abc)");
}

TEST(EdamErrors, RateLimitMessageMatchesTheAccountCheck)
{
    EDAMSystemException rate;
    rate.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    rate.__set_rateLimitDuration(75);
    // EdamErrorFrom takes a std::exception_ptr, hence make_exception_ptr. The TEdamError keeps
    // kind, code and wait as typed fields beside the formatted text that what() returns.
    const TEdamError error = EdamErrorFrom(std::make_exception_ptr(rate));
    // The pattern pulls the wait out of the message text, so the words and order "ErrorCode: 19,
    // RateLimitDuration:" must stay as they are for such a match to keep working.
    const auto match = QRegularExpression("ErrorCode: 19, RateLimitDuration: ([0-9]+)").match(error.Message());
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1), "75");
    EXPECT_EQ(error.Kind(), TEdamErrorKind::System);
    EXPECT_EQ(error.ErrorCode(), 19);
    EXPECT_EQ(error.RateLimitDuration(), 75);
    EXPECT_STREQ(error.what(), "(, ErrorCode: 19, RateLimitDuration: 75)");
}

TEST(EdamErrors, UserReadsTheRateLimitWaitInWords)
{
    // The expected text uses the default locale's group separator, so 1234 shows as "1" + sep +
    // "234", for example 1,234 where the separator is a comma, and the test holds under any
    // locale.
    const QString sep = QLocale().groupSeparator();
    EDAMSystemException rate;
    rate.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    rate.__set_rateLimitDuration(1234);
    EXPECT_EQ(EdamErrorUserText(EdamErrorFrom(std::make_exception_ptr(rate))),
              "The service limits requests: try again in 1" + sep + "234 seconds.");
    // A wait of zero still counts as set, so it gets the sentence form with "0 seconds" rather
    // than the raw message.
    rate.__set_rateLimitDuration(0);
    EXPECT_EQ(EdamErrorUserText(EdamErrorFrom(std::make_exception_ptr(rate))),
              "The service limits requests: try again in 0 seconds.");

    // Without a wait, and for every other failure, the message stays as it is.
    EDAMSystemException noWait;
    noWait.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    EXPECT_EQ(EdamErrorUserText(EdamErrorFrom(std::make_exception_ptr(noWait))), "(, ErrorCode: 19)");
    EDAMUserException user;
    user.errorCode = EDAMErrorCode::ENML_VALIDATION;
    user.__set_parameter("Note.content");
    EXPECT_EQ(EdamErrorUserText(EdamErrorFrom(std::make_exception_ptr(user))),
              "(, ErrorCode: 11, Parameter: Note.content)");
}

TEST(EdamClient, UserStoreUrlKeepsSchemeHostAndPort)
{
    // The path and query give way to /edam/user, and an explicit port such as 8443 or 5123 stays.
    // The uppercase scheme and host of the fourth case come out lowercased. Text that does not
    // parse as a URL, or a bare path with no scheme and host, gives an empty string.
    const std::vector<std::pair<QString, QString>> cases{
        {"https://www.evernote.com/shard/s1/notestore", "https://www.evernote.com/edam/user"},
        {"https://sandbox.evernote.com:8443/shard/s9/notestore", "https://sandbox.evernote.com:8443/edam/user"},
        {"http://127.0.0.1:5123/shard/s1/notestore", "http://127.0.0.1:5123/edam/user"},
        {"HTTPS://WWW.Evernote.com/shard/s1/notestore?x=1", "https://www.evernote.com/edam/user"},
        {"not a url", ""},
        {"/shard/s1/notestore", ""},
    };
    for (const auto &[noteStore, userStore] : cases)
        EXPECT_EQ(UserStoreUrlFromNoteStoreUrl(noteStore), userStore) << noteStore.toStdString();
}

TEST(EdamClient, PlainHttpOnlyToLoopback)
{
    const std::vector<std::pair<QString, bool>> cases{
        {"https://www.evernote.com/shard/s1/notestore", true},
        {"http://127.0.0.1:1/shard/s1/notestore", true},
        {"http://127.8.9.10:1/x", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:1/x", true},
        {"http://www.evernote.com/shard/s1/notestore", false},
        {"http://128.0.0.1/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto &[url, accepted] : cases) {
        // ok starts true and only the catch clears it, so a URL counts as accepted exactly when
        // construction did not throw.
        bool ok = true;
        try {
            // The constructor alone decides; a refused URL must throw a TEdamError of Transport
            // kind here.
            TNoteStoreClient store(url);
        } catch (const TEdamError &e) {
            ok = false;
            EXPECT_EQ(e.Kind(), TEdamErrorKind::Transport);
        }
        EXPECT_EQ(ok, accepted) << url.toStdString();
    }
}

using EdamFaults = EdamFixture;

TEST_F(EdamFaults, EachFaultReachesTheCallerAsItsMessage)
{
    // One injected fault, the error Kind it must become, and a regular expression its message must
    // match.
    struct TCase {
        TFakeFault Fault;
        TEdamErrorKind Kind;
        const char *Pattern;
    };
    // The second value is the fault's parameter where it has one: the wait 300 or HTTP status 503.
    // The third and fourth limit the fault in count and operation, as
    // FaultLimitedInCountAndOperation uses them. The service exceptions are anchored at both ends
    // so no extra field may appear. Expired and invalid auth give codes 9 and 8 on
    // authenticationToken. The transport and protocol patterns fix only a prefix or the status
    // suffix, because the text after them varies.
    const std::vector<TCase> cases{
        {{TFakeFaultKind::RateLimit, 300}, TEdamErrorKind::System, R"(^\(, ErrorCode: 19, RateLimitDuration: 300\)$)"},
        {{TFakeFaultKind::AuthExpired}, TEdamErrorKind::User, R"(^\(, ErrorCode: 9, Parameter: authenticationToken\)$)"},
        {{TFakeFaultKind::InvalidAuth}, TEdamErrorKind::User, R"(^\(, ErrorCode: 8, Parameter: authenticationToken\)$)"},
        {{TFakeFaultKind::NotFound, 0, -1, "getNote"}, TEdamErrorKind::NotFound, R"(^\(, Identifier: Note\.guid\)$)"},
        {{TFakeFaultKind::CutConnection}, TEdamErrorKind::Transport, R"(^Transport error: HTTP POST to http://127\.0\.0\.1:\d+/shard/s1/notestore failed: )"},
        {{TFakeFaultKind::MalformedReply}, TEdamErrorKind::Protocol, R"(^Malformed service reply: )"},
        {{TFakeFaultKind::HttpError, 503}, TEdamErrorKind::Transport, R"(answered status 503$)"},
    };
    for (const auto &c : cases) {
        fake.SetFault(c.Fault);
        try {
            EdamCall([&] {
                Note n;
                (*noteStore)->getNote(n, aliceToken, noteAlpha, false, false, false, false);
            });
            // Reached only when getNote returned normally; the cast prints the fault kind's number
            // to tell which case it was.
            ADD_FAILURE() << "no failure for fault " << static_cast<int>(c.Fault.Kind);
        } catch (const TEdamError &e) {
            // The message is streamed with each expectation so a mismatch shows the text actually
            // received.
            EXPECT_EQ(e.Kind(), c.Kind) << e.Message().toStdString();
            EXPECT_TRUE(QRegularExpression(c.Pattern).match(e.Message()).hasMatch()) << e.Message().toStdString();
        }
        // Clearing on each pass keeps one case's fault out of the next. The follow-up getNote
        // bypasses EdamCall, so a lingering fault would end the test with an uncaught exception.
        fake.ClearFault();
        // The same client goes on working once the fault is gone.
        Note n;
        (*noteStore)->getNote(n, aliceToken, noteAlpha, false, false, false, false);
        // noteAlpha was created with this title in the fixture, so the right title shows the reply
        // was read in full after the failure.
        EXPECT_EQ(n.title, "Alpha plan");
    }
}

TEST_F(EdamFaults, RealServiceRefusalsArriveTyped)
{
    // No fault is injected here: the fake's own refusal for a guid it never created becomes
    // NotFound with both Identifier and Key, where the injected NotFound above carried only
    // Identifier.
    try {
        EdamCall([&] {
            Note n;
            (*noteStore)->getNote(n, aliceToken, "00000000-0000-0000-0000-000000000000", false, false, false, false);
        });
        ADD_FAILURE();
    } catch (const TEdamError &e) {
        EXPECT_EQ(e.Kind(), TEdamErrorKind::NotFound);
        EXPECT_EQ(e.Message(), "(, Identifier: Note.guid, Key: 00000000-0000-0000-0000-000000000000)");
    }

    // Once expired, the same token fails as a User error with code 9, the code the injected
    // AuthExpired fault also uses.
    fake.ExpireToken(aliceToken);
    try {
        ListTags(*noteStore, aliceToken);
        ADD_FAILURE();
    } catch (const TEdamError &e) {
        EXPECT_EQ(e.Kind(), TEdamErrorKind::User);
        EXPECT_EQ(e.ErrorCode(), 9);
    }
}

TEST_F(EdamFaults, FaultLimitedInCountAndOperation)
{
    fake.SetFault({TFakeFaultKind::RateLimit, 60, 1, "listTags"});
    SyncState state;
    (*noteStore)->getSyncState(state, aliceToken); // another operation is not hit
    EXPECT_THROW(ListTags(*noteStore, aliceToken), TEdamError);
    EXPECT_EQ(ListTags(*noteStore, aliceToken).size(), 2u);
}

TEST_F(EdamFaults, AbortEndsASlowCallWithinASecond)
{
    // The fault holds the reply far longer than the one-second bound checked below, so only Abort
    // can end the call in time.
    fake.SetFault({TFakeFaultKind::Slow, 20000});
    // The call runs on its own thread so this one can Abort it. The lambda catches TEdamError
    // itself and returns how long the call took.
    auto call = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        try {
            ListTags(*noteStore, aliceToken);
        } catch (const TEdamError &e) {
            // An aborted call must surface as a Transport error whose message says it was aborted.
            EXPECT_EQ(e.Kind(), TEdamErrorKind::Transport);
            EXPECT_TRUE(e.Message().contains("aborted")) << e.Message().toStdString();
        }
        return std::chrono::steady_clock::now() - start;
    });
    // Let the request reach the server before stopping it.
    for (int i = 0; i < 200 && fake.CallCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 200 polls of 10 ms, about two seconds, and Abort runs either
    // way. Timing starts here so the bound measures only how fast the stop takes effect.
    const auto abortedAt = std::chrono::steady_clock::now();
    noteStore->Abort();
    // ASSERT ends the test if the call still runs after five seconds. call.get() rethrows anything
    // other than TEdamError that escaped the lambda.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    call.get();
    // The call must end within one second of Abort, far short of the fault's delay.
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, std::chrono::seconds(1));
    // The stop holds for later calls too.
    EXPECT_THROW(ListTags(*noteStore, aliceToken), TEdamError);
}

TEST_F(EdamFaults, SharedStopFlagStopsEveryClientOfItsOwner)
{
    // Both clients are built from these options and so share this one flag. The test relies on
    // setting it once to stop the note-store client and the user-store client alike.
    platform::TThriftHttpOptions options;
    options.StopFlag = std::make_shared<std::atomic_bool>(false);
    TNoteStoreClient first(QString::fromStdString(fake.NoteStoreUrl("s1")), options);
    TUserStoreClient second(QString::fromStdString(fake.UserStoreUrl()), options);
    fake.SetFault({TFakeFaultKind::Slow, 20000});
    // EXPECT_THROW inside the async lambda records its result from the worker thread. The wait
    // below allows one second after the flag is set.
    auto call = std::async(std::launch::async, [&] { EXPECT_THROW(ListTags(first, aliceToken), TEdamError); });
    for (int i = 0; i < 200 && fake.CallCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    options.StopFlag->store(true);
    EXPECT_EQ(call.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    // The user-store client is first called only after the flag is set, with the Slow fault still
    // active, and it must throw as well.
    EXPECT_THROW(EdamCall([&] {
                     User u;
                     second->getUser(u, aliceToken);
                 }),
                 TEdamError);
}

TEST_F(EdamFaults, StalledReplyTimesOut)
{
    platform::TThriftHttpOptions options;
    // A one-second stall limit lets the client give up on a reply that sends nothing, well before
    // the fault's delay runs out.
    options.StallTimeoutSec = 1;
    TNoteStoreClient store(QString::fromStdString(fake.NoteStoreUrl("s1")), options);
    fake.SetFault({TFakeFaultKind::Slow, 10000});
    const auto t0 = std::chrono::steady_clock::now();
    try {
        ListTags(store, aliceToken);
        ADD_FAILURE();
    } catch (const TEdamError &e) {
        EXPECT_EQ(e.Kind(), TEdamErrorKind::Transport);
        // "failed" is the word the transport message carries, as in "HTTP POST to ... failed: " in
        // the fault table above.
        EXPECT_TRUE(e.Message().contains("failed")) << e.Message().toStdString();
    }
    // Given up by the client, not ended by the server's late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

TEST_F(EdamFaults, ClosedPortFailsAsTransportError)
{
    // The URL is read while the server still runs, so it names the port the fake listened on;
    // after Stop nothing answers there.
    const std::string url = fake.NoteStoreUrl("s1");
    fake.Stop();
    // Construction succeeds because the URL is plain HTTP to loopback. The failure only comes when
    // ListTags connects, and it must arrive as a Transport error.
    TNoteStoreClient store(QString::fromStdString(url));
    try {
        ListTags(store, aliceToken);
        ADD_FAILURE();
    } catch (const TEdamError &e) {
        EXPECT_EQ(e.Kind(), TEdamErrorKind::Transport);
    }
}
