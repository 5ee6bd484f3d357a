/*
 * Runs AWork on a new lowest-priority thread, already started when returned.
 */
#include "PacedDownloadQueue.h"

std::unique_ptr<QThread> StartBackgroundWorker(std::function<void()> AWork)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(AWork)));
    thread->start(QThread::LowestPriority);
    return thread;
}
