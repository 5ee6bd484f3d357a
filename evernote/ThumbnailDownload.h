#pragma once

#include "PacedDownloadQueue.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TTavroHttp;

// Largest thumbnail body stored: the service's biggest (300 x 300 pixels, 32 bits, as BMP)
// is well below it.
inline constexpr qint64 kThumbnailMaxBytes = 4 * 1024 * 1024;

// One queued thumbnail: the URL to fetch, the token sent with it, the target file.
struct TUrlTokenFile {
    QString Url;
    QString Token;
    QString Filename;
};

// Fetches note thumbnails from the service's thumbnail endpoint into bitmap files in the
// background.
//
// The main thread queues requests; one worker takes them in order, one every half second.
// A finished file is only announced through SetOnArrived; whoever needs it looks for it
// again. The owner writes the log lines (ALog), which must work as long as the downloader
// lives. The worker's one HTTP client lives as long as its loop, so thumbnails from one host
// share a connection.
class TQoThmbnailDownload {
public:
    TQoThmbnailDownload(TDownloadLog ALog, std::shared_ptr<platform::IClock> AClock);
    // Stops the worker, ending a transfer in progress, and waits for it.
    ~TQoThmbnailDownload();
    TQoThmbnailDownload(const TQoThmbnailDownload &) = delete;
    TQoThmbnailDownload &operator=(const TQoThmbnailDownload &) = delete;

    // Queues a thumbnail unless an item with the same URL, file and token is queued
    // already (the item being fetched counts as queued).
    void AddDownload(const QString &AUrl, const QString &AToken, const QString &AFilename);

    // A copy of the queue, head first.
    QList<TUrlTokenFile> UrlFilenameList() const;

    // Told the target file of every thumbnail that arrived, on the worker thread, so a
    // window can look again; empty by default.
    void SetOnArrived(std::function<void(const QString &AFilename)> AValue);

    // One attempt with the given client: the body goes to a part file beside the target,
    // which replaces the target only when the whole body of a 200 response arrived. A
    // failure is logged (debug level) and leaves neither a part file nor a changed target.
    bool DownloadOne(TTavroHttp &AHttp, const TUrlTokenFile &AItem);

    // The token is sent only over HTTPS, or plain HTTP to this machine.
    static bool IsTokenSafeUrl(const QString &AUrl);

private:
    const TDownloadLog FLog;
    TPacedDownloadQueue<TUrlTokenFile> FQueue;
};
