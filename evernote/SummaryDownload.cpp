#include "SummaryDownload.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "Evernote.h"
#include "foundation/CommonLib.h"

#include <NoteStore.h>

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

void TQoSummaryDownloadThread::run()
{
    RunDownloadLoop<TNoteStoreTokenGuid>(
        FDownload.FPacer, [this](TNoteStoreTokenGuid &AItem) { return FDownload.TakeHead(AItem); },
        [this](const TNoteStoreTokenGuid &AItem) {
            if (FDownload.FetchSummary(AItem))
                FDownload.NotifyArrived(AItem.Filename);
        },
        [this] { FDownload.RemoveHead(); });
}

TQoSummaryDownload::TQoSummaryDownload(TTavroEvernote &AOwner, std::shared_ptr<platform::IClock> AClock)
    : FOwner(AOwner)
    , FPacer(std::move(AClock))
    , FThread(std::make_unique<TQoSummaryDownloadThread>(*this))
{
    FThread->start(QThread::LowestPriority);
}

TQoSummaryDownload::~TQoSummaryDownload()
{
    FPacer.Stop();
    {
        // The worker checks the stop under this lock before it starts a call, so a call
        // is either never started or its client is seen here.
        QMutexLocker lock(&FLock);
        if (FCalling)
            FCalling->Abort();
    }
    FThread->wait();
}

void TQoSummaryDownload::AddDownload(const std::shared_ptr<TNoteStoreClient> &ANoteStore, const QString &AToken,
                                     const QString &AGuid, const QString &AFilename)
{
    if (!ANoteStore)
        return;
    QMutexLocker lock(&FLock);
    for (auto it = FQueue.rbegin(); it != FQueue.rend(); ++it)
        if (it->NoteStore == ANoteStore && it->Token == AToken && it->Guid == AGuid)
            return;
    FQueue.push_back({ANoteStore, AToken, AGuid, AFilename});
}

QList<TNoteStoreTokenGuid> TQoSummaryDownload::NoteStoreTokenGuidList() const
{
    QMutexLocker lock(&FLock);
    return QList<TNoteStoreTokenGuid>(FQueue.begin(), FQueue.end());
}

bool TQoSummaryDownload::TakeHead(TNoteStoreTokenGuid &AItem) const
{
    QMutexLocker lock(&FLock);
    if (FQueue.empty())
        return false;
    AItem = FQueue.front();
    return true;
}

void TQoSummaryDownload::SetOnArrived(std::function<void(const QString &)> AValue)
{
    QMutexLocker lock(&FArrivedLock);
    FOnArrived = std::move(AValue);
}

void TQoSummaryDownload::NotifyArrived(const QString &AFilename) const
{
    std::function<void(const QString &)> onArrived;
    {
        QMutexLocker lock(&FArrivedLock);
        onArrived = FOnArrived;
    }
    if (onArrived)
        onArrived(AFilename);
}

void TQoSummaryDownload::RemoveHead()
{
    QMutexLocker lock(&FLock);
    if (!FQueue.empty())
        FQueue.pop_front();
}

// Makes the client of a call visible to the destructor for as long as the call runs;
// refuses to start once the downloader is stopping.
class TQoSummaryDownload::TCallInProgress {
public:
    TCallInProgress(TQoSummaryDownload &ADownload, const std::shared_ptr<TNoteStoreClient> &AClient)
        : FDownload(ADownload)
    {
        QMutexLocker lock(&FDownload.FLock);
        if (FDownload.FPacer.Stopped())
            throw std::runtime_error("the downloader is stopping");
        FDownload.FCalling = AClient;
    }
    ~TCallInProgress()
    {
        QMutexLocker lock(&FDownload.FLock);
        FDownload.FCalling.reset();
    }
    TCallInProgress(const TCallInProgress &) = delete;
    TCallInProgress &operator=(const TCallInProgress &) = delete;

private:
    TQoSummaryDownload &FDownload;
};

bool TQoSummaryDownload::FetchSummary(const TNoteStoreTokenGuid &AItem)
{
    const QString operation = QStringLiteral("NoteStore.getNoteSearchText(") + AItem.Guid + u')';
    FOwner.AddLogDebug(QStringLiteral("call ") + operation);
    QString error;
    try {
        std::string text;
        {
            TCallInProgress calling(*this, AItem.NoteStore);
            // Calls on the account's clients are serialised with its other users.
            QMutexLocker service(&FOwner.ServiceLock());
            EdamCall([&] {
                AItem.NoteStore->Client().getNoteSearchText(text, QStringToEdam(AItem.Token),
                                                            QStringToEdam(AItem.Guid), true, false);
            });
        }
        const QString folder = QFileInfo(AItem.Filename).absolutePath();
        if (!MakePrivateFolder(folder))
            throw std::runtime_error("cannot create the folder " + folder.toStdString());
        // Written to a temporary file and renamed, so a reader never sees half a summary.
        if (!SaveTextToFile(AItem.Filename, SummaryCut(EdamToQString(text)), false, TTextEncoding::Utf8))
            throw std::runtime_error("cannot write " + AItem.Filename.toStdString());
        FOwner.AddLogDebug(QStringLiteral("done ") + operation);
        return true;
    } catch (const TEdamError &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    FOwner.AddLogDebug(QStringLiteral("error ") + operation + u':' + error);
    return false;
}
