#include "NotePageLock.h"

#include <QHash>

#include <mutex>

struct TNotePageLock::TEntry {
    std::mutex Mutex;
};

namespace {

// One entry per note being built; an entry goes when its last holder lets go.
std::mutex gTableMutex;
QHash<QString, std::weak_ptr<TNotePageLock::TEntry>> gTable;

} // namespace

TNotePageLock::TNotePageLock(const QString &AKey)
    : FKey(AKey)
{
    {
        std::lock_guard table(gTableMutex);
        FEntry = gTable.value(AKey).lock();
        if (!FEntry) {
            FEntry = std::make_shared<TEntry>();
            gTable.insert(AKey, FEntry);
        }
    }
    FEntry->Mutex.lock();
}

TNotePageLock::~TNotePageLock()
{
    FEntry->Mutex.unlock();
    std::lock_guard table(gTableMutex);
    FEntry.reset();
    const auto it = gTable.find(FKey);
    if (it != gTable.end() && it->expired())
        gTable.erase(it);
}
