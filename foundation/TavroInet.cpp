/*
 * Fetches http and https URLs with blocking GET requests on libcurl. One easy handle is reused for
 * every request. A multi handle keeps at most one open connection, and Connect replaces it when
 * the host or port changes. Perform builds the header list from the "name=value" entries, drives
 * the multi handle in its own loop and asks the abort check between polls. Each block of the body
 * goes through TBodySink::OnWrite, which enforces the size limit and passes it to a file sink
 * (GetFile) or a memory buffer (GetString).
 */
#include "TavroInet.h"

#include <QFile>

#include <curl/curl.h>

#include <mutex>

namespace {

// The longest wait for network activity in one pass of Perform's loop, so the abort check is asked
// about this often even on a silent connection.
constexpr int KAbortPollMSec = 100;

// curl_global_init must run before any easy handle is made, and only once per process; the
// once_flag covers every instance and thread, so the constructor can simply call this.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the whole list through its head; Perform keeps the head of the growing header list here so
// every early return releases it.
struct TSlistDeleter {
    void operator()(curl_slist *AList) const { curl_slist_free_all(AList); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

bool IsHeaderSafe(const QString &AText)
{
    // A line break would let a value (a token taken from outside) add headers of its own.
    for (const QChar c : AText)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

// Splits at the first '=', so "A=b=c" gives name "A" and value "b=c". An entry without '=' or
// starting with it is refused, and callers skip it.
bool SplitEntry(const QString &AEntry, QString &AName, QString &AValue)
{
    const qsizetype eq = AEntry.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    AName = AEntry.left(eq);
    AValue = AEntry.mid(eq + 1);
    return true;
}

// Letter case is ignored, and ASecure is set even when the result is false, so "HTTPS" gives true
// with ASecure true and "ftp" gives false with ASecure false.
bool IsHttpScheme(const QString &AScheme, bool &ASecure)
{
    ASecure = AScheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return ASecure || AScheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Where a response body goes.
class TTavroHttp::TBodySink {
public:
    virtual ~TBodySink() = default;
    virtual bool Write(const char *AData, size_t ASize) = 0;

    // Bytes beyond it fail the transfer; below 0, no limit.
    qint64 Limit = -1;
    qint64 Received = 0;

    // The libcurl write callback, with ASink set through CURLOPT_WRITEDATA. Bytes are counted
    // before the limit check, so with Limit 10 two blocks of 6 bytes reach 12 and the second is
    // refused. Any return other than the byte count makes libcurl end the transfer with a write
    // error, so a refused or failed block fails Perform.
    static size_t OnWrite(char *AData, size_t ASize, size_t ACount, void *ASink)
    {
        const size_t bytes = ASize * ACount;
        auto *sink = static_cast<TBodySink *>(ASink);
        sink->Received += static_cast<qint64>(bytes);
        if (sink->Limit >= 0 && sink->Received > sink->Limit)
            return 0;
        return sink->Write(AData, bytes) ? bytes : 0;
    }
};

// Creates the file with the first block of the body, so a request that brings no
// response leaves an existing file alone.
class TTavroHttp::TFileSink final : public TBodySink {
public:
    // Nothing is opened here. The file is truncated only when the first block or Finish calls
    // Open.
    explicit TFileSink(const QString &AFileName) : FFile(AFileName) {}

    bool Write(const char *AData, size_t ASize) override
    {
        if (!Open())
            return false;
        return FFile.write(AData, static_cast<qint64>(ASize)) == static_cast<qint64>(ASize);
    }

    // Called when the whole body arrived; an empty body still makes an empty file.
    bool Finish()
    {
        if (!Open() || !FFile.flush())
            return false;
        FFile.close();
        return FFile.error() == QFileDevice::NoError;
    }

    void Discard()
    {
        if (!FOpened)
            return;
        FFile.close();
        FFile.remove();
    }

    bool CreateFailed() const { return FCreateFailed; }

private:
    // Opens at most once. A failed open is remembered, so later blocks fail at once and GetFile
    // can tell a file that could not be created from a failed transfer.
    bool Open()
    {
        if (FOpened)
            return true;
        if (FCreateFailed)
            return false;
        FOpened = FFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        FCreateFailed = !FOpened;
        return FOpened;
    }

    QFile FFile;
    bool FOpened = false;
    bool FCreateFailed = false;
};

class TTavroHttp::TBufferSink final : public TBodySink {
public:
    // Keeps the whole body in memory. Only the sink's Limit bounds it.
    bool Write(const char *AData, size_t ASize) override
    {
        FData.append(AData, static_cast<qsizetype>(ASize));
        return true;
    }
    QByteArray FData;
};

void TTavroHttp::TEasyDeleter::operator()(void *AHandle) const
{
    curl_easy_cleanup(AHandle);
}

void TTavroHttp::TMultiDeleter::operator()(void *AHandle) const
{
    curl_multi_cleanup(AHandle);
}

// FSession stays null when curl_easy_init fails, and every later Perform then returns false.
TTavroHttp::TTavroHttp()
    : FRequestHeader(DefaultRequestHeaders())
{
    GlobalInit();
    FSession.reset(curl_easy_init());
}

TTavroHttp::~TTavroHttp() = default;

QStringList TTavroHttp::DefaultRequestHeaders()
{
    return {QStringLiteral("Accept-language=ja,en-US;q=0.8,en;q=0.5"),
            QStringLiteral("Connection=keep-alive")};
}

int TTavroHttp::UriPort(const QUrl &AUri)
{
    bool secure = false;
    IsHttpScheme(AUri.scheme(), secure);
    return AUri.port(secure ? 443 : 80);
}

// An IPv6 literal needs brackets in the Host header: host "::1" becomes "[::1]".
QString TTavroHttp::HostHeaderText(const QUrl &AUri)
{
    const QString host = AUri.host(QUrl::FullyEncoded);
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// Returns the first entry of that name, ignoring letter case; empty when no entry matches.
QString TTavroHttp::RequestHeaderValue(const QString &AName) const
{
    QString name, value;
    for (const QString &entry : FRequestHeader)
        if (SplitEntry(entry, name, value) && name.compare(AName, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The stored name keeps its letter case: "user-agent=x" set through "User-Agent" becomes
// "user-agent=y".
void TTavroHttp::SetRequestHeaderValue(const QString &AName, const QString &AValue)
{
    QString name, value;
    for (QString &entry : FRequestHeader) {
        if (SplitEntry(entry, name, value) && name.compare(AName, Qt::CaseInsensitive) == 0) {
            entry = name + QLatin1Char('=') + AValue;
            return;
        }
    }
    FRequestHeader.append(AName + QLatin1Char('=') + AValue);
}

QString TTavroHttp::UserAgent() const
{
    return RequestHeaderValue(QStringLiteral("User-Agent"));
}

void TTavroHttp::SetUserAgent(const QString &AValue)
{
    SetRequestHeaderValue(QStringLiteral("User-Agent"), AValue);
}

// Compares the new host and port with those of the URL that opened the current connection.
// FCurrentUri changes only when they differ. The multi handle is made lazily with
// CURLMOPT_MAXCONNECTS 1, so its cache holds a single connection.
bool TTavroHttp::Connect(const QString &AUrl)
{
    const QUrl uri(AUrl);
    if (!FCurrentUri.isEmpty()) {
        if (uri.host() != FCurrentUri.host() || UriPort(uri) != UriPort(FCurrentUri)) {
            Disconnect();
            FCurrentUri = uri;
        }
    } else {
        FCurrentUri = uri;
    }
    if (!FConnection) {
        FConnection.reset(curl_multi_init());
        if (FConnection)
            curl_multi_setopt(FConnection.get(), CURLMOPT_MAXCONNECTS, 1L);
    }
    return FConnection != nullptr;
}

// Dropping the multi handle closes the connection it holds. FCurrentUri is left as it is.
bool TTavroHttp::Disconnect()
{
    if (!FConnection)
        return false;
    FConnection.reset();
    return true;
}

bool TTavroHttp::Perform(const QString &AUrl, TBodySink &ASink, int &AResponseCode)
{
    AResponseCode = 0;
    QUrl uri(AUrl);
    bool secure = false;
    if (!FSession || !uri.isValid() || uri.host().isEmpty() || !IsHttpScheme(uri.scheme(), secure))
        return false;
    // libcurl would take the scheme in any case as well; spelling it out keeps the choice
    // of TLS in one place with the port rule.
    uri.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));

    // Connect is given the original text, so the host and port it compares are those of the
    // caller's URL.
    if (!Connect(AUrl))
        return false;
    // The Host entry is stored in FRequestHeader itself, so it stays in the list after the request
    // and RequestHeaderValue can read it.
    SetRequestHeaderValue(QStringLiteral("Host"), HostHeaderText(uri));

    TSlist headers;
    bool hasAccept = false;
    // The list is walked from its end and each line is appended, so the last entry goes out first.
    for (qsizetype i = FRequestHeader.size() - 1; i >= 0; --i) {
        QString name, value;
        if (!SplitEntry(FRequestHeader.at(i), name, value))
            continue;
        // A single unsafe entry fails the whole request before anything is sent.
        if (!IsHeaderSafe(name) || !IsHeaderSafe(value) || name.contains(QLatin1Char(':')))
            return false;
        hasAccept = hasAccept || name.compare(QLatin1String("Accept"), Qt::CaseInsensitive) == 0;
        // "Name;" is libcurl's way of sending a header with an empty value.
        const QByteArray line = value.isEmpty() ? (name + QLatin1Char(';')).toUtf8()
                                                : (name + QLatin1String(": ") + value).toUtf8();
        // curl_slist_append returns the head of the list, which is the old head once the list is
        // non-empty. release followed by reset moves ownership without freeing that head. On
        // failure the old list is still owned and is freed on return.
        curl_slist *next = curl_slist_append(headers.get(), line.constData());
        if (!next)
            return false;
        headers.release();
        headers.reset(next);
    }
    if (!hasAccept) {
        // No accept types of our own: drop libcurl's default "Accept: */*".
        curl_slist *next = curl_slist_append(headers.get(), "Accept:");
        if (!next)
            return false;
        headers.release();
        headers.reset(next);
    }

    CURL *easy = FSession.get();
    // Clears every option of the previous request, such as its sink pointer, while the handle
    // itself is kept for the next request.
    curl_easy_reset(easy);
    const QByteArray url = uri.toString(QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on other
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMSec));
    // Less than 1 byte a second for StallTimeoutSec seconds counts as a stall and fails the
    // transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeoutSec));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TBodySink::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ASink);

    CURLM *multi = FConnection.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return false;

    // Our own loop instead of curl_easy_perform, so the abort check is asked at a steady
    // pace even while the peer sends nothing.
    bool aborted = false;
    int running = 1;
    while (running > 0) {
        if (FAbortCheck && FAbortCheck()) {
            aborted = true;
            break;
        }
        // A failed perform or poll leaves the loop with running above 0, so result keeps its
        // failure value.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, KAbortPollMSec, nullptr) != CURLM_OK)
            break;
    }

    // Stays a failure unless a DONE message for this handle reports success, so an abort or a
    // broken loop returns false.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (!aborted && running == 0) {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                result = msg->data.result;
    }
    long status = 0;
    // Read even after a failure: a status line that arrived before the transfer broke is still
    // reported, and 0 means none arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    AResponseCode = static_cast<int>(status);
    // Removing an unfinished transfer closes its connection, so nothing half-read is reused.
    curl_multi_remove_handle(multi, easy);
    return result == CURLE_OK;
}

bool TTavroHttp::GetFile(const QString &AUrl, const QString &AFileName, int &AResponseCode)
{
    TFileSink sink(AFileName);
    sink.Limit = MaxBodySize;
    int code = 0;
    bool ok = Perform(AUrl, sink, code);
    // Only a status that actually arrived overwrites the caller's value.
    if (code > 0)
        AResponseCode = code;
    if (ok)
        ok = sink.Finish();
    // Checked before Discard: when the file could not be created nothing was opened, so nothing is
    // removed before the throw.
    if (sink.CreateFailed())
        throw ETavroHttpFileError("cannot create " + AFileName.toStdString());
    if (!ok)
        sink.Discard();
    return ok;
}

bool TTavroHttp::GetString(const QString &AUrl, QString &AResponseText, int &AResponseCode)
{
    TBufferSink sink;
    int code = 0;
    // No Limit is set here, so MaxBodySize does not bound GetString.
    const bool ok = Perform(AUrl, sink, code);
    if (code > 0)
        AResponseCode = code;
    // Bytes that are not valid UTF-8 become replacement characters rather than failing the call.
    if (ok)
        AResponseText = QString::fromUtf8(sink.FData);
    return ok;
}
