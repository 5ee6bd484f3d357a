#include "SearchCache.h"

// Until the SQLite page store exists every account searches the service directly.
std::unique_ptr<ITavroSearchCache> OpenTavroSearchCache(const QString &, const QString &)
{
    return std::make_unique<TNullSearchCache>();
}
