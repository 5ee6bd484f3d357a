// Hostile answers: size claims far beyond the answer, and answers that never end.

#include "evernote/EdamErrors.h"
#include "evernote/EdamProtocol.h"
#include "evernote/EvernoteClient.h"

#include <NoteStore.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

using namespace evernote::edam;

namespace {

// A loopback HTTP server that answers every POST with the bytes it is given, or trickles
// them out a byte at a time.
class TRawServer {
public:
    // The handler copies FBody on each request, so Answer can change the reply between calls. In
    // trickle mode a chunked provider sends one byte every 200 ms until the body ends or FStop is
    // set; returning false ends the response.
    TRawServer()
    {
        FServer.Post(R"(.*)", [this](const httplib::Request &, httplib::Response &res) {
            const std::string body = FBody;
            if (!FTrickle) {
                res.set_content(body, "application/x-thrift");
                return;
            }
            res.set_chunked_content_provider("application/x-thrift",
                                             [this, body](size_t offset, httplib::DataSink &sink) {
                                                 if (FStop || offset >= body.size())
                                                     return false;
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                                 sink.write(body.data() + offset, 1);
                                                 return true;
                                             });
        });
        // The port is bound before the listening thread starts, so Url() is valid as soon as the
        // constructor returns.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TRawServer()
    {
        // FStop is set before stop() so a trickling provider returns false at its next call
        // instead of sending the rest of the body.
        FStop = true;
        FServer.stop();
        FThread.join();
    }
    void Answer(std::string ABody, bool ATrickle = false)
    {
        FBody = std::move(ABody);
        FTrickle = ATrickle;
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/shard/s1/notestore").arg(FPort); }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::string FBody;
    bool FTrickle = false;
    std::atomic_bool FStop{false};
};

// Encodes the value big-endian, most significant byte first; 0x80010002 becomes the bytes 80 01 00
// 02.
std::string I32(int32_t AValue)
{
    const auto v = static_cast<uint32_t>(AValue);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A strict reply header for AName followed by the success field (id 0) of AType.
std::string ReplyHead(const std::string &AName, char AType)
{
    // In Thrift's strict binary framing: the version word with message type 2 (reply), the name's
    // length and bytes, and sequence id 0. Then comes the field's type byte and its 16-bit id 0 as
    // two zero bytes.
    return I32(static_cast<int32_t>(0x80010002)) + I32(static_cast<int32_t>(AName.size())) + AName + I32(0) +
           AType + std::string(2, '\0');
}

// Peak resident memory in bytes since the last reset.
qint64 PeakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // VmHWM is given in kB, so the first number after the label is multiplied by 1024; -1 means
    // the value could not be read.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak resident size on Linux; if the file cannot be
    // opened or written, false is returned.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// The notes case below would pass its memory bound if nothing stopped its claim.
static_assert(sizeof(NoteMetadata) * (kEdamContainerLimit - 1) > 60 * 1024 * 1024);

TEST(EdamLimits, SizeClaimsBeyondTheAnswerFailWithoutAllocating)
{
    TRawServer server;
    TNoteStoreClient store(server.Url());
    struct TCase {
        const char *What;
        std::string Reply;
        bool List;
    };
    // Each reply claims far more elements or bytes than it carries. It uses the Thrift type codes
    // 15 (list), 12 (struct), 11 (string) and 0 (stop); the 100 MB string is followed by only
    // three bytes.
    const std::vector<TCase> cases{
        {"list of 10^7 tags", ReplyHead("listTags", 15) + '\x0c' + I32(10000000), true},
        {"list of 10^7 stop-typed elements", ReplyHead("listTags", 15) + '\x00' + I32(10000000), true},
        {"list above the container limit", ReplyHead("listTags", 15) + '\x0c' + I32(2000000000), true},
        // Below the container limit, so only the answer's own length refuses it before
        // a hundred thousand notes are made.
        {"list of 99999 notes", ReplyHead("findNotesMetadata", 12) + "\x0f\x00\x03\x0c" + I32(kEdamContainerLimit - 1),
         true},
        {"string of 1.6 GB", ReplyHead("getNoteSearchText", 11) + I32(1600000000), false},
        {"string of 100 MB", ReplyHead("getNoteSearchText", 11) + I32(100000000) + "abc", false},
    };
    // If the reset fails, measured stays false and only the refusals are checked. Otherwise each
    // case compares the peak after the call with the peak just before it.
    const bool measured = ResetPeakResident();
    for (const auto &c : cases) {
        server.Answer(c.Reply);
        const qint64 before = PeakResident();
        try {
            // The reply's method name picks which call to make, since both the listTags and the
            // findNotesMetadata cases are marked List.
            if (c.List && c.Reply.find("findNotesMetadata") != std::string::npos) {
                NotesMetadataList page;
                store->findNotesMetadata(page, "token", NoteFilter(), 0, 250, NotesMetadataResultSpec());
            } else if (c.List) {
                std::vector<Tag> tags;
                store->listTags(tags, "token");
            } else {
                std::string content;
                store->getNoteSearchText(content, "token", "guid", true, false);
            }
            // Any std::exception counts as a refusal; only a normal return fails the case. The
            // peak may then grow by less than 50 MB.
            ADD_FAILURE() << c.What << ": accepted";
        } catch (const std::exception &) {
        }
        if (measured) {
            EXPECT_LT(PeakResident() - before, 50LL * 1024 * 1024) << c.What;
        }
    }
}

TEST(EdamLimits, ListsLongerThanTheContainerLimitAreRefusedAlsoWhenTheAnswerHoldsThem)
{
    TRawServer server;
    TNoteStoreClient store(server.Url());
    // Every tag an empty struct (its stop byte), then the result's stop byte.
    const auto tags = [](int ACount) {
        return ReplyHead("listTags", 15) + '\x0c' + I32(ACount) + std::string(size_t(ACount), '\0') + '\0';
    };
    // Exactly kEdamContainerLimit elements are read in full. One more is refused even though every
    // byte is present, so the limit holds without a claim that overruns the answer.
    server.Answer(tags(kEdamContainerLimit));
    std::vector<Tag> listed;
    store->listTags(listed, "token");
    EXPECT_EQ(listed.size(), size_t(kEdamContainerLimit));

    server.Answer(tags(kEdamContainerLimit + 1));
    EXPECT_THROW(store->listTags(listed, "token"), std::exception);
}

TEST(EdamLimits, ATricklingAnswerEndsAtTheCallDeadline)
{
    TRawServer server;
    // Header, empty list and stop byte come to 29 bytes: 23 for the header with "listTags", 6 for
    // the rest. At 200 ms a byte that takes about 5.8 seconds, so CallTimeoutSec of 1 must end it
    // with a Transport error saying "within", under the three-second bound.
    server.Answer(ReplyHead("listTags", 15) + '\x0c' + I32(0) + '\x00', true);
    platform::TThriftHttpOptions options;
    options.CallTimeoutSec = 1;
    TNoteStoreClient store(server.Url(), options);
    const auto start = std::chrono::steady_clock::now();
    try {
        EdamCall([&] {
            std::vector<Tag> tags;
            store->listTags(tags, "token");
            return tags;
        });
        ADD_FAILURE() << "a trickling answer was waited for to its end";
    } catch (const TEdamError &e) {
        EXPECT_EQ(e.Kind(), TEdamErrorKind::Transport);
        EXPECT_TRUE(e.Message().contains("within")) << e.Message().toStdString();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}
