/*
 * Backs the search-cache interface with the SQLite cache of EvernoteSqliteCache.
 */
#include "SearchCache.h"

#include "EvernoteSqliteCache.h"

std::unique_ptr<ITavroSearchCache> OpenTavroSearchCache(const QString &AFilename, const QString &ATemplate)
{
    return std::make_unique<TTavroEvernoteSqliteCache>(AFilename, ATemplate);
}
