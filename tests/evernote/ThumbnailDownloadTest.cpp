#include "DownloadFixture.h"

#include "evernote/ThumbnailDownload.h"

#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A one-connection-at-a-time HTTP server on 127.0.0.1 that misbehaves on purpose.
class TBrokenThumbnailServer {
public:
    enum class TMode {
        ShortBody,  // 200 with a Content-Length the body never reaches, then closes
        NoResponse, // reads the request and closes without a word
        Stall       // 200 and part of the body, then nothing until the server goes
    };

    explicit TBrokenThumbnailServer(TMode AMode) : FMode(AMode)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), len) != 0
            || ::listen(FListen, 4) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }

    ~TBrokenThumbnailServer()
    {
        {
            std::lock_guard lock(FLock);
            FClosing = true;
        }
        FWake.notify_all();
        ::shutdown(FListen, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        ::close(FListen);
    }

    int Port() const { return FPort; }
    bool Stalling() const { return FStalling.load(); }
    int Requests() const { return FRequests.load(); }

private:
    void Serve()
    {
        for (;;) {
            const int client = ::accept(FListen, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            ++FRequests;
            if (FMode != TMode::NoResponse) {
                const std::string head =
                    "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: 5000\r\n\r\n";
                const std::string body = "BM" + std::string(1998, 'x');
                ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
                ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
            }
            if (FMode == TMode::Stall) {
                FStalling = true;
                std::unique_lock lock(FLock);
                FWake.wait_for(lock, std::chrono::seconds(60), [this] { return FClosing; });
            }
            ::close(client);
        }
    }

    const TMode FMode;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FClosing = false;
    std::atomic_bool FStalling{false};
    std::atomic_int FRequests{0};
};

class ThumbnailDownloadTest : public DownloadTest {
protected:
    QString ThumbnailUrl(const std::string &AGuid) const
    {
        return QString::fromStdString(fake.BaseUrl() + "/shard/s1/thm/note/" + AGuid + ".bmp?size=75");
    }
    QString Folder(const std::string &AGuid) const
    {
        return PathOf(QStringLiteral("content-cache/User1/") + QString::fromStdString(AGuid));
    }
    QString Target(const std::string &AGuid) const { return Folder(AGuid) + QStringLiteral("/thumbnail75.bmp"); }
    TQoThmbnailDownload &Downloads() { return account->ThmbnailDownload(); }
    bool QueueEmpty() { return Downloads().UrlFilenameList().isEmpty(); }
};

// The files a downloader announced, told from its worker.
struct TArrivals {
    std::mutex Lock;
    QStringList Files;
    std::function<void(const QString &)> Hook()
    {
        return [this](const QString &AFile) {
            std::lock_guard guard(Lock);
            Files << AFile;
        };
    }
    QStringList Taken()
    {
        std::lock_guard guard(Lock);
        return Files;
    }
};

// A 75 x 75 24-bit bitmap as the fake draws it: header and rows of 228 bytes.
constexpr qint64 kBmp75Size = 54 + 228 * 75;

TEST_F(ThumbnailDownloadTest, QueuedThumbnailsArriveAsWholeFilesHalfASecondApart)
{
    TArrivals arrivals;
    Downloads().SetOnArrived(arrivals.Hook());
    const qint64 queuedAt = clock->SteadyMSec();
    Downloads().AddDownload(ThumbnailUrl(noteAlpha), Token(), Target(noteAlpha));
    Downloads().AddDownload(ThumbnailUrl(noteBeta), Token(), Target(noteBeta));

    ASSERT_TRUE(StepUntil([&] { return QFile::exists(Target(noteAlpha)); }));
    EXPECT_GE(clock->SteadyMSec(), queuedAt + 500);
    ASSERT_TRUE(StepUntil([&] { return QFile::exists(Target(noteBeta)); }));
    EXPECT_GE(clock->SteadyMSec(), queuedAt + 1000);
    ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
    EXPECT_EQ(arrivals.Taken(), QStringList({Target(noteAlpha), Target(noteBeta)}));
    Downloads().SetOnArrived({});

    for (const auto &guid : {noteAlpha, noteBeta}) {
        const QByteArray bytes = ReadFile(Target(guid));
        EXPECT_EQ(bytes.size(), kBmp75Size);
        EXPECT_TRUE(bytes.startsWith("BM"));
        EXPECT_EQ(FilesLike(Folder(guid), QStringLiteral("thumbnail75")), QStringList{"thumbnail75.bmp"});
    }
    const QStringList lines = log.Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("call ") + ThumbnailUrl(noteAlpha)));
    EXPECT_TRUE(lines.contains(QStringLiteral("done ") + ThumbnailUrl(noteBeta)));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(Token())) << "a log line holds the token";
}

TEST_F(ThumbnailDownloadTest, RefusedRequestsLeaveNoFile)
{
    const std::string unknownGuid = "0badf00d-0000-4000-8000-000000000000";
    const struct {
        const char *Name;
        std::string Guid;
        QString Token;
        int Status;
    } cases[] = {
        {"wrong auth header", noteAlpha, QStringLiteral("S=s1:U=1:E=0:C=0:P=1cd:A=x:V=2:H=0"), 401},
        {"unknown note", unknownGuid, Token(), 404},
    };
    TArrivals arrivals;
    Downloads().SetOnArrived(arrivals.Hook());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Downloads().AddDownload(ThumbnailUrl(c.Guid), c.Token, Target(c.Guid));
        ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
        EXPECT_FALSE(QFile::exists(Target(c.Guid)));
        EXPECT_TRUE(FilesLike(Folder(c.Guid), QStringLiteral("thumbnail75")).isEmpty());
        EXPECT_TRUE(log.Lines().contains(QStringLiteral("error rescode=%1; ").arg(c.Status) + ThumbnailUrl(c.Guid)))
            << log.Lines().join('\n').toStdString();
    }
    EXPECT_TRUE(arrivals.Taken().isEmpty());
    Downloads().SetOnArrived({});
}

TEST_F(ThumbnailDownloadTest, CutOrShortResponsesLeaveTheOldFileAndNoPartFile)
{
    for (const auto mode : {TBrokenThumbnailServer::TMode::ShortBody, TBrokenThumbnailServer::TMode::NoResponse}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TBrokenThumbnailServer server(mode);
        ASSERT_GT(server.Port(), 0);
        const QString url = QStringLiteral("http://127.0.0.1:%1/shard/s1/thm/note/%2.bmp?size=75")
                                .arg(server.Port())
                                .arg(QString::fromStdString(noteAlpha));
        const QString target = WriteFile(QStringLiteral("cut/thumbnail75.bmp"), "old");

        Downloads().AddDownload(url, Token(), target);
        ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
        EXPECT_EQ(server.Requests(), 1);
        EXPECT_EQ(ReadFile(target), QByteArray("old"));
        EXPECT_EQ(FilesLike(PathOf("cut"), QStringLiteral("thumbnail75")), QStringList{"thumbnail75.bmp"});
    }
}

TEST_F(ThumbnailDownloadTest, DownloadReplacesAReadOnlyThumbnail)
{
    const QString target = WriteFile(QStringLiteral("content-cache/User1/ro/thumbnail75.bmp"), "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    Downloads().AddDownload(ThumbnailUrl(noteAlpha), Token(), target);
    ASSERT_TRUE(StepUntil([&] { return QueueEmpty(); }));
    EXPECT_EQ(ReadFile(target).size(), kBmp75Size) << log.Lines().join('\n').toStdString();
}

TEST_F(ThumbnailDownloadTest, AnEqualRequestIsQueuedOnce)
{
    // The clock stands still, so the worker never gets past its pause and the queue keeps
    // everything, the head included.
    for (int i = 0; i < 10; ++i)
        Downloads().AddDownload(ThumbnailUrl(noteAlpha), Token(), Target(noteAlpha));
    Downloads().AddDownload(ThumbnailUrl(noteAlpha), QStringLiteral("linked notebook token"), Target(noteAlpha));
    Downloads().AddDownload(ThumbnailUrl(noteAlpha), Token(), Target(noteBeta));
    Downloads().AddDownload(ThumbnailUrl(noteAlpha), QStringLiteral("linked notebook token"), Target(noteAlpha));

    const auto queue = Downloads().UrlFilenameList();
    ASSERT_EQ(queue.size(), 3);
    EXPECT_TRUE(queue[0].Token == Token() && queue[0].Filename == Target(noteAlpha));
    EXPECT_TRUE(queue[1].Token == QStringLiteral("linked notebook token"));
    EXPECT_EQ(queue[2].Filename, Target(noteBeta));
}

TEST(ThumbnailUrlTest, TokenGoesOnlyOverHttpsOrToThisMachine)
{
    const struct {
        const char *Url;
        bool Safe;
    } cases[] = {
        {"https://www.evernote.com/shard/s1/thm/note/g.bmp?size=75", true},
        {"HTTPS://www.evernote.com/shard/s1/thm/note/g.bmp", true},
        {"http://127.0.0.1:8080/shard/s1/thm/note/g.bmp", true},
        {"http://localhost/shard/s1/thm/note/g.bmp", true},
        {"http://www.evernote.com/shard/s1/thm/note/g.bmp", false},
        {"ftp://127.0.0.1/g.bmp", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TQoThmbnailDownload::IsTokenSafeUrl(QString::fromLatin1(c.Url)), c.Safe) << c.Url;
}

TEST_F(ThumbnailDownloadTest, FreeingTheAccountEndsATransferInProgress)
{
    TBrokenThumbnailServer server(TBrokenThumbnailServer::TMode::Stall);
    ASSERT_GT(server.Port(), 0);
    const QString target = PathOf(QStringLiteral("stall/thumbnail75.bmp"));
    Downloads().AddDownload(QStringLiteral("http://127.0.0.1:%1/thm.bmp").arg(server.Port()), Token(), target);
    ASSERT_TRUE(StepUntil([&] { return server.Stalling(); }));

    QElapsedTimer timer;
    timer.start();
    account.reset();
    // Well inside the server's stall and the client's own time-outs.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(FilesLike(PathOf("stall"), QStringLiteral("thumbnail75")).isEmpty());
}

TEST_F(ThumbnailDownloadTest, FreeingAnIdleAccountDoesNotWaitForItsClock)
{
    Downloads().AddDownload(ThumbnailUrl(noteAlpha), Token(), Target(noteAlpha));
    QElapsedTimer timer;
    timer.start();
    account.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(Target(noteAlpha)));
}

} // namespace
