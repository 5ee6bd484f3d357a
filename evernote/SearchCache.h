#pragma once

#include "NoteStore_types.h"

#include <QString>

#include <memory>
#include <optional>

// The per-account cache of search-result pages, keyed by the account's sync update
// count and the search filter. The account opens it at sign-in and uses it only under
// its service lock.
class ITavroSearchCache {
public:
    virtual ~ITavroSearchCache() = default;

    // Stores one page; the result spec is not part of the key.
    virtual bool Add(qint32 ASyncUpdateCount, const evernote::edam::NoteFilter &ANoteFilter,
                     const evernote::edam::NotesMetadataResultSpec &ANotesResultSpec, qint32 AMaxCount,
                     qint32 AOffset, const QString &ALinkedNotebookGuid,
                     const evernote::edam::NotesMetadataList &AResultNotesMetadataList) = 0;
    // A stored page covering the wanted range, or none. Throws std::runtime_error when
    // the cache cannot answer; the caller counts that as a miss.
    virtual std::optional<evernote::edam::NotesMetadataList>
    Find(qint32 ASyncUpdateCount, const evernote::edam::NoteFilter &ANoteFilter,
         const evernote::edam::NotesMetadataResultSpec &ANotesResultSpec, qint32 AMaxCount, qint32 AOffset,
         const QString &ALinkedNotebookGuid) = 0;
    // Deletes pages stored below AUpdateCount; the number of deleted pages, -1 on failure.
    virtual qint32 Clear(qint32 AUpdateCount, bool AVacuum) = 0;
    virtual bool Vacuum() = 0;
};

// Opens the SQLite cache in AFilename, made from ATemplate when missing; throws
// std::runtime_error when no connection can be opened.
std::unique_ptr<ITavroSearchCache> OpenTavroSearchCache(const QString &AFilename, const QString &ATemplate);

// A cache that keeps nothing: every look-up misses and the service answers.
class TNullSearchCache final : public ITavroSearchCache {
public:
    bool Add(qint32, const evernote::edam::NoteFilter &, const evernote::edam::NotesMetadataResultSpec &, qint32,
             qint32, const QString &, const evernote::edam::NotesMetadataList &) override
    {
        return false;
    }
    std::optional<evernote::edam::NotesMetadataList> Find(qint32, const evernote::edam::NoteFilter &,
                                                          const evernote::edam::NotesMetadataResultSpec &, qint32,
                                                          qint32, const QString &) override
    {
        return std::nullopt;
    }
    qint32 Clear(qint32, bool) override { return 0; }
    bool Vacuum() override { return true; }
};
