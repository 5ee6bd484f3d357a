#include "SummaryDownload.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "foundation/CommonLib.h"

#include <NoteStore.h>

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

TQoSummaryDownload::TQoSummaryDownload(TDownloadLog ALog, QMutex &AServiceLock,
                                       std::shared_ptr<platform::IClock> AClock)
    : FLog(std::move(ALog))
    , FServiceLock(AServiceLock)
    , FQueue(
          std::move(AClock),
          [](const TNoteStoreTokenGuid &AQueued, const TNoteStoreTokenGuid &ANew) {
              return AQueued.NoteStore == ANew.NoteStore && AQueued.Token == ANew.Token && AQueued.Guid == ANew.Guid;
          },
          [this] { return [this](const TNoteStoreTokenGuid &AItem) { return FetchSummary(AItem); }; })
{
}

TQoSummaryDownload::~TQoSummaryDownload()
{
    FQueue.Stop();
    {
        // The worker checks the stop under this lock before it starts a call, so a call
        // is either never started or its client is seen here.
        QMutexLocker lock(&FCallLock);
        if (FCalling)
            FCalling->Abort();
    }
    // The queue, the last member, waits for the worker.
}

void TQoSummaryDownload::AddDownload(const std::shared_ptr<TNoteStoreClient> &ANoteStore, const QString &AToken,
                                     const QString &AGuid, const QString &AFilename)
{
    if (!ANoteStore)
        return;
    FQueue.Add({ANoteStore, AToken, AGuid, AFilename});
}

QList<TNoteStoreTokenGuid> TQoSummaryDownload::NoteStoreTokenGuidList() const
{
    return FQueue.Items();
}

void TQoSummaryDownload::SetOnArrived(std::function<void(const QString &)> AValue)
{
    FQueue.SetOnArrived(std::move(AValue));
}

// Makes the client of a call visible to the destructor for as long as the call runs;
// refuses to start once the downloader is stopping.
class TQoSummaryDownload::TCallInProgress {
public:
    TCallInProgress(TQoSummaryDownload &ADownload, const std::shared_ptr<TNoteStoreClient> &AClient)
        : FDownload(ADownload)
    {
        QMutexLocker lock(&FDownload.FCallLock);
        if (FDownload.FQueue.Stopped())
            throw std::runtime_error("the downloader is stopping");
        FDownload.FCalling = AClient;
    }
    ~TCallInProgress()
    {
        QMutexLocker lock(&FDownload.FCallLock);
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
    FLog(QStringLiteral("call ") + operation);
    QString error;
    try {
        std::string text;
        {
            TCallInProgress calling(*this, AItem.NoteStore);
            // Calls on the account's clients are serialised with its other users.
            QMutexLocker service(&FServiceLock);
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
        FLog(QStringLiteral("done ") + operation);
        return true;
    } catch (const TEdamError &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    FLog(QStringLiteral("error ") + operation + u':' + error);
    return false;
}
