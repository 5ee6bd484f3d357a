/*
 * Caches pages of note-search results in a SQLite file so that a repeated search at the same sync
 * count can be answered without the service. Each stored page is one find_note_filter row holding
 * the search's parameters, offset and count. Its notes are notes_metadata_list rows keyed by that
 * row's id and by their absolute position in the result. The constructor opens the file (seeding
 * it from a template when it is absent) and checks the schema, rebuilding the file when that
 * fails; FReady gates every later call. Add stores a page in one transaction, Find returns the
 * newest page covering a requested range, and Clear drops pages older than a sync count.
 */
#include "EvernoteSqliteCache.h"

#include "EdamText.h"
#include "foundation/CommonLib.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace edam = evernote::edam;

namespace {

// AUTOINCREMENT keeps ids of deleted pages from coming back, and the cascade removes a
// page's notes with it; either alone would keep old notes from reappearing.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS find_note_filter ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " sync_update_count INTEGER NOT NULL DEFAULT 0,"
    " offset INTEGER NOT NULL DEFAULT 0,"
    " max_notes INTEGER NOT NULL DEFAULT 0,"
    " words TEXT NOT NULL DEFAULT '',"
    " sort_order INTEGER NOT NULL DEFAULT 0,"
    " ascending INTEGER NOT NULL DEFAULT 0,"
    " notebook_guid TEXT NOT NULL DEFAULT '',"
    " tag_guids TEXT NOT NULL DEFAULT '',"
    " inactive INTEGER NOT NULL DEFAULT 0,"
    " linked_notebook_guid TEXT NOT NULL DEFAULT '',"
    " result_total_notes INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS find_note_filter_key"
    " ON find_note_filter (sync_update_count, words, notebook_guid, tag_guids)",
    "CREATE TABLE IF NOT EXISTS notes_metadata_list ("
    " find_note_filter_id INTEGER NOT NULL REFERENCES find_note_filter (id) ON DELETE CASCADE,"
    " find_order INTEGER NOT NULL,"
    " guid TEXT NOT NULL DEFAULT '',"
    " title TEXT NOT NULL DEFAULT '',"
    " content_length INTEGER NOT NULL DEFAULT 0,"
    " created INTEGER NOT NULL DEFAULT 0,"
    " updated INTEGER NOT NULL DEFAULT 0,"
    " deleted INTEGER NOT NULL DEFAULT 0,"
    " update_sequence_num INTEGER NOT NULL DEFAULT 0,"
    " notebook_guid TEXT NOT NULL DEFAULT '',"
    " tag_guids TEXT NOT NULL DEFAULT '',"
    " attributes_source_url TEXT NOT NULL DEFAULT '',"
    " largest_resource_mime TEXT NOT NULL DEFAULT '',"
    " largest_resource_size INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS notes_metadata_list_page"
    " ON notes_metadata_list (find_note_filter_id, find_order)",
};

// The column list must stay in step with kSchema; PrepareSchema checks this by preparing the
// statement.
const QString kInsertFilter = QStringLiteral(
    "INSERT INTO find_note_filter (sync_update_count, offset, max_notes, words, sort_order, ascending, "
    "notebook_guid, tag_guids, inactive, linked_notebook_guid, result_total_notes) VALUES(:sync_update_count, "
    ":offset, :max_notes, :words, :sort_order, :ascending, :notebook_guid, :tag_guids, :inactive, "
    ":linked_notebook_guid, :result_total_notes);");

// The time placeholders end in an underscore (":created_"), and Add binds those exact names; a
// mismatched name would leave the value unbound.
const QString kInsertNote = QStringLiteral(
    "INSERT INTO notes_metadata_list (find_note_filter_id, find_order, guid, title, content_length, created, "
    "updated, deleted, update_sequence_num, notebook_guid, tag_guids, attributes_source_url, "
    "largest_resource_mime, largest_resource_size) VALUES(:find_note_filter_id, :find_order, :guid, :title, "
    ":content_length, :created_, :updated_, :deleted_, :update_sequence_num, :notebook_guid, :tag_guids, "
    ":attributes_source_url, :largest_resource_mime, :largest_resource_size);");

// A stored page matches when it has the same sync count and filter and its range
// offset..offset+max_notes-1 covers the requested one. Example: stored offset 0 with 50 notes
// covers 0..49. A request at offset 20 for 10 notes (end 29) hits, and one at offset 40 for 20
// notes (end 59) misses. The newest matching row wins.
const QString kFindFilter = QStringLiteral(
    "SELECT * FROM find_note_filter WHERE (sync_update_count = :sync_update_count) AND(offset <= :start_index) "
    "AND (offset + max_notes -1 >= :end_index) AND(words = :words) AND(sort_order = :sort_order) "
    "AND(ascending = :ascending) AND(notebook_guid = :notebook_guid) AND(tag_guids = :tag_guids) "
    "AND(inactive = :inactive) AND(linked_notebook_guid = :linked_notebook_guid) ORDER BY id DESC LIMIT 1");

// find_order holds absolute positions in the search result, so the requested range selects rows
// directly, whatever the stored page's own offset.
const QString kFindNotes = QStringLiteral(
    "SELECT * FROM notes_metadata_list WHERE (find_note_filter_id = :find_note_filter_id) "
    "AND (find_order >= :start_id) AND (find_order <= :end_id) ORDER BY find_order");

// SQLite's primary result codes that mean the file cannot serve as this cache.
bool IsBrokenDatabase(const QSqlError &AError)
{
    // The native code arrives as text. Masking the low eight bits reduces an extended result code
    // to its primary code. Text that is not a number gives ok false, and the error counts as not
    // broken.
    bool ok = false;
    const int code = AError.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 1 /* no such table or column */ || code == 11 /* corrupt */ || code == 26 /* not a database */);
}

// Qt binds a null QString as SQL NULL; the cache stores empty texts as ''.
QString Text(const std::string &AText)
{
    QString text = EdamToQString(AText);
    return text.isNull() ? QStringLiteral("") : text;
}

QString Text(const QString &AText)
{
    return AText.isNull() ? QStringLiteral("") : AText;
}

QString ErrorText(const QString &AWhat, const QSqlError &AError)
{
    return AWhat + QStringLiteral(": ") + AError.text();
}

// Shared by every instance; being atomic, it gives distinct numbers even when caches are built on
// several threads.
std::atomic<quint64> GConnectionNumber{0};

} // namespace

// Turns a GUID list into one canonical text for storing and matching. Because the lookup compares
// tag_guids for equality, one set given in any order must yield the same text. Example: {"b","A"}
// gives "A,b", and an item a"b is written as "a""b" in quotes.
QString GuidsToCommaText(const std::vector<std::string> &AGuids)
{
    QStringList guids;
    guids.reserve(static_cast<qsizetype>(AGuids.size()));
    for (const std::string &guid : AGuids)
        guids << EdamToQString(guid);
    // One collator per thread, built once and set to compare without regard to case.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Ties of the collation fall back to code units, so one set always gives one text.
    std::sort(guids.begin(), guids.end(), [](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QStringList items;
    items.reserve(guids.size());
    for (const QString &guid : guids) {
        // Empty items are quoted as well, so they survive as "" instead of vanishing between
        // commas.
        const bool quote = guid.isEmpty() || std::any_of(guid.begin(), guid.end(), [](QChar c) {
                               return c.unicode() <= u' ' || c == u',' || c == u'"';
                           });
        items << (quote ? u'"' + QString(guid).replace(u'"', QStringLiteral("\"\"")) + u'"' : guid);
    }
    // Never a null text: Qt would bind it as SQL NULL.
    return items.isEmpty() ? QStringLiteral("") : items.join(u',');
}

// Reverses GuidsToCommaText. Commas and any character at or below a space separate items, and a
// quoted item runs to its closing quote, with "" read as one quote. Example: a, "x""y",,b gives a,
// x"y and b. An unclosed quote takes the rest of the text.
std::vector<std::string> CommaTextToGuids(const QString &AText)
{
    std::vector<std::string> guids;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        // Runs of commas or blanks are skipped together, so they produce no empty items; only a
        // quoted "" yields one.
        while (i < n && (AText[i] == u',' || AText[i].unicode() <= u' '))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (AText[i] == u'"') {
            ++i;
            while (i < n) {
                if (AText[i] == u'"') {
                    // A doubled quote inside a quoted item stands for one quote character and does
                    // not end the item.
                    if (i + 1 < n && AText[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
        } else {
            // An unquoted item ends at the first comma or blank.
            while (i < n && AText[i] != u',' && AText[i].unicode() > u' ')
                item += AText[i++];
        }
        guids.push_back(QStringToEdam(item));
    }
    return guids;
}

// Opening can throw TSqliteCacheError. A schema that fails its check instead triggers Rebuild, and
// FReady stays false when that fails too.
TTavroEvernoteSqliteCache::TTavroEvernoteSqliteCache(const QString &AFilename, const QString &ATemplate)
    : FFilename(AFilename)
    , FTemplate(ATemplate)
    , FConnectionName(QStringLiteral("sorvanel-search-cache-") + QString::number(++GConnectionNumber))
{
    OpenConnection(FTemplate);
    FReady = PrepareSchema() || Rebuild();
}

TTavroEvernoteSqliteCache::~TTavroEvernoteSqliteCache()
{
    CloseConnection();
}

void TTavroEvernoteSqliteCache::OpenConnection(const QString &ATemplate)
{
    // The template is copied only when the cache file is absent; an existing file is kept as it
    // is.
    if (!QFileInfo::exists(FFilename) && !ATemplate.isEmpty() && QFileInfo::exists(ATemplate)) {
        // An installed template may be read-only; the copy must take writes.
        if (CopyFileForce(ATemplate, FFilename, false, false))
            QFile::setPermissions(FFilename, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The folder must exist before opening, since SQLite does not create missing directories.
    MakePrivateFolder(QFileInfo(FFilename).absolutePath());

    FDConnection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
    FDConnection.setDatabaseName(FFilename);
    // On failure, the connection is removed from the registry before throwing so that its name
    // does not linger.
    if (!FDConnection.open()) {
        const QString error = ErrorText(FFilename, FDConnection.lastError());
        CloseConnection();
        throw TSqliteCacheError(error.toStdString());
    }
    // One query object serves every statement of this cache. It must be released before the
    // connection is closed.
    FDQuery = std::make_unique<QSqlQuery>(FDConnection);
}

void TTavroEvernoteSqliteCache::CloseConnection()
{
    // The order matters: the query is dropped, the connection closed, and the member handle
    // cleared before removeDatabase runs, since Qt warns when a removed connection is still
    // referenced.
    FReady = false;
    FDQuery.reset();
    if (FDConnection.isValid())
        FDConnection.close();
    FDConnection = QSqlDatabase();
    if (QSqlDatabase::contains(FConnectionName))
        QSqlDatabase::removeDatabase(FConnectionName);
}

bool TTavroEvernoteSqliteCache::PrepareSchema()
{
    // Without it the cascade does nothing; it holds per connection.
    if (!FDQuery->exec(QStringLiteral("PRAGMA foreign_keys=ON;")))
        return false;
    // CREATE ... IF NOT EXISTS leaves an existing file's tables as they are. An older file with
    // missing columns therefore passes here and is caught by the prepare step below.
    for (const char *statement : kSchema)
        if (!FDQuery->exec(QString::fromLatin1(statement)))
            return false;
    // Preparing checks every table and column the statements name.
    for (const QString *statement : {&kInsertFilter, &kInsertNote, &kFindFilter, &kFindNotes})
        if (!FDQuery->prepare(*statement))
            return false;
    // Releases the last prepared statement so that no statement stays active on the connection.
    FDQuery->finish();
    return true;
}

// The database and its journal, WAL and shared-memory files are deleted so that nothing stale is
// replayed into the new file. Returns false when even a fresh file cannot be opened.
bool TTavroEvernoteSqliteCache::Rebuild()
{
    const QString suffixes[] = {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    // First from the template; a template that cannot serve either gives way to the
    // tables made here.
    for (const bool fromTemplate : {true, false}) {
        // The connection is closed before its files are removed, and again on the second pass
        // after the template failed.
        CloseConnection();
        for (const QString &suffix : suffixes)
            QFile::remove(FFilename + suffix);
        try {
            OpenConnection(fromTemplate ? FTemplate : QString());
        } catch (const TSqliteCacheError &) {
            return false;
        }
        if (PrepareSchema()) {
            FReady = true;
            return true;
        }
    }
    return false;
}

// Returns false without FReady or on any failure, rolling back so that no half-written page stays.
// The result spec is not used.
bool TTavroEvernoteSqliteCache::Add(qint32 ASyncUpdateCount, const edam::NoteFilter &ANoteFilter,
                                    const edam::NotesMetadataResultSpec &, qint32 AMaxCount, qint32 AOffset,
                                    const QString &ALinkedNotebookGuid,
                                    const edam::NotesMetadataList &AResultNotesMetadataList)
{
    if (!FReady || !FDConnection.transaction())
        return false;

    QSqlQuery &q = *FDQuery;
    // Written as a lambda so that each early failure falls through to the single finish, commit or
    // rollback below.
    const auto store = [&]() -> bool {
        if (!q.prepare(kInsertFilter))
            return false;
        q.bindValue(QStringLiteral(":sync_update_count"), ASyncUpdateCount);
        q.bindValue(QStringLiteral(":offset"), AOffset);
        q.bindValue(QStringLiteral(":max_notes"), AMaxCount);
        q.bindValue(QStringLiteral(":words"), Text(ANoteFilter.words));
        q.bindValue(QStringLiteral(":sort_order"), ANoteFilter.order);
        q.bindValue(QStringLiteral(":ascending"), ANoteFilter.ascending ? 1 : 0);
        q.bindValue(QStringLiteral(":notebook_guid"), Text(ANoteFilter.notebookGuid));
        q.bindValue(QStringLiteral(":tag_guids"), GuidsToCommaText(ANoteFilter.tagGuids));
        q.bindValue(QStringLiteral(":inactive"), ANoteFilter.inactive ? 1 : 0);
        q.bindValue(QStringLiteral(":linked_notebook_guid"), Text(ALinkedNotebookGuid));
        q.bindValue(QStringLiteral(":result_total_notes"), AResultNotesMetadataList.totalNotes);
        if (!q.exec())
            return false;
        // The new filter row's id ties the notes to their page, and the cascade removes them
        // together.
        const QVariant id = q.lastInsertId();
        if (!id.isValid())
            return false;

        if (!q.prepare(kInsertNote))
            return false;
        // Positions start at AOffset so that find_order holds absolute positions. Example: offset
        // 50 with three notes stores 50, 51 and 52.
        qint32 order = AOffset;
        for (const edam::NoteMetadata &note : AResultNotesMetadataList.notes) {
            const auto &set = note.__isset;
            q.bindValue(QStringLiteral(":find_note_filter_id"), id);
            q.bindValue(QStringLiteral(":find_order"), order++);
            q.bindValue(QStringLiteral(":guid"), Text(note.guid));
            // Fields the service did not send are stored as '' or 0, and Find cannot tell these
            // apart from real empty values.
            q.bindValue(QStringLiteral(":title"), Text(set.title ? note.title : std::string()));
            q.bindValue(QStringLiteral(":content_length"), set.contentLength ? note.contentLength : 0);
            q.bindValue(QStringLiteral(":created_"), qint64(set.created ? note.created : 0));
            q.bindValue(QStringLiteral(":updated_"), qint64(set.updated ? note.updated : 0));
            q.bindValue(QStringLiteral(":deleted_"), qint64(set.deleted ? note.deleted : 0));
            q.bindValue(QStringLiteral(":update_sequence_num"), set.updateSequenceNum ? note.updateSequenceNum : 0);
            q.bindValue(QStringLiteral(":notebook_guid"), Text(set.notebookGuid ? note.notebookGuid : std::string()));
            q.bindValue(QStringLiteral(":tag_guids"),
                        set.tagGuids ? GuidsToCommaText(note.tagGuids) : QStringLiteral(""));
            q.bindValue(QStringLiteral(":attributes_source_url"),
                        Text(set.attributes && note.attributes.__isset.sourceURL ? note.attributes.sourceURL
                                                                                 : std::string()));
            q.bindValue(QStringLiteral(":largest_resource_mime"),
                        Text(set.largestResourceMime ? note.largestResourceMime : std::string()));
            q.bindValue(QStringLiteral(":largest_resource_size"),
                        set.largestResourceSize ? note.largestResourceSize : 0);
            if (!q.exec())
                return false;
        }
        return true;
    };

    const bool stored = store();
    // Releases the statement before the transaction ends, on success and on failure alike.
    q.finish();
    if (stored && FDConnection.commit())
        return true;
    FDConnection.rollback();
    return false;
}

// Throws when the cache is not ready or a statement fails, and returns nullopt when no stored page
// covers the range.
std::optional<edam::NotesMetadataList> TTavroEvernoteSqliteCache::Find(qint32 ASyncUpdateCount,
                                                                      const edam::NoteFilter &ANoteFilter,
                                                                      const edam::NotesMetadataResultSpec &,
                                                                      qint32 AMaxCount, qint32 AOffset,
                                                                      const QString &ALinkedNotebookGuid)
{
    if (!FReady)
        throw TSqliteCacheError(FFilename.toStdString() + ": the search cache is not usable");

    QSqlQuery &q = *FDQuery;
    const auto fail = [&](const char *AWhat) {
        const QString error = ErrorText(QString::fromLatin1(AWhat), q.lastError());
        q.finish();
        throw TSqliteCacheError(error.toStdString());
    };
    // The last wanted position. Example: offset 20 and 10 notes give 29.
    const qint32 endIndex = AOffset + AMaxCount - 1;

    if (!q.prepare(kFindFilter))
        fail("find_note_filter");
    q.bindValue(QStringLiteral(":sync_update_count"), ASyncUpdateCount);
    q.bindValue(QStringLiteral(":start_index"), AOffset);
    q.bindValue(QStringLiteral(":end_index"), endIndex);
    q.bindValue(QStringLiteral(":words"), Text(ANoteFilter.words));
    q.bindValue(QStringLiteral(":sort_order"), ANoteFilter.order);
    q.bindValue(QStringLiteral(":ascending"), ANoteFilter.ascending ? 1 : 0);
    q.bindValue(QStringLiteral(":notebook_guid"), Text(ANoteFilter.notebookGuid));
    q.bindValue(QStringLiteral(":tag_guids"), GuidsToCommaText(ANoteFilter.tagGuids));
    q.bindValue(QStringLiteral(":inactive"), ANoteFilter.inactive ? 1 : 0);
    q.bindValue(QStringLiteral(":linked_notebook_guid"), Text(ALinkedNotebookGuid));
    if (!q.exec())
        fail("find_note_filter");
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    const qint64 id = q.value(QStringLiteral("id")).toLongLong();
    // The total of the whole search as the service reported it when the page was stored.
    const qint32 total = static_cast<qint32>(q.value(QStringLiteral("result_total_notes")).toLongLong());
    q.finish();

    if (!q.prepare(kFindNotes))
        fail("notes_metadata_list");
    q.bindValue(QStringLiteral(":find_note_filter_id"), id);
    q.bindValue(QStringLiteral(":start_id"), AOffset);
    q.bindValue(QStringLiteral(":end_id"), endIndex);
    if (!q.exec())
        fail("notes_metadata_list");

    // Column indexes are looked up by name because the query uses SELECT *, so the code does not
    // depend on column order.
    const QSqlRecord columns = q.record();
    const int cGuid = columns.indexOf(QStringLiteral("guid"));
    const int cTitle = columns.indexOf(QStringLiteral("title"));
    const int cContentLength = columns.indexOf(QStringLiteral("content_length"));
    const int cCreated = columns.indexOf(QStringLiteral("created"));
    const int cUpdated = columns.indexOf(QStringLiteral("updated"));
    const int cDeleted = columns.indexOf(QStringLiteral("deleted"));
    const int cUsn = columns.indexOf(QStringLiteral("update_sequence_num"));
    const int cNotebook = columns.indexOf(QStringLiteral("notebook_guid"));
    const int cTags = columns.indexOf(QStringLiteral("tag_guids"));
    const int cSourceUrl = columns.indexOf(QStringLiteral("attributes_source_url"));
    const int cMime = columns.indexOf(QStringLiteral("largest_resource_mime"));
    const int cSize = columns.indexOf(QStringLiteral("largest_resource_size"));
    const auto text = [&q](int AColumn) { return QStringToEdam(q.value(AColumn).toString()); };
    const auto number = [&q](int AColumn) { return q.value(AColumn).toLongLong(); };

    edam::NotesMetadataList page;
    // Every field is marked set, even empty texts and zeros, since the cache cannot tell sent
    // values from missing ones. Tags are set only when non-empty, so an untagged note has no
    // tagGuids list.
    while (q.next()) {
        edam::NoteMetadata note;
        note.__set_guid(text(cGuid));
        note.__set_title(text(cTitle));
        note.__set_contentLength(static_cast<int32_t>(number(cContentLength)));
        note.__set_created(number(cCreated));
        note.__set_updated(number(cUpdated));
        note.__set_deleted(number(cDeleted));
        note.__set_updateSequenceNum(static_cast<int32_t>(number(cUsn)));
        note.__set_notebookGuid(text(cNotebook));
        const QString tags = q.value(cTags).toString();
        if (!tags.isEmpty())
            note.__set_tagGuids(CommaTextToGuids(tags));
        note.__set_largestResourceMime(text(cMime));
        note.__set_largestResourceSize(static_cast<int32_t>(number(cSize)));
        // The attributes carry only the source URL; no other attribute is stored.
        edam::NoteAttributes attributes;
        attributes.__set_sourceURL(text(cSourceUrl));
        note.__set_attributes(attributes);
        page.notes.push_back(std::move(note));
    }
    q.finish();
    // startIndex is the requested offset, not the stored page's. The page can hold fewer than
    // AMaxCount notes when the stored search returned fewer than it asked for.
    page.startIndex = AOffset;
    page.totalNotes = total;
    return page;
}

// A negative count deletes every page; otherwise only pages with an older sync count go, and the
// cascade takes their notes. Returns the number of pages removed, 0 after a rebuild, or -1.
// Example: pages at counts 5, 7 and 9 with Clear(8) remove the first two and return 2.
qint32 TTavroEvernoteSqliteCache::Clear(qint32 AUpdateCount, bool AVacuum)
{
    if (!FReady)
        return Rebuild() ? 0 : -1;

    QSqlQuery &q = *FDQuery;
    bool ok;
    if (AUpdateCount < 0) {
        ok = q.exec(QStringLiteral("DELETE FROM find_note_filter;"));
    } else {
        ok = q.prepare(QStringLiteral("DELETE FROM find_note_filter WHERE (sync_update_count < :sync_update_count);"));
        if (ok) {
            q.bindValue(QStringLiteral(":sync_update_count"), AUpdateCount);
            ok = q.exec();
        }
    }
    if (!ok) {
        const bool broken = IsBrokenDatabase(q.lastError());
        q.finish();
        // A cache that cannot even delete is worth nothing: start it afresh.
        return broken && Rebuild() ? 0 : -1;
    }
    // Counts only find_note_filter rows; notes removed by the cascade are not included.
    const qint32 deleted = q.numRowsAffected();
    q.finish();

    // Stays set until a vacuum succeeds, recording deletions not yet compacted.
    FUpdatedIndex = FUpdatedIndex || deleted > 0;
    if (AVacuum && deleted > 0)
        Vacuum();
    return deleted;
}

bool TTavroEvernoteSqliteCache::Vacuum()
{
    if (!FReady)
        return false;
    const bool ok = FDQuery->exec(QStringLiteral("VACUUM;"));
    FDQuery->finish();
    if (ok)
        FUpdatedIndex = false;
    return ok;
}

// Builds a fresh, empty cache file for later use as a template and refuses an existing file. The
// local instance closes its connection when it leaves scope, after the vacuum has compacted the
// file.
bool TTavroEvernoteSqliteCache::CreateTemplate(const QString &AFilename)
{
    if (QFileInfo::exists(AFilename))
        return false;
    try {
        TTavroEvernoteSqliteCache cache(AFilename, QString());
        return cache.FReady && cache.Vacuum();
    } catch (const TSqliteCacheError &) {
        return false;
    }
}
