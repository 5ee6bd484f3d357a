#include "ThumbnailDownload.h"

#include "Evernote.h"
#include "foundation/CommonLib.h"
#include "foundation/TavroInet.h"
#include "platform/ThriftCurlTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <exception>

void TQoThmbnailDownloadThread::run()
{
    TTavroHttp http;
    http.MaxBodySize = kThumbnailMaxBytes;
    http.SetAbortCheck([this] { return FDownload.FPacer.Stopped(); });
    RunDownloadLoop<TUrlTokenFile>(
        FDownload.FPacer, [this](TUrlTokenFile &AItem) { return FDownload.TakeHead(AItem); },
        [this, &http](const TUrlTokenFile &AItem) {
            if (FDownload.DownloadOne(http, AItem))
                FDownload.NotifyArrived(AItem.Filename);
        },
        [this] { FDownload.RemoveHead(); });
}

TQoThmbnailDownload::TQoThmbnailDownload(TTavroEvernote &AOwner, std::shared_ptr<platform::IClock> AClock)
    : FOwner(AOwner)
    , FPacer(std::move(AClock))
    , FThread(std::make_unique<TQoThmbnailDownloadThread>(*this))
{
    FThread->start(QThread::LowestPriority);
}

TQoThmbnailDownload::~TQoThmbnailDownload()
{
    // The worker's HTTP client asks the pacer while it transfers, so a download in
    // progress ends too.
    FPacer.Stop();
    FThread->wait();
}

void TQoThmbnailDownload::AddDownload(const QString &AUrl, const QString &AToken, const QString &AFilename)
{
    QMutexLocker lock(&FLock);
    for (auto it = FQueue.rbegin(); it != FQueue.rend(); ++it)
        if (it->Url == AUrl && it->Filename == AFilename && it->Token == AToken)
            return;
    FQueue.push_back({AUrl, AToken, AFilename});
}

QList<TUrlTokenFile> TQoThmbnailDownload::UrlFilenameList() const
{
    QMutexLocker lock(&FLock);
    return QList<TUrlTokenFile>(FQueue.begin(), FQueue.end());
}

bool TQoThmbnailDownload::TakeHead(TUrlTokenFile &AItem) const
{
    QMutexLocker lock(&FLock);
    if (FQueue.empty())
        return false;
    AItem = FQueue.front();
    return true;
}

void TQoThmbnailDownload::SetOnArrived(std::function<void(const QString &)> AValue)
{
    QMutexLocker lock(&FArrivedLock);
    FOnArrived = std::move(AValue);
}

void TQoThmbnailDownload::NotifyArrived(const QString &AFilename) const
{
    std::function<void(const QString &)> onArrived;
    {
        QMutexLocker lock(&FArrivedLock);
        onArrived = FOnArrived;
    }
    if (onArrived)
        onArrived(AFilename);
}

void TQoThmbnailDownload::RemoveHead()
{
    QMutexLocker lock(&FLock);
    if (!FQueue.empty())
        FQueue.pop_front();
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
    FOwner.AddLogDebug(QStringLiteral("call ") + url);
    if (!IsTokenSafeUrl(url)) {
        FOwner.AddLogDebug(QStringLiteral("error ") + url);
        return false;
    }

    QString part;
    int responseCode = 0;
    try {
        MakePrivateFolder(QFileInfo(AItem.Filename).absolutePath());
        part = AItem.Filename + QStringLiteral(".part")
            + FormatDateTimeText(QStringLiteral("yyyymmddhhnnsszzz"), FPacer.Clock().Now());
        AHttp.SetRequestHeaderValue(QStringLiteral("auth"), AItem.Token);
        // A body cut short is no thumbnail, whatever the status said.
        const bool complete = AHttp.GetFile(url, part, responseCode);
        if (complete && responseCode == 200) {
            // rename() replaces the old file in one step (also a read-only one), so a
            // reader finds either the old thumbnail or the new one.
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(AItem.Filename).constData()) != 0) {
                QFile::remove(part);
                FOwner.AddLogDebug(QStringLiteral("error ") + url);
                return false;
            }
            FOwner.AddLogDebug(QStringLiteral("done ") + url);
            return true;
        }
        QFile::remove(part);
        FOwner.AddLogDebug(QStringLiteral("error rescode=") + QString::number(responseCode) + QStringLiteral("; ")
                           + url);
        return false;
    } catch (const std::exception &) {
        if (!part.isEmpty())
            QFile::remove(part);
        FOwner.AddLogDebug(QStringLiteral("error ") + url);
        return false;
    }
}
