/*
 * Tests TTavroEvernoteSqliteCache, a SQLite store of note-search result pages, together with the
 * comma-text helpers for GUID lists. A page is stored and found under an update count, a search
 * filter, a result spec and an optional linked notebook GUID. Find answers only when a stored page
 * covers the window asked for, and Clear(n, …) removes pages stored under an update count other
 * than n. The helpers build notes named guid-N, so an expected answer can be written as a
 * GuidRange. CountRows and RunSql open their own connections to count or damage the cache's tables
 * from outside.
 */
#include "evernote/EvernoteSqliteCache.h"
#include "evernote/FindNoteThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace edam = evernote::edam;

namespace {

using testsupport::TempDirTest;

edam::NoteMetadata Note(int AIndex)
{
    // Every field scales with the index, so any two notes differ in every field.
    edam::NoteMetadata note;
    note.__set_guid("guid-" + std::to_string(AIndex));
    note.__set_title("Title " + std::to_string(AIndex));
    note.__set_created(1000LL * AIndex);
    note.__set_updated(2000LL * AIndex);
    note.__set_updateSequenceNum(AIndex);
    note.__set_notebookGuid("nb");
    return note;
}

// A page of ACount notes starting at AOffset, from a result of ATotal notes.
edam::NotesMetadataList Page(int AOffset, int ACount, int ATotal)
{
    edam::NotesMetadataList page;
    // The start index also sets the first GUID, which lets a test tell from the GUIDs which stored
    // page answered.
    page.startIndex = AOffset;
    page.totalNotes = ATotal;
    for (int i = 0; i < ACount; ++i)
        page.notes.push_back(Note(AOffset + i));
    return page;
}

edam::NoteFilter Filter(const QString &AWords, const QStringList &ATags = {}, bool AInactive = false)
{
    // The other filter arguments are fixed, so only words, tags and the inactive flag vary between
    // searches.
    return MakeFindNoteFilter(2, false, AWords, QString(), ATags, AInactive);
}

const edam::NotesMetadataResultSpec kSpec = MakeFindNotesResultSpec(false);

std::vector<std::string> Guids(const edam::NotesMetadataList &APage)
{
    std::vector<std::string> guids;
    for (const auto &note : APage.notes)
        guids.push_back(note.guid);
    return guids;
}

// Both ends are inclusive: GuidRange(5, 14) gives ten GUIDs.
std::vector<std::string> GuidRange(int AFirst, int ALast)
{
    std::vector<std::string> guids;
    for (int i = AFirst; i <= ALast; ++i)
        guids.push_back("guid-" + std::to_string(i));
    return guids;
}

// Rows of a table, read over a connection of its own.
qint64 CountRows(const QString &AFile, const QString &ATable)
{
    // Returns -1 when the file cannot be opened or the query fails.
    qint64 count = -1;
    {
        // The connection is scoped to this block so that no handle is alive when removeDatabase
        // runs, as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count-rows");
        db.setDatabaseName(AFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT COUNT(*) FROM " + ATable) && q.next())
                count = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase("count-rows");
    return count;
}

bool RunSql(const QString &AFile, const QString &ASql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "run-sql");
        db.setDatabaseName(AFile);
        ok = db.open() && QSqlQuery(db).exec(ASql);
    }
    QSqlDatabase::removeDatabase("run-sql");
    return ok;
}

class SqliteCacheTest : public TempDirTest {
protected:
    // The file sits in the same user-cache folder, named by shard and user id, that an account
    // uses.
    QString File() const { return PathOf("user-cache/s1-7.sqlite"); }
};

TEST_F(SqliteCacheTest, WindowsCoveredByStoredPages)
{
    TTavroEvernoteSqliteCache cache(File(), QString());
    // The rocket page covers offsets 0 to 19 of a 60-note result.
    ASSERT_TRUE(cache.Add(7, Filter("rocket"), kSpec, 20, 0, {}, Page(0, 20, 60)));
    // Only 3 notes exist for short, so this page holds the whole result.
    ASSERT_TRUE(cache.Add(7, Filter("short"), kSpec, 50, 0, {}, Page(0, 3, 3)));

    const struct {
        const char *words;
        int offset, count;
        bool hit;
        std::vector<std::string> guids;
        int total;
    } cases[] = {
        {"rocket", 0, 20, true, GuidRange(0, 19), 60},
        {"rocket", 5, 10, true, GuidRange(5, 14), 60},
        {"rocket", 19, 1, true, GuidRange(19, 19), 60},
        {"rocket", 0, 50, false, {}, 0},
        {"rocket", 15, 10, false, {}, 0},
        {"Rocket", 0, 20, false, {}, 0},
        {"short", 10, 40, true, {}, 3},
        {"short", 0, 50, true, GuidRange(0, 2), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.words) + " " + std::to_string(c.offset) + "+" + std::to_string(c.count));
        const auto page = cache.Find(7, Filter(c.words), kSpec, c.count, c.offset, {});
        ASSERT_EQ(page.has_value(), c.hit);
        if (!page)
            continue;
        EXPECT_EQ(Guids(*page), c.guids);
        EXPECT_EQ(page->totalNotes, c.total);
    }
    // A different update count misses.
    EXPECT_FALSE(cache.Find(8, Filter("rocket"), kSpec, 20, 0, {}));
}

TEST_F(SqliteCacheTest, KeyFieldsKeepPagesApart)
{
    TTavroEvernoteSqliteCache cache(File(), QString());
    ASSERT_TRUE(cache.Add(7, Filter("w", {"B-tag", "a-tag", "C-tag"}), kSpec, 10, 0, {}, Page(0, 1, 1)));
    // Start indexes 100 and 200 mark which of these pages answers a search.
    ASSERT_TRUE(cache.Add(7, Filter("w", {}, true), kSpec, 10, 0, {}, Page(100, 2, 2)));
    ASSERT_TRUE(cache.Add(7, Filter("w"), kSpec, 10, 0, "linked-1", Page(200, 3, 3)));

    // The tag list is a set: any order finds the page.
    const auto tagged = cache.Find(7, Filter("w", {"c-TAG", "B-tag", "a-tag"}), kSpec, 10, 0, {});
    // Tags compare case-sensitively: c-TAG does not match C-tag.
    ASSERT_FALSE(tagged);
    const auto sameCase = cache.Find(7, Filter("w", {"C-tag", "a-tag", "B-tag"}), kSpec, 10, 0, {});
    ASSERT_TRUE(sameCase);
    EXPECT_EQ(Guids(*sameCase), GuidRange(0, 0));

    const auto trash = cache.Find(7, Filter("w", {}, true), kSpec, 10, 0, {});
    ASSERT_TRUE(trash);
    EXPECT_EQ(Guids(*trash), GuidRange(100, 101));
    const auto linked = cache.Find(7, Filter("w"), kSpec, 10, 0, "linked-1");
    ASSERT_TRUE(linked);
    EXPECT_EQ(Guids(*linked), GuidRange(200, 202));
    // Neither the trash nor the linked notebook answers the plain search.
    EXPECT_FALSE(cache.Find(7, Filter("w"), kSpec, 10, 0, {}));

    // Changing the filter's order or its notebook GUID also gives a miss.
    auto other = Filter("w");
    other.__set_order(5);
    EXPECT_FALSE(cache.Find(7, other, kSpec, 10, 0, "linked-1"));
    other = Filter("w");
    other.__set_notebookGuid("nb-1");
    EXPECT_FALSE(cache.Find(7, other, kSpec, 10, 0, "linked-1"));

    // The newest of two pages covering the window answers.
    ASSERT_TRUE(cache.Add(7, Filter("w"), kSpec, 10, 0, "linked-1", Page(300, 1, 1)));
    // The window 0+5 lies inside both linked pages, and the newer page with GUID guid-300 wins.
    EXPECT_EQ(Guids(*cache.Find(7, Filter("w"), kSpec, 5, 0, "linked-1")), GuidRange(300, 300));
}

TEST_F(SqliteCacheTest, EveryFieldComesBackSet)
{
    TTavroEvernoteSqliteCache cache(File(), QString());
    edam::NotesMetadataList page;
    page.totalNotes = 2;
    edam::NoteMetadata full;
    full.__set_guid("g-full");
    full.__set_title("Tïtle, \"quoted\"");
    full.__set_contentLength(321);
    full.__set_created(-1500);
    full.__set_updated(1700000000123LL);
    full.__set_deleted(1700000000999LL);
    full.__set_updateSequenceNum(77);
    full.__set_notebookGuid("nb-1");
    // The tag GUIDs are stored unsorted.
    full.__set_tagGuids({"t-b", "T-a"});
    edam::NoteAttributes attributes;
    attributes.__set_sourceURL("https://example.com/a?b=c");
    full.__set_attributes(attributes);
    full.__set_largestResourceMime("image/png");
    full.__set_largestResourceSize(4096);
    edam::NoteMetadata bare;
    bare.__set_guid("g-bare");
    page.notes = {full, bare};
    ASSERT_TRUE(cache.Add(3, Filter(""), kSpec, 10, 40, {}, page));

    const auto found = cache.Find(3, Filter(""), kSpec, 10, 40, {});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->notes.size(), 2u);
    EXPECT_EQ(found->totalNotes, 2);
    const auto &a = found->notes[0];
    EXPECT_EQ(a.guid, "g-full");
    EXPECT_EQ(a.title, "Tïtle, \"quoted\"");
    EXPECT_EQ(a.contentLength, 321);
    EXPECT_EQ(a.created, -1500);
    EXPECT_EQ(a.updated, 1700000000123LL);
    EXPECT_EQ(a.deleted, 1700000000999LL);
    EXPECT_EQ(a.updateSequenceNum, 77);
    EXPECT_EQ(a.notebookGuid, "nb-1");
    // They come back in byte order, upper case first.
    EXPECT_EQ(a.tagGuids, (std::vector<std::string>{"T-a", "t-b"}));
    EXPECT_EQ(a.attributes.sourceURL, "https://example.com/a?b=c");
    EXPECT_EQ(a.largestResourceMime, "image/png");
    EXPECT_EQ(a.largestResourceSize, 4096);

    // Unset fields are stored as 0 and empty text and read back as set values.
    const auto &b = found->notes[1];
    EXPECT_EQ(b.guid, "g-bare");
    EXPECT_TRUE(b.__isset.title && b.__isset.created && b.__isset.deleted && b.__isset.attributes
                && b.attributes.__isset.sourceURL && b.__isset.largestResourceSize);
    EXPECT_EQ(b.title, "");
    EXPECT_EQ(b.created, 0);
    // An empty tag list remains unset.
    EXPECT_FALSE(b.__isset.tagGuids);
    EXPECT_EQ(b.attributes.sourceURL, "");
}

TEST_F(SqliteCacheTest, ClearByUpdateCountAndVacuum)
{
    TTavroEvernoteSqliteCache cache(File(), QString());
    // Clearing an empty cache removes nothing.
    EXPECT_EQ(cache.Clear(-1, true), 0);
    EXPECT_FALSE(cache.UpdatedIndex());

    ASSERT_TRUE(cache.Add(7, Filter("a"), kSpec, 10, 0, {}, Page(0, 10, 30)));
    ASSERT_TRUE(cache.Add(7, Filter("b"), kSpec, 10, 0, {}, Page(0, 5, 5)));
    ASSERT_TRUE(cache.Add(8, Filter("a"), kSpec, 10, 0, {}, Page(50, 10, 30)));
    // The two pages stored under count 7 go; the page stored under count 8 stays.
    EXPECT_EQ(cache.Clear(8, false), 2);
    EXPECT_TRUE(cache.UpdatedIndex());
    EXPECT_FALSE(cache.Find(7, Filter("a"), kSpec, 10, 0, {}));
    EXPECT_TRUE(cache.Find(8, Filter("a"), kSpec, 10, 0, {}));
    // The notes of deleted pages go with them.
    EXPECT_EQ(CountRows(File(), "notes_metadata_list"), 10);

    // -1 matches no stored count, so the last page is removed as well.
    EXPECT_EQ(cache.Clear(-1, true), 1);
    EXPECT_FALSE(cache.UpdatedIndex());
    EXPECT_EQ(CountRows(File(), "notes_metadata_list"), 0);

    // A new page never picks up notes of a deleted one, whatever id it gets.
    ASSERT_TRUE(cache.Add(8, Filter("a"), kSpec, 10, 0, {}, Page(0, 0, 0)));
    const auto empty = cache.Find(8, Filter("a"), kSpec, 10, 0, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->notes.empty());
}

TEST_F(SqliteCacheTest, TemplatesAndBrokenFiles)
{
    // The shipped template.
    const QString shipped = QStringLiteral(SORVANEL_TEST_DATA "/../../resources/null.sqlite");
    ASSERT_TRUE(QFile::exists(shipped));
    {
        TTavroEvernoteSqliteCache cache(File(), shipped);
        ASSERT_TRUE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 4, 4)));
        // Clear(-1, …) removes the one stored page.
        EXPECT_EQ(cache.Clear(-1, false), 1);
        EXPECT_EQ(CountRows(File(), "notes_metadata_list"), 0);
    }

    const struct {
        const char *name;
        // A null array means no file is written, while an empty string writes an empty file.
        QByteArray fileBytes;     // the cache file before opening; empty: none
        QByteArray templateBytes; // empty: no template
    } cases[] = {
        {"no template", {}, {}},
        {"garbage file", QByteArray(4096, 'x'), {}},
        {"garbage template", {}, QByteArray("not a database at all")},
        {"empty file", QByteArray(""), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = PathOf(QString("case-%1.sqlite").arg(c.name).replace(' ', '-'));
        if (!c.fileBytes.isNull())
            WriteFile(QFileInfo(file).fileName(), c.fileBytes);
        // Without template bytes, the cache is given the path of a template that does not exist.
        const QString tpl = c.templateBytes.isEmpty() ? PathOf("missing.sqlite") : WriteFile("tpl.sqlite", c.templateBytes);
        TTavroEvernoteSqliteCache cache(file, tpl);
        // Every case must still yield a working cache.
        ASSERT_TRUE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 2, 2)));
        EXPECT_EQ(Guids(*cache.Find(1, Filter("x"), kSpec, 10, 0, {})), GuidRange(0, 1));
    }

    // Tables lost while open: a look-up fails, a store fails, a clear rebuilds the file.
    TTavroEvernoteSqliteCache cache(File(), QString());
    ASSERT_TRUE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 2, 2)));
    ASSERT_TRUE(RunSql(File(), "DROP TABLE notes_metadata_list"));
    ASSERT_TRUE(RunSql(File(), "DROP TABLE find_note_filter"));
    // The missing tables make Find throw and Add return false.
    EXPECT_THROW(cache.Find(1, Filter("x"), kSpec, 10, 0, {}), TSqliteCacheError);
    EXPECT_FALSE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 2, 2)));
    // Clear reports no pages removed, but afterwards Find misses without throwing and Add works
    // again.
    EXPECT_EQ(cache.Clear(1, false), 0);
    EXPECT_FALSE(cache.Find(1, Filter("x"), kSpec, 10, 0, {}));
    ASSERT_TRUE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 2, 2)));
    EXPECT_TRUE(cache.Find(1, Filter("x"), kSpec, 10, 0, {}));
}

TEST_F(SqliteCacheTest, ReadOnlyTemplateGivesWritableCacheAndUnopenableFileThrows)
{
    const QString tpl = PathOf("ro.sqlite");
    ASSERT_TRUE(TTavroEvernoteSqliteCache::CreateTemplate(tpl));
    // CreateTemplate refuses a path that already holds a file.
    EXPECT_FALSE(TTavroEvernoteSqliteCache::CreateTemplate(tpl));
    // Even with a read-only template, the cache built from it must accept writes.
    QFile::setPermissions(tpl, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        TTavroEvernoteSqliteCache cache(File(), tpl);
        EXPECT_TRUE(cache.Add(1, Filter("x"), kSpec, 10, 0, {}, Page(0, 2, 2)));
    }
    // A folder where the file should be: no database can be opened there.
    ASSERT_TRUE(QDir().mkpath(PathOf("folder.sqlite")));
    // The constructor throws when no database can be opened at the path.
    EXPECT_THROW(TTavroEvernoteSqliteCache(PathOf("folder.sqlite"), QString()), TSqliteCacheError);
}

TEST(GuidCommaTextTest, SortedQuotedAndSplit)
{
    EXPECT_EQ(GuidsToCommaText({}), "");
    // Entries are sorted in byte order, upper case first, so the input order does not matter.
    EXPECT_EQ(GuidsToCommaText({"b", "A", "c"}), "A,b,c");
    EXPECT_EQ(GuidsToCommaText({"c", "A", "b"}), GuidsToCommaText({"b", "c", "A"}));
    // Entries holding a comma, space or quote are quoted, and inner quotes are doubled.
    EXPECT_EQ(GuidsToCommaText({"x y", "a,b", "q\"t"}), "\"a,b\",\"q\"\"t\",\"x y\"");

    const struct {
        const char *text;
        std::vector<std::string> guids;
    } cases[] = {
        {"", {}},
        {"a,b", {"a", "b"}},
        {"a b , c", {"a", "b", "c"}},
        {"\"a,b\",\"q\"\"t\",\"x y\"", {"a,b", "q\"t", "x y"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommaTextToGuids(QString::fromUtf8(c.text)), c.guids) << c.text;
}

} // namespace
