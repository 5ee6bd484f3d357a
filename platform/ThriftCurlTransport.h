#pragma once

#include <thrift/transport/TVirtualTransport.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Largest message the service may send: its 200 MiB limit on a note and on a resource.
inline constexpr int kThriftMaxMessageSize = 209715200;

struct TThriftHttpOptions {
    long ConnectTimeoutSec = 60;
    // Longest time without a byte going either way before the call is given up.
    long StallTimeoutSec = 30;
    // Longest time one whole call may take, so an answer that trickles in a byte at a time
    // cannot hold its caller (and the lock it holds) for good.
    long CallTimeoutSec = 300;
    // Shared by every client of one owner, so one store of true stops them all; a call in
    // progress notices it within a tenth of a second.
    std::shared_ptr<std::atomic_bool> StopFlag;
};

// Thrift transport that sends each call as one HTTP POST through libcurl and reads the reply
// from the response body. HTTPS with certificate checks is required, except for loopback
// addresses, which may use plain HTTP (tests and the local sandbox). Proxies come from the
// environment; redirects are not followed.
//
// One call at a time: the owner serialises calls. Abort() may be called from any thread.
class TThriftCurlTransport final
    : public apache::thrift::transport::TVirtualTransport<TThriftCurlTransport> {
public:
    // Throws TTransportException (BAD_ARGS) when the URL is not acceptable.
    explicit TThriftCurlTransport(const std::string &AUrl, TThriftHttpOptions AOptions = {});
    ~TThriftCurlTransport() override;

    TThriftCurlTransport(const TThriftCurlTransport &) = delete;
    TThriftCurlTransport &operator=(const TThriftCurlTransport &) = delete;

    bool isOpen() const override { return true; }
    void open() override {}
    void close() override {}

    uint32_t read(uint8_t *ABuf, uint32_t ALen);
    void write(const uint8_t *ABuf, uint32_t ALen);
    void flush() override;

    // Stops the transfer in progress and every later call, until the stop flag is cleared.
    void Abort();

    const std::string &Url() const { return FUrl; }

    // True for "localhost", 127.0.0.0/8 and ::1.
    static bool IsLoopbackHost(const std::string &AHost);

private:
    struct TCurlState;

    void Perform();

    std::string FUrl;
    TThriftHttpOptions FOptions;
    std::unique_ptr<TCurlState> FCurl;
    std::vector<uint8_t> FRequest;
    std::vector<uint8_t> FReply;
    size_t FReadPos = 0;
};

} // namespace platform
