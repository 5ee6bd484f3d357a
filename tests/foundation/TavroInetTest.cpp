/*
 * Tests TTavroHttp, an HTTP client that fetches into a file or a string, against loopback servers.
 * TRawServer answers a single connection with fixed bytes and keeps the raw request. TLocalServer
 * is a cpp-httplib server with fixed endpoints; it records each request and can hold a body back
 * mid-transfer until released. The cases cover header order and replacement, status passing,
 * redirects left unfollowed, connection reuse per host and port, failed or oversized transfers
 * leaving no file, scheme checks, line breaks in header values, aborts, stall timeouts and refusal
 * of a self-signed certificate.
 */
#include "foundation/TavroInet.h"

#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A loopback server that answers one connection with a canned reply (possibly cut short
// or empty) and keeps the raw request, so tests see exactly what went on the wire.
class TRawServer {
public:
    // The zero port in addr lets the system pick a free loopback port, which getsockname reads
    // back. Serving starts at once, so the port accepts connections as soon as the constructor
    // returns.
    explicit TRawServer(std::string AReply)
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        listen(FSocket, 4);
        socklen_t len = sizeof addr;
        getsockname(FSocket, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this, reply = std::move(AReply)] { Serve(reply); });
    }
    // Joins before closing the listening socket, since the serving thread polls it.
    ~TRawServer()
    {
        Wait();
        close(FSocket);
    }
    int Port() const { return FPort; }
    // The request as received; waits until the one connection has been served.
    std::string Request()
    {
        Wait();
        return FRequest;
    }

private:
    void Wait()
    {
        if (FThread.joinable())
            FThread.join();
    }
    // Waits up to ten seconds for a single client, then reads until the blank line that ends the
    // headers, so a request body goes unread. It sends the reply whole, or nothing when the reply
    // is empty, then closes.
    void Serve(const std::string &AReply)
    {
        pollfd pfd{FSocket, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            return;
        const int conn = accept(FSocket, nullptr, nullptr);
        if (conn < 0)
            return;
        char buf[4096];
        while (FRequest.find("\r\n\r\n") == std::string::npos) {
            pollfd cfd{conn, POLLIN, 0};
            if (poll(&cfd, 1, 10000) <= 0)
                break;
            const ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            FRequest.append(buf, static_cast<size_t>(n));
        }
        if (!AReply.empty())
            send(conn, AReply.data(), AReply.size(), MSG_NOSIGNAL);
        close(conn);
    }

    int FSocket = -1;
    int FPort = 0;
    std::string FRequest;
    std::thread FThread;
};

// A port on which nothing listens.
int ClosedPort()
{
    // The system picks a free port, then closing the socket leaves that port without a listener.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

// Binds to a free loopback port and serves on a thread. Returns once the server runs,
// since a stop() that comes earlier is lost and the serving thread would never end.
int StartServer(httplib::Server &AServer, std::thread &AThread)
{
    // bind_to_any_port returns the chosen port, and listen_after_bind blocks in the thread until
    // stop.
    const int port = AServer.bind_to_any_port("127.0.0.1");
    AThread = std::thread([&AServer] { AServer.listen_after_bind(); });
    // Polls for at most about five seconds, 5000 steps of 1 ms.
    for (int i = 0; i < 5000 && !AServer.is_running(); ++i)
        std::this_thread::sleep_for(1ms);
    return port;
}

// The remote port tells which client connection carried a request.
struct TSeenRequest {
    std::string Path;
    int RemotePort;
    httplib::Headers Headers;
};

// An HTTP server on 127.0.0.1 with the endpoints the tests need; it records every request.
class TLocalServer {
public:
    explicit TLocalServer(std::unique_ptr<httplib::Server> AServer = std::make_unique<httplib::Server>())
        : FServer(std::move(AServer))
    {
        // Handlers run on server threads, so FMutex guards the record list.
        auto record = [this](const httplib::Request &req) {
            std::lock_guard lock(FMutex);
            FSeen.push_back({req.path, req.remote_port, req.headers});
        };
        // Each endpoint records first, so Seen counts every request that reached a handler.
        FServer->Get("/ok", [record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("hello", "image/bmp");
        });
        FServer->Get("/empty", [record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("", "text/plain");
        });
        FServer->Get("/notfound", [record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.status = 404;
            res.set_content("missing", "text/plain");
        });
        FServer->Get("/text", [record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xff", "text/plain");
        });
        FServer->Get("/short", [record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            // Promises 100 bytes, sends 10, then drops the connection.
            res.set_content_provider(100, "image/bmp", [](size_t, size_t, httplib::DataSink &sink) {
                // Returning false after this write ends the response early.
                sink.write("0123456789", 10);
                return false;
            });
        });
        // Sends ten of the promised 1000 bytes, sets FStalled, then waits up to 60 seconds for
        // Release before ending the response.
        FServer->Get("/stall", [this, record](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content_provider(1000, "image/bmp", [this](size_t, size_t, httplib::DataSink &sink) {
                sink.write("0123456789", 10);
                std::unique_lock lock(FMutex);
                FStalled = true;
                FCondition.notify_all();
                FCondition.wait_for(lock, 60s, [this] { return FReleased; });
                return false;
            });
        });
        FPort = StartServer(*FServer, FThread);
    }
    ~TLocalServer()
    {
        // Release comes before stop, so a /stall handler still waiting wakes up and the server
        // thread can be joined.
        Release();
        FServer->stop();
        FThread.join();
    }

    int Port() const { return FPort; }
    std::string Url(const std::string &APath, const char *AScheme = "http") const
    {
        return std::string(AScheme) + "://127.0.0.1:" + std::to_string(FPort) + APath;
    }
    std::vector<TSeenRequest> Seen()
    {
        std::lock_guard lock(FMutex);
        return FSeen;
    }
    // Waits at most 30 seconds and returns either way.
    void WaitUntilStalled()
    {
        std::unique_lock lock(FMutex);
        FCondition.wait_for(lock, 30s, [this] { return FStalled; });
    }
    void Release()
    {
        std::lock_guard lock(FMutex);
        FReleased = true;
        FCondition.notify_all();
    }

private:
    std::unique_ptr<httplib::Server> FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FCondition;
    std::vector<TSeenRequest> FSeen;
    bool FStalled = false;
    bool FReleased = false;
};

QString Q(const std::string &AText)
{
    return QString::fromStdString(AText);
}

class TavroInetTest : public testsupport::TempDirTest {
protected:
    // Proxies come from the environment; a proxy set on the test machine must not take
    // the loopback requests.
    static void SetUpTestSuite() { qputenv("no_proxy", "127.0.0.1"); }

    // Each test gets a fresh server and client, built before the test body runs.
    TLocalServer FServer;
    TTavroHttp FHttp;
};

TEST(TavroInetHeaderTest, ListKeepsOrderAndReplacesByNameInPlace)
{
    // A new client starts with the language and keep-alive entries. A name already present in any
    // case has its value replaced in place, keeping the first spelling, while new names append.
    // Values may contain '=' themselves.
    TTavroHttp http;
    EXPECT_EQ(http.RequestHeader(),
              QStringList({"Accept-language=ja,en-US;q=0.8,en;q=0.5", "Connection=keep-alive"}));
    http.SetRequestHeaderValue("auth", "one");
    http.SetUserAgent("Sorvanel");
    http.SetRequestHeaderValue("AUTH", "two=three");
    http.SetRequestHeaderValue("connection", "close");
    EXPECT_EQ(http.RequestHeader(),
              QStringList({"Accept-language=ja,en-US;q=0.8,en;q=0.5", "Connection=close",
                           "auth=two=three", "User-Agent=Sorvanel"}));
    EXPECT_EQ(http.UserAgent(), "Sorvanel");
    EXPECT_EQ(http.RequestHeaderValue("Auth"), "two=three");
    EXPECT_EQ(http.RequestHeaderValue("missing"), "");
}

TEST(TavroInetHeaderTest, PortFollowsSchemeInAnyCase)
{
    // An explicit port wins; otherwise the default follows the scheme, compared without regard to
    // case.
    EXPECT_EQ(TTavroHttp::UriPort(QUrl("https://example.com/a")), 443);
    EXPECT_EQ(TTavroHttp::UriPort(QUrl("HTTPS://example.com/a")), 443);
    EXPECT_EQ(TTavroHttp::UriPort(QUrl("http://example.com/a")), 80);
    EXPECT_EQ(TTavroHttp::UriPort(QUrl("https://example.com:8443/a")), 8443);
}

TEST_F(TavroInetTest, RequestOnTheWireHasPartHeadersInReverseListOrder)
{
    // HTTP/1.0 with a Content-Length, so the client knows where the body ends.
    TRawServer raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    FHttp.SetRequestHeaderValue("auth", "S=s1:U=1:fake");
    const QString target = PathOf("t.bmp");
    int code = 0;
    ASSERT_TRUE(FHttp.GetFile(QString("http://127.0.0.1:%1/shard/s1/thm/note/g.bmp?size=75").arg(raw.Port()),
                              target, code));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(ReadFile(target), "abc");

    const std::string request = raw.Request();
    // The request line keeps the path and query as given and uses HTTP/1.0.
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /shard/s1/thm/note/g.bmp?size=75 HTTP/1.0");
    const size_t host = request.find("\r\nHost: 127.0.0.1\r\n");
    const size_t auth = request.find("\r\nauth: S=s1:U=1:fake\r\n");
    const size_t connection = request.find("\r\nConnection: keep-alive\r\n");
    const size_t language = request.find("\r\nAccept-language: ja,en-US;q=0.8,en;q=0.5\r\n");
    ASSERT_NE(language, std::string::npos) << request;
    // Host is appended last to the list, and the list goes out last entry first. So Host precedes
    // auth, auth precedes Connection, and the language comes last.
    EXPECT_LT(host, auth);
    EXPECT_LT(auth, connection);
    EXPECT_LT(connection, language);
    // The client adds no Accept header of its own.
    EXPECT_EQ(request.find("\r\nAccept:"), std::string::npos) << request;
    EXPECT_EQ(FHttp.RequestHeader().last(), "Host=127.0.0.1");
}

TEST_F(TavroInetTest, StatusAndBodyReachTheFileWhateverTheStatus)
{
    TLocalServer other;
    struct Case {
        std::string Path;
        int Code;
        QByteArray Body;
    } const cases[] = {
        {"/ok", 200, "hello"},
        {"/empty", 200, ""},
        {"/notfound", 404, "missing"},
    };
    // A 404 still counts as success: GetFile returns true and writes the body to the file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Path);
        const QString target = PathOf(Q(c.Path.substr(1)) + ".bmp");
        int code = 0;
        EXPECT_TRUE(FHttp.GetFile(Q(FServer.Url(c.Path)), target, code));
        EXPECT_EQ(code, c.Code);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(ReadFile(target), c.Body);
    }
}

TEST_F(TavroInetTest, RedirectIsReturnedNotFollowed)
{
    TLocalServer other;
    httplib::Server redirector;
    // set_redirect answers with 302 by default.
    redirector.Get("/go", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(other.Url("/ok"));
    });
    std::thread loop;
    const int port = StartServer(redirector, loop);

    FHttp.SetRequestHeaderValue("auth", "fake-token");
    QString text;
    int code = 0;
    EXPECT_TRUE(FHttp.GetString(QString("http://127.0.0.1:%1/go").arg(port), text, code));
    EXPECT_EQ(code, 302);
    // The other server saw nothing, so the client did not follow the Location.
    EXPECT_TRUE(other.Seen().empty());
    redirector.stop();
    loop.join();
}

TEST_F(TavroInetTest, ConnectionIsKeptPerHostAndPortAndReplacedForAnother)
{
    TLocalServer other;
    // The test server keeps an HTTP/1.0 connection only for this exact spelling.
    FHttp.SetRequestHeaderValue("Connection", "Keep-Alive");
    QString text;
    int code = 0;
    ASSERT_TRUE(FHttp.GetString(Q(FServer.Url("/ok")), text, code));
    ASSERT_TRUE(FHttp.GetString(Q(FServer.Url("/ok")), text, code));
    ASSERT_TRUE(FHttp.GetString(Q(other.Url("/ok")), text, code));
    ASSERT_TRUE(FHttp.GetString(Q(FServer.Url("/ok")), text, code));
    EXPECT_EQ(text, "hello");

    // The equal remote ports of the first two requests show that the connection was reused. After
    // the detour to other, the third FServer request came on a new connection.
    const auto seen = FServer.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].RemotePort, seen[1].RemotePort);
    EXPECT_NE(seen[1].RemotePort, seen[2].RemotePort);
    // Disconnect reports whether it closed an open connection; a second call finds none.
    EXPECT_TRUE(FHttp.Disconnect());
    EXPECT_FALSE(FHttp.Disconnect());
}

TEST_F(TavroInetTest, FailedTransferLeavesNoFile)
{
    struct Case {
        const char *Name;
        std::string Reply;
        bool Responds;
    } const cases[] = {
        {"cut before any response", "", false},
        {"body shorter than its length", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nabc", true},
        {"broken status line", "garbage\r\n\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRawServer raw(c.Reply);
        const QString target = PathOf("cut.bmp");
        // -7 marks an untouched code, which is expected when no valid status line arrived.
        int code = -7;
        EXPECT_FALSE(FHttp.GetFile(QString("http://127.0.0.1:%1/x.bmp").arg(raw.Port()), target, code));
        // A body cut short after a valid status line still reports 200, yet the call fails.
        EXPECT_EQ(code, c.Responds ? 200 : -7);
        EXPECT_FALSE(QFileInfo::exists(target));
    }

    const QString target = PathOf("short.bmp");
    int code = 0;
    EXPECT_FALSE(FHttp.GetFile(Q(FServer.Url("/short")), target, code));
    EXPECT_EQ(code, 200);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(TavroInetTest, BodyBeyondTheLimitIsNotStored)
{
    const QString target = PathOf("big.bmp");
    int code = 0;
    // The /ok body is five bytes, so a limit of four refuses it and a limit of five accepts it.
    FHttp.MaxBodySize = 4;
    EXPECT_FALSE(FHttp.GetFile(Q(FServer.Url("/ok")), target, code));
    EXPECT_FALSE(QFileInfo::exists(target));
    FHttp.MaxBodySize = 5;
    EXPECT_TRUE(FHttp.GetFile(Q(FServer.Url("/ok")), target, code));
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(TavroInetTest, NoResponseLeavesAnExistingFileAlone)
{
    const QString target = WriteFile("kept.bmp", "old");
    int code = -7;
    // A refused connection leaves both the code and the old file as they were.
    EXPECT_FALSE(FHttp.GetFile(QString("http://127.0.0.1:%1/x.bmp").arg(ClosedPort()), target, code));
    EXPECT_EQ(code, -7);
    EXPECT_EQ(ReadFile(target), "old");
}

TEST_F(TavroInetTest, TargetThatCannotBeCreatedThrows)
{
    int code = 0;
    // Even an empty body must create the file, so both calls throw.
    EXPECT_THROW(FHttp.GetFile(Q(FServer.Url("/ok")), PathOf("no/such/folder/t.bmp"), code), ETavroHttpFileError);
    EXPECT_THROW(FHttp.GetFile(Q(FServer.Url("/empty")), PathOf("no/such/folder/t.bmp"), code),
                 ETavroHttpFileError);
}

TEST_F(TavroInetTest, GetStringDecodesUtf8Leniently)
{
    QString text;
    int code = 0;
    ASSERT_TRUE(FHttp.GetString(Q(FServer.Url("/text")), text, code));
    EXPECT_EQ(code, 200);
    // The lone 0xff byte is not valid UTF-8 and becomes a single replacement character instead of
    // failing the call.
    EXPECT_EQ(text, QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 ") + QChar(0xFFFD));
}

TEST_F(TavroInetTest, SchemeIsComparedWithoutCaseAndOnlyHttpIsFetched)
{
    QString text;
    int code = 0;
    EXPECT_TRUE(FHttp.GetString(Q(FServer.Url("/ok", "HtTp")), text, code));
    EXPECT_EQ(text, "hello");

    // Capitals must still mean TLS: against a plain server the handshake fails rather
    // than the request going out in the clear.
    text.clear();
    EXPECT_FALSE(FHttp.GetString(Q(FServer.Url("/ok", "HTTPS")), text, code));
    // Other schemes are refused without a request, so Seen stays at the single plain request.
    EXPECT_FALSE(FHttp.GetString(Q(FServer.Url("/ok", "ftp")), text, code));
    EXPECT_FALSE(FHttp.GetString("file:///etc/hostname", text, code));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(FServer.Seen().size(), 1u);
}

TEST_F(TavroInetTest, HeaderValueWithLineBreakSendsNothing)
{
    // A CR LF in any value fails the whole request before anything is sent, so no extra header
    // line reaches the server.
    FHttp.SetRequestHeaderValue("auth", "fake\r\nX-Injected: 1");
    QString text;
    int code = 0;
    EXPECT_FALSE(FHttp.GetString(Q(FServer.Url("/ok")), text, code));
    EXPECT_TRUE(FServer.Seen().empty());
}

TEST_F(TavroInetTest, AbortCheckStopsAStalledTransfer)
{
    std::atomic<bool> stop{false};
    // The check is called from the worker thread during the transfer, hence the atomic flag.
    FHttp.SetAbortCheck([&] { return stop.load(); });
    const QString target = PathOf("stall.bmp");
    int code = 0;
    // GetFile blocks while the server stalls, so it runs on another thread. code and target are
    // shared by reference and read only after get.
    auto result = std::async(std::launch::async, [&] { return FHttp.GetFile(Q(FServer.Url("/stall")), target, code); });

    // Raising stop only after part of the body arrived tests an abort in mid-transfer, not before
    // connecting.
    FServer.WaitUntilStalled();
    stop = true;
    // The server holds the body back until released, so only the abort can end the call.
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(QFileInfo::exists(target));

    // A client whose owner already stopped sends nothing at all.
    EXPECT_FALSE(FHttp.GetFile(Q(FServer.Url("/ok")), target, code));
    // Still the single /stall request: the stopped client never reached /ok.
    EXPECT_EQ(FServer.Seen().size(), 1u);
}

TEST_F(TavroInetTest, StalledTransferTimesOut)
{
    // One second without data must end the call long before the server's 60-second hold.
    FHttp.StallTimeoutSec = 1;
    const QString target = PathOf("stall.bmp");
    int code = 0;
    auto result = std::async(std::launch::async, [&] { return FHttp.GetFile(Q(FServer.Url("/stall")), target, code); });
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A certificate that no authority signed.
struct TSelfSigned {
    TSelfSigned()
    {
        Key = EVP_EC_gen("P-256");
        Cert = X509_new();
        X509_set_version(Cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(Cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(Cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(Cert), 3600);
        X509_set_pubkey(Cert, Key);
        X509_NAME *name = X509_get_subject_name(Cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"),
                                   -1, -1, 0);
        X509_set_issuer_name(Cert, name);
        X509_sign(Cert, Key, EVP_sha256());
    }
    ~TSelfSigned()
    {
        X509_free(Cert);
        EVP_PKEY_free(Key);
    }
    EVP_PKEY *Key;
    X509 *Cert;
};

TEST_F(TavroInetTest, UntrustedCertificateIsRefused)
{
    TSelfSigned self;
    // TLocalServer takes the SSL server through the base pointer, so the same endpoints serve over
    // TLS.
    TLocalServer tls(std::make_unique<httplib::SSLServer>(self.Cert, self.Key));
    QString text;
    int code = 0;
    EXPECT_FALSE(FHttp.GetString(Q(tls.Url("/ok", "https")), text, code));
    EXPECT_TRUE(text.isEmpty());
    // The handshake fails before any request reaches a handler.
    EXPECT_TRUE(tls.Seen().empty());

    // The server itself works for a client that does not check.
    httplib::SSLClient unchecked("127.0.0.1", tls.Port());
    unchecked.enable_server_certificate_verification(false);
    const auto res = unchecked.Get("/ok");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello");
}

} // namespace
