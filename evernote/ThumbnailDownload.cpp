/*
 * Downloads thumbnails one at a time through a paced queue. AddDownload queues items, skipping an
 * item whose URL, file and token are already queued. The queue's worker calls the handler built in
 * the constructor, which runs DownloadOne with one HTTP client kept for the whole loop.
 * DownloadOne checks the URL and streams the body into a timestamped part file. That file is
 * renamed over the target only for a complete 200 response, and any other outcome removes it and
 * logs an error. Stopping the queue also ends a running transfer through the client's abort check.
 */
#include "ThumbnailDownload.h"

#include "foundation/CommonLib.h"
#include "foundation/TavroInet.h"
#include "platform/ThriftCurlTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <exception>

TQoThmbnailDownload::TQoThmbnailDownload(TDownloadLog ALog, std::shared_ptr<platform::IClock> AClock)
    : FLog(std::move(ALog))
    , FQueue(
          std::move(AClock),
          [](const TUrlTokenFile &AQueued, const TUrlTokenFile &ANew) {
              return AQueued.Url == ANew.Url && AQueued.Filename == ANew.Filename && AQueued.Token == ANew.Token;
          },
          [this] {
              // The factory builds the handler once, so this client and its size cap serve every
              // item the loop fetches.
              auto http = std::make_shared<TTavroHttp>();
              http->MaxBodySize = kThumbnailMaxBytes;
              // Asked while it transfers, so stopping ends a download in progress too.
              http->SetAbortCheck([this] { return FQueue.Stopped(); });
              return [this, http](const TUrlTokenFile &AItem) { return DownloadOne(*http, AItem); };
          })
{
}

TQoThmbnailDownload::~TQoThmbnailDownload() = default;

void TQoThmbnailDownload::AddDownload(const QString &AUrl, const QString &AToken, const QString &AFilename)
{
    FQueue.Add({AUrl, AToken, AFilename});
}

QList<TUrlTokenFile> TQoThmbnailDownload::UrlFilenameList() const
{
    return FQueue.Items();
}

void TQoThmbnailDownload::SetOnArrived(std::function<void(const QString &)> AValue)
{
    FQueue.SetOnArrived(std::move(AValue));
}

bool TQoThmbnailDownload::IsTokenSafeUrl(const QString &AUrl)
{
    const QUrl url(AUrl);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https")
            || (scheme == QLatin1String("http")
                && platform::TThriftCurlTransport::IsLoopbackHost(url.host().toStdString())));
}

bool TQoThmbnailDownload::DownloadOne(TTavroHttp &AHttp, const TUrlTokenFile &AItem)
{
    const QString &url = AItem.Url;
    FLog(QStringLiteral("call ") + url);
    // The check comes before the token is set as a header, so a URL that fails it is never sent
    // the token.
    if (!IsTokenSafeUrl(url)) {
        FLog(QStringLiteral("error ") + url);
        return false;
    }

    QString part;
    int responseCode = 0;
    try {
        MakePrivateFolder(QFileInfo(AItem.Filename).absolutePath());
        // The timestamp, down to milliseconds, keeps the part files of separate attempts apart.
        part = AItem.Filename + QStringLiteral(".part")
            + FormatDateTimeText(QStringLiteral("yyyymmddhhnnsszzz"), FQueue.Clock().Now());
        AHttp.SetRequestHeaderValue(QStringLiteral("auth"), AItem.Token);
        // A body cut short is no thumbnail, whatever the status said.
        const bool complete = AHttp.GetFile(url, part, responseCode);
        if (complete && responseCode == 200) {
            // rename() replaces the old file in one step (also a read-only one), so a
            // reader finds either the old thumbnail or the new one.
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(AItem.Filename).constData()) != 0) {
                QFile::remove(part);
                FLog(QStringLiteral("error ") + url);
                return false;
            }
            FLog(QStringLiteral("done ") + url);
            return true;
        }
        QFile::remove(part);
        FLog(QStringLiteral("error rescode=") + QString::number(responseCode) + QStringLiteral("; ")
                           + url);
        return false;
    } catch (const std::exception &) {
        // An exception may come before part is named, for example from MakePrivateFolder; part is
        // then still empty and there is nothing to remove.
        if (!part.isEmpty())
            QFile::remove(part);
        FLog(QStringLiteral("error ") + url);
        return false;
    }
}
