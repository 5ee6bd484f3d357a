#pragma once

#include "SearchCache.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSqlQuery;

// A database failure of the search cache (no tables, a locked or broken file).
class TSqliteCacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The search cache on SQLite: one row per stored page in find_note_filter, one row per
// note of a page in notes_metadata_list. A page is found again by the sync update count,
// the filter's key fields and a window of results that the stored page covers.
//
// Not thread-safe: the account uses it under its service lock only, from whichever
// thread holds that lock.
class TTavroEvernoteSqliteCache final : public ITavroSearchCache {
public:
    // Opens AFilename; a missing file is first copied from ATemplate when that exists.
    // Missing tables are created; a file that is no usable database is replaced by a
    // fresh one. Throws TSqliteCacheError when no connection can be opened at all.
    TTavroEvernoteSqliteCache(const QString &AFilename, const QString &ATemplate);
    ~TTavroEvernoteSqliteCache() override;
    TTavroEvernoteSqliteCache(const TTavroEvernoteSqliteCache &) = delete;
    TTavroEvernoteSqliteCache &operator=(const TTavroEvernoteSqliteCache &) = delete;

    // The page and its notes in one transaction; false (rolled back) on any failure.
    bool Add(qint32 ASyncUpdateCount, const evernote::edam::NoteFilter &ANoteFilter,
             const evernote::edam::NotesMetadataResultSpec &ANotesResultSpec, qint32 AMaxCount, qint32 AOffset,
             const QString &ALinkedNotebookGuid,
             const evernote::edam::NotesMetadataList &AResultNotesMetadataList) override;
    // The newest stored page of the same key whose window covers the wanted one. Throws
    // TSqliteCacheError when the database cannot answer.
    std::optional<evernote::edam::NotesMetadataList> Find(qint32 ASyncUpdateCount,
                                                          const evernote::edam::NoteFilter &ANoteFilter,
                                                          const evernote::edam::NotesMetadataResultSpec &ANotesResultSpec,
                                                          qint32 AMaxCount, qint32 AOffset,
                                                          const QString &ALinkedNotebookGuid) override;
    // Deletes every page (AUpdateCount below 0) or those of older update counts. A file
    // that turns out broken is rebuilt empty (result 0). -1 when nothing could be done.
    qint32 Clear(qint32 AUpdateCount, bool AVacuum) override;
    bool Vacuum() override;

    QString Filename() const { return FFilename; }
    // Rows were deleted since the last successful vacuum.
    bool UpdatedIndex() const { return FUpdatedIndex; }

    // Writes an empty cache database with the tables to AFilename (the shipped template).
    static bool CreateTemplate(const QString &AFilename);

private:
    // Throws TSqliteCacheError when the connection does not open.
    void OpenConnection(const QString &ATemplate);
    void CloseConnection();
    // Foreign keys on, tables present and usable; false when the file cannot serve.
    bool PrepareSchema();
    // Replaces the file with a fresh database; false when even that fails.
    bool Rebuild();

    QString FFilename;
    QString FTemplate;
    QString FConnectionName;
    QSqlDatabase FDConnection;
    std::unique_ptr<QSqlQuery> FDQuery;
    bool FUpdatedIndex = false;
    bool FReady = false;
};

// The platform's comma text of GUIDs: sorted ascending (locale-aware, ignoring letter
// case), joined by ","; an item that holds a blank, a control character, a comma or a
// double quote is quoted.
QString GuidsToCommaText(const std::vector<std::string> &AGuids);
// Splits comma text at commas and blanks outside double quotes.
std::vector<std::string> CommaTextToGuids(const QString &AText);
