#include "DraftWriter.h"

#include "app/HandOff.h"
#include "foundation/CommonLib.h"

#include <exception>

TDraftWriter::TDraftWriter(std::function<bool(TWorkerGroup::TWork)> AStart) : FStart(std::move(AStart)) {}

QString TDraftWriter::Write(const TJob &AJob)
{
    if (!MakePrivateFolder(AJob.Folder))
        return AJob.Folder;
    // Written to a new file and renamed over the old one, readable by the user only.
    QString why;
    if (!ReplaceFileContent(AJob.Path, AJob.Bytes(), SecretFileMode(), &why))
        return why.isEmpty() ? AJob.Path : why;
    return {};
}

void TDraftWriter::Queue(TJob AJob, QObject *AReceiver, TOnWritten AOnWritten)
{
    const QPointer<QObject> receiver(AReceiver);
    TEntry entry{std::move(AJob), [receiver, onWritten = std::move(AOnWritten)](const QString &AWhy) {
                     HandToMainThread(receiver, [onWritten, AWhy](QObject &) { onWritten(AWhy); });
                 }};
    std::unique_lock lock(FState->Lock);
    // A write still waiting for its turn would only be overwritten.
    if (!FState->Entries.empty() && FState->Entries.back().Job.Path == entry.Job.Path)
        FState->Entries.back() = std::move(entry);
    else
        FState->Entries.push_back(std::move(entry));
    if (FState->Running)
        return;
    FState->Running = true;
    lock.unlock();
    if (!FStart || !FStart([state = FState](std::stop_token) { Drain(state); }))
        Drain(FState);
}

void TDraftWriter::Drain(const std::shared_ptr<TState> &AState)
{
    for (;;) {
        TEntry entry;
        {
            std::lock_guard lock(AState->Lock);
            if (AState->Entries.empty()) {
                AState->Running = false;
                AState->Idle.notify_all();
                return;
            }
            entry = std::move(AState->Entries.front());
            AState->Entries.pop_front();
        }
        QString why;
        try {
            why = Write(entry.Job);
        } catch (const std::exception &AError) {
            // Out of memory for a large text: the queue goes on, and the editor says so.
            why = QString::fromLocal8Bit(AError.what());
        }
        entry.Deliver(why);
    }
}

void TDraftWriter::WaitIdle() const
{
    std::unique_lock lock(FState->Lock);
    FState->Idle.wait(lock, [this] { return !FState->Running; });
}
