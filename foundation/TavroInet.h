#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

// The target file of a download could not be created.
class ETavroHttpFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A small blocking HTTP and HTTPS client on libcurl.
//
// It keeps at most one connection, reused while requests go to the same host and port,
// and sends its own header list with every request. Certificates are verified, redirects
// are not followed (the headers may carry a token meant for the first host only) and
// only http and https URLs are fetched.
//
// An instance is used by one thread at a time: every request changes its header list and
// its connection.
class TTavroHttp {
public:
    TTavroHttp();
    ~TTavroHttp();
    TTavroHttp(const TTavroHttp &) = delete;
    TTavroHttp &operator=(const TTavroHttp &) = delete;

    // Makes sure a connection to the URL's host and port is current; a request to another
    // host or port closes the old one first. True when one is current.
    bool Connect(const QString &AUrl);
    // Closes the current connection; false when there was none.
    bool Disconnect();

    // GET the URL and write the body to the file, whatever the status. True when the
    // whole body arrived and was stored; AResponseCode then holds the server's status
    // (also 4xx and 5xx). A transfer that fails after the file was created (cut short,
    // aborted, not storable) removes the file again. When no response arrived the result
    // is false and AResponseCode is left as it was. Throws ETavroHttpFileError when the
    // file cannot be created.
    bool GetFile(const QString &AUrl, const QString &AFileName, int &AResponseCode);
    // GET the URL and decode the whole body as UTF-8 into AResponseText.
    bool GetString(const QString &AUrl, QString &AResponseText, int &AResponseCode);

    QString UserAgent() const;
    void SetUserAgent(const QString &AValue);

    // The headers sent with every request, one "name=value" entry each; they go out in
    // the reverse order of the list.
    const QStringList &RequestHeader() const { return FRequestHeader; }
    QString RequestHeaderValue(const QString &AName) const;
    // Replaces the value of the entry of that name (letter case aside) in place, or
    // appends a new entry.
    void SetRequestHeaderValue(const QString &AName, const QString &AValue);

    // Asked at least every 100 ms while a request runs; true aborts the request, which
    // then fails. The owner's stop flag goes here so that stopping never waits for the
    // network.
    void SetAbortCheck(std::function<bool()> ACheck) { FAbortCheck = std::move(ACheck); }

    int ConnectTimeoutMSec = 30000;
    // GetFile fails (and stores nothing) when the body grows beyond this; below 0, no limit.
    qint64 MaxBodySize = -1;
    // A transfer that moves no byte for this long fails.
    int StallTimeoutSec = 30;

    static int UriPort(const QUrl &AUri);

private:
    class TBodySink;
    class TFileSink;
    class TBufferSink;

    struct TEasyDeleter {
        void operator()(void *AHandle) const;
    };
    struct TMultiDeleter {
        void operator()(void *AHandle) const;
    };

    static QStringList DefaultRequestHeaders();
    static QString HostHeaderText(const QUrl &AUri);
    // Runs one GET to the end, feeding the body to the sink. AResponseCode is the status
    // received (0 when none).
    bool Perform(const QString &AUrl, TBodySink &ASink, int &AResponseCode);

    // The request handle, reused for every request of the instance. Declared before the
    // connection, so the connection is closed first.
    std::unique_ptr<void, TEasyDeleter> FSession;
    // Drives the requests and holds the open connection; null when none is open.
    std::unique_ptr<void, TMultiDeleter> FConnection;
    // The URL of the request that made the current connection; empty when none.
    QUrl FCurrentUri;
    QStringList FRequestHeader;
    std::function<bool()> FAbortCheck;
};
