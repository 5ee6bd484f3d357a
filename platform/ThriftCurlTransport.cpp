/*
 * Carries Thrift calls over HTTP POST with libcurl. write() gathers the serialised request,
 * flush() sends it and stores the whole reply, and read() then hands the reply to the protocol
 * piece by piece. The constructor checks the URL and prepares one easy handle and one multi
 * handle, which every call reuses. Perform() drives the transfer through the multi interface, so
 * between short polls it can watch a stop flag, a whole-call deadline and a stall timer. Request
 * and reply are both capped at kThriftMaxMessageSize, and each failure is thrown as a
 * TTransportException whose type separates time-outs, aborts and oversize replies.
 */
#include "ThriftCurlTransport.h"

#include <thrift/TConfiguration.h>
#include <thrift/transport/TTransportException.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <cstring>

namespace platform {

using apache::thrift::TConfiguration;
using apache::thrift::transport::TTransportException;

namespace {

// One configuration for every transport, with both the message limit and the frame limit set to
// kThriftMaxMessageSize.
std::shared_ptr<TConfiguration> EdamConfiguration()
{
    static const auto config = std::make_shared<TConfiguration>(kThriftMaxMessageSize, kThriftMaxMessageSize);
    return config;
}

// curl_global_init runs once per process, through a function-local static, when the first
// transport is constructed.
void GlobalCurlInit()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

struct TUrlParts {
    std::string Scheme;
    std::string Host;
};

bool SplitUrl(const std::string &AUrl, TUrlParts &AParts)
{
    CURLU *u = curl_url();
    if (!u)
        return false;
    bool ok = curl_url_set(u, CURLUPART_URL, AUrl.c_str(), 0) == CURLUE_OK;
    char *scheme = nullptr;
    char *host = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    ok = ok && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        AParts.Scheme = scheme;
        AParts.Host = host;
        std::transform(AParts.Scheme.begin(), AParts.Scheme.end(), AParts.Scheme.begin(), ::tolower);
        std::transform(AParts.Host.begin(), AParts.Host.end(), AParts.Host.begin(), ::tolower);
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

} // namespace

// Error is libcurl's error buffer, and Overflow is set by OnReplyData when a reply would pass the
// size limit.
struct TThriftCurlTransport::TCurlState {
    CURL *Easy = nullptr;
    CURLM *Multi = nullptr;
    curl_slist *Headers = nullptr;
    char Error[CURL_ERROR_SIZE] = {};
    bool Overflow = false;

    // The multi handle is cleaned up first, and Perform detaches the easy handle from it after
    // each call. The header list is freed last because the easy handle holds a pointer to it.
    ~TCurlState()
    {
        if (Multi)
            curl_multi_cleanup(Multi);
        if (Easy)
            curl_easy_cleanup(Easy);
        curl_slist_free_all(Headers);
    }
};

namespace {

// AUser is the pair of reply vector and overflow flag that Perform sets as CURLOPT_WRITEDATA. The
// check runs before appending, so the reply never passes the limit: with 10 bytes left, a 16-byte
// chunk sets the flag and none of it is kept.
size_t OnReplyData(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto *target = static_cast<std::pair<std::vector<uint8_t> *, bool *> *>(AUser);
    const size_t n = ASize * ACount;
    if (target->first->size() + n > static_cast<size_t>(kThriftMaxMessageSize)) {
        *target->second = true;
        return 0; // makes libcurl fail the transfer
    }
    target->first->insert(target->first->end(), AData, AData + n);
    return n;
}

} // namespace

bool TThriftCurlTransport::IsLoopbackHost(const std::string &AHost)
{
    std::string host = AHost;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

TThriftCurlTransport::TThriftCurlTransport(const std::string &AUrl, TThriftHttpOptions AOptions)
    : TVirtualTransport(EdamConfiguration()), FUrl(AUrl), FOptions(std::move(AOptions)),
      FCurl(std::make_unique<TCurlState>())
{
    GlobalCurlInit();
    // A transport built without a stop flag gets one of its own, so Perform and Abort can always
    // dereference it.
    if (!FOptions.StopFlag)
        FOptions.StopFlag = std::make_shared<std::atomic_bool>(false);

    TUrlParts parts;
    if (!SplitUrl(FUrl, parts))
        throw TTransportException(TTransportException::BAD_ARGS, "Invalid service URL: " + FUrl);
    const bool loopback = IsLoopbackHost(parts.Host);
    // Plain http passes only for a loopback host. Any other scheme, or http to any other host,
    // throws before a libcurl handle is created.
    if (parts.Scheme != "https" && !(parts.Scheme == "http" && loopback))
        throw TTransportException(TTransportException::BAD_ARGS,
                                  "Service URL must use https (http only on loopback): " + FUrl);

    FCurl->Easy = curl_easy_init();
    FCurl->Multi = curl_multi_init();
    if (!FCurl->Easy || !FCurl->Multi)
        throw TTransportException(TTransportException::INTERNAL_ERROR, "libcurl could not be initialised");
    FCurl->Headers = curl_slist_append(FCurl->Headers, "Content-Type: application/x-thrift");
    FCurl->Headers = curl_slist_append(FCurl->Headers, "Accept: application/x-thrift");
    // No "Expect: 100-continue" round trip before large bodies.
    FCurl->Headers = curl_slist_append(FCurl->Headers, "Expect:");

    CURL *e = FCurl->Easy;
    curl_easy_setopt(e, CURLOPT_URL, FUrl.c_str());
    // Only http and https are allowed, whatever the URL names.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, FCurl->Headers);
    // Redirects are not followed, so a 3xx answer fails the status check in Perform.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, FOptions.ConnectTimeoutSec);
    // TLS 1.2 at the least, with the peer's certificate and its host name both verified.
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, FCurl->Error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnReplyData);
    // A proxy from the environment must not see traffic meant for this machine.
    if (loopback)
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
}

TThriftCurlTransport::~TThriftCurlTransport() = default;

// Copies whatever is left of the stored reply. If bytes are asked for and none remain, it throws
// END_OF_FILE, so a short reply fails instead of stalling the protocol; an ALen of 0 returns 0.
// Example: a 10-byte reply at position 8 read with ALen 4 copies 2 bytes.
uint32_t TThriftCurlTransport::read(uint8_t *ABuf, uint32_t ALen)
{
    const size_t n = std::min<size_t>(ALen, FReply.size() - FReadPos);
    if (n == 0 && ALen > 0)
        throw TTransportException(TTransportException::END_OF_FILE,
                                  "Reply ended early (truncated or malformed): " + FUrl);
    if (n > 0) {
        std::memcpy(ABuf, FReply.data() + FReadPos, n);
        FReadPos += n;
        countConsumedMessageBytes(static_cast<long>(n));
    }
    return static_cast<uint32_t>(n);
}

void TThriftCurlTransport::write(const uint8_t *ABuf, uint32_t ALen)
{
    // The size check comes before the insert, so a write that would pass the limit throws and
    // leaves the request buffer as it was.
    if (FRequest.size() + ALen > static_cast<size_t>(kThriftMaxMessageSize))
        throw TTransportException(TTransportException::BAD_ARGS, "Request larger than the service accepts");
    FRequest.insert(FRequest.end(), ABuf, ABuf + ALen);
}

// Must follow all writes of one call and come before its reads; it replaces any previous reply.
void TThriftCurlTransport::flush()
{
    FReply.clear();
    FReadPos = 0;
    // The request is spent whatever happens, so a failed call does not leak into the next.
    std::vector<uint8_t> request;
    request.swap(FRequest);
    CURL *e = FCurl->Easy;
    // libcurl keeps only the pointer. request lives until flush returns, so it outlasts Perform.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    Perform();
    // The reply's own size bounds what the protocol may read from it.
    resetConsumedMessageSize();
    resetConsumedMessageSize(static_cast<long>(FReply.size()));
}

void TThriftCurlTransport::Perform()
{
    // A stop requested before the call starts ends it without touching the network.
    if (FOptions.StopFlag->load())
        throw TTransportException(TTransportException::INTERRUPTED, "Call aborted: " + FUrl);

    CURL *e = FCurl->Easy;
    FCurl->Error[0] = '\0';
    FCurl->Overflow = false;
    // The sink lives on this call's stack, so WRITEDATA is pointed at it again on every Perform.
    std::pair<std::vector<uint8_t> *, bool *> sink{&FReply, &FCurl->Overflow};
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

    CURLM *m = FCurl->Multi;
    curl_multi_add_handle(m, e);
    CURLcode result = CURLE_OK;
    bool aborted = false;
    bool stalled = false;
    bool overdue = false;
    // libcurl's low-speed limit averages over several seconds; the send and receive time-outs
    // mean "no byte moved for that long", so they are kept here, from the end of connecting.
    using TSteady = std::chrono::steady_clock;
    auto lastActivity = TSteady::now();
    const auto deadline = lastActivity + std::chrono::seconds(FOptions.CallTimeoutSec);
    // -1 never equals a byte count, so the first poll after connecting always counts as activity.
    curl_off_t lastMoved = -1;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m, &running);
        // A failure of the multi interface itself is recorded as a receive error and ends as
        // NOT_OPEN below.
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // The transfer has finished. This handle's result is taken from its DONE message, and the
        // message queue is drained completely.
        if (running == 0) {
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(m, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == e)
                    result = msg->data.result;
            }
            break;
        }
        if (FOptions.StopFlag->load()) {
            aborted = true;
            break;
        }
        if (TSteady::now() > deadline) {
            overdue = true;
            break;
        }
        curl_off_t connected = 0;
        curl_off_t sent = 0;
        // A pre-transfer time of 0 means the connection is not ready yet. While connecting,
        // lastActivity keeps moving, so the connect phase counts only against CONNECTTIMEOUT and
        // the deadline.
        curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &connected);
        curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &sent);
        // With StallTimeoutSec 30, if moved stays at 4096 for more than 30 s after it last
        // changed, the call is given up as stalled.
        const curl_off_t moved = sent + static_cast<curl_off_t>(FReply.size());
        if (connected <= 0 || moved != lastMoved) {
            lastMoved = moved;
            lastActivity = TSteady::now();
        } else if (TSteady::now() - lastActivity > std::chrono::seconds(FOptions.StallTimeoutSec)) {
            stalled = true;
            break;
        }
        // Waits up to 100 ms for socket activity; curl_multi_wakeup from Abort cuts the wait
        // short.
        curl_multi_poll(m, nullptr, 0, 100, nullptr);
    }
    // The handle is detached on every path, so the next call can add it again.
    curl_multi_remove_handle(m, e);

    // The order of the checks decides the message. The loop's own time-outs and the abort come
    // first. Overflow comes next, because otherwise it would show up as libcurl's write error from
    // the callback returning 0. Then libcurl's result, then the HTTP status.
    if (stalled)
        throw TTransportException(TTransportException::TIMED_OUT,
                                  "HTTP POST to " + FUrl + " failed: no data for " +
                                      std::to_string(FOptions.StallTimeoutSec) + " s");
    if (overdue)
        throw TTransportException(TTransportException::TIMED_OUT,
                                  "HTTP POST to " + FUrl + " failed: no complete answer within " +
                                      std::to_string(FOptions.CallTimeoutSec) + " s");
    if (aborted)
        throw TTransportException(TTransportException::INTERRUPTED, "Call aborted: " + FUrl);
    if (FCurl->Overflow)
        throw TTransportException(TTransportException::CORRUPTED_DATA,
                                  "Reply larger than the message size limit: " + FUrl);
    if (result != CURLE_OK) {
        std::string detail = FCurl->Error[0] ? FCurl->Error : curl_easy_strerror(result);
        // A libcurl time-out, such as connecting for longer than ConnectTimeoutSec, becomes
        // TIMED_OUT; every other failure becomes NOT_OPEN.
        const auto type = result == CURLE_OPERATION_TIMEDOUT ? TTransportException::TIMED_OUT
                                                             : TTransportException::NOT_OPEN;
        throw TTransportException(type, "HTTP POST to " + FUrl + " failed: " + detail);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Only 200 counts as an answer; any other status throws UNKNOWN and carries the number.
    if (status != 200)
        throw TTransportException(TTransportException::UNKNOWN,
                                  "HTTP POST to " + FUrl + " answered status " + std::to_string(status));
}

// Sets the flag first, then wakes a Perform blocked in curl_multi_poll so it sees the flag at
// once. The flag is shared and is not cleared here, so every transport holding the same options
// refuses later calls as well.
void TThriftCurlTransport::Abort()
{
    FOptions.StopFlag->store(true);
    curl_multi_wakeup(FCurl->Multi);
}

} // namespace platform
