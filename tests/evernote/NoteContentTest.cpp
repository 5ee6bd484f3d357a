/*
 * Tests how a note item turns a note held by a fake service into cached files. These are the
 * content, resource bodies named by the MD5 hex of their bytes, note.json, note.js and an HTML
 * page built from a template. The fixture signs one account in and reads its lists up front, so
 * the service call counts that tests compare belong to the note alone. Each Item call builds a
 * fresh item from the stored note with content and resources cleared, so the item must fetch them
 * or read its cache. Tests check call counts, file contents, resource-matching rules, and how the
 * update sequence number decides whether the cache is valid.
 */
#include "evernote/Evernote.h"
#include "evernote/EvernoteClient.h"
#include "evernote/EvernoteItem.h"
#include "evernote/EvernoteResourceItem.h"
#include "evernote/JsonMapping.h"
#include "evernote/JsonRecords.h"
#include "evernote/LinkedNotebookIntf.h"
#include "fakes/FakeEvernote.h"
#include "foundation/CommonLib.h"
#include "support/TempDir.h"

#include <NoteStore.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

namespace edam = evernote::edam;
using testsupport::TempDirTest;

QString Q(const std::string &AText)
{
    return QString::fromStdString(AText);
}

// Builds a token for the user id with an expiry a year ahead in hex. The fixture and the
// linked-notebook test register it with AddToken.
std::string TestToken(int32_t AUserId)
{
    return "S=s1:U=" + QString::number(AUserId, 16).toStdString() + ":E=" +
           QString::number(QDateTime::currentMSecsSinceEpoch() + 365LL * 24 * 3600 * 1000, 16).toStdString() +
           ":C=3e8:P=1cd:A=sorvanel-test:V=2:H=0123456789abcdef";
}

class NoteContentTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // alice lives on shard s1, whose note store URL the account is given.
        FUser = FFake.AddUser("alice", "s1");
        const std::string token = TestToken(FUser);
        FFake.AddToken(FUser, token);
        FNotebook = FFake.AddNotebook(FUser, "Inbox");
        ASSERT_TRUE(FFake.Start());
        // Account data goes under the test's own folder. The desktop cache has a separate folder,
        // and its use is switched off, so bodies come from the service unless a test turns it on.
        FAccount = std::make_unique<TTavroEvernote>(Q(token), Q(FFake.NoteStoreUrl("s1")), Dir());
        FAccount->SetOfficialEvernoteResourceCacheDir(PathOf(QStringLiteral("desktop-cache")));
        FAccount->SetUseEvernoteCache(false);
        ASSERT_TRUE(FAccount->Authentication(false));
        // The lists are read once, on first use; calls counted below are the note's own.
        FAccount->NotebookList();
        FAccount->TagList();
        FAccount->LinkedNotebookList();
    }

    // A note with the given resources; the body names each of them by an en-media element
    // after ABodyBefore.
    std::string AddNote(const std::vector<edam::Resource> &AResources, const std::string &ABodyBefore = "<p>x</p>",
                        const std::string &AExtraMedia = {})
    {
        std::string body = ABodyBefore;
        for (const auto &r : AResources)
            body += TFakeEvernote::MediaTag(r);
        // AExtraMedia lets a test add an en-media tag with no resource behind it, such as the
        // stray hash in the matching test.
        body += AExtraMedia;
        auto note = TFakeEvernote::MakeNote("Note", body, FNotebook);
        note.__set_resources(AResources);
        return FFake.AddNote(FUser, note);
    }

    // Copies the stored note and clears its content and resources, so the item must obtain them
    // itself; this is what the counted calls measure. EXPECT is used because gtest's ASSERT cannot
    // be used in a function returning a value.
    std::unique_ptr<TTavroEvernoteItem> Item(const std::string &AGuid)
    {
        const auto stored = FFake.FindNote(AGuid);
        EXPECT_TRUE(stored.has_value());
        auto note = std::make_shared<edam::Note>(*stored);
        note->content.clear();
        note->resources.clear();
        return std::make_unique<TTavroEvernoteItem>(FAccount.get(), INote(note));
    }

    // Returns empty bytes when the file cannot be opened, so comparisons with expected bodies fail
    // rather than crash.
    static QByteArray Read(const QString &APath)
    {
        QFile file(APath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The cache file name of a resource: the MD5 of its body as lower-case hex, 32 characters for
    // the 16-byte digest.
    static QString Hash(const edam::Resource &AResource)
    {
        return QString::fromLatin1(QByteArray::fromStdString(TFakeEvernote::Md5(AResource.data.body)).toHex());
    }

    TFakeEvernote FFake;
    int32_t FUser = 0;
    std::string FNotebook;
    std::unique_ptr<TTavroEvernote> FAccount;
};

TEST_F(NoteContentTest, PageWithImagesPdfAndSvgThenFromCacheThenAnew)
{
    const std::vector<edam::Resource> resources{
        TFakeEvernote::MakeResource("image/png", "png one", "one.png"),
        TFakeEvernote::MakeResource("image/jpeg", "jpeg two", "two.jpg"),
        TFakeEvernote::MakeResource("application/pdf", "%PDF-1.4 body", "doc.pdf", true),
        TFakeEvernote::MakeResource("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>", "pic.svg"),
    };
    // The apostrophe and backslash must pass through the JSON.parse('...') string in note.js,
    // checked below.
    const std::string guid = AddNote(resources, "<p>It's a \\ title</p>");
    auto item = Item(guid);
    // Baseline, so only the page build's own calls are counted.
    const int before = FFake.CallCount();
    const QString page = item->GetNoteHtmlFile(-1);
    ASSERT_FALSE(page.isEmpty());
    // One fetch of the content, one of every missing body.
    EXPECT_EQ(FFake.CallCount() - before, 2);

    const QString html = QString::fromUtf8(Read(page));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"note.js\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<en-media")));
    // The template placeholder must be replaced, not left in the page.
    EXPECT_FALSE(html.contains(QStringLiteral("%CRYPTOJS%")));
    for (const auto &r : resources) {
        // Each body is stored under its hash in the item's resource cache folder.
        const QString file = JoinPathParts({item->ResourceCacheDir(), Hash(r)});
        EXPECT_EQ(Read(file), QByteArray::fromStdString(r.data.body)) << r.mime;
    }
    // The SVG also gets a copy with a .svg suffix beside the hash-named body.
    EXPECT_TRUE(QFileInfo::exists(JoinPathParts({item->ResourceCacheDir(), Hash(resources[3]) + ".svg"})));
    ASSERT_EQ(item->ResourceItemList().size(), 4u);
    for (const auto &r : item->ResourceItemList())
        EXPECT_TRUE(r->AttributeEnable()) << r->Mime().toStdString();
    EXPECT_EQ(item->GetFilenameByHash(Hash(resources[2])), QStringLiteral("doc.pdf"));

    TJsonNoteItem json;
    // note.json records every resource, with the PDF's size and its attachment flag.
    ASSERT_TRUE(RecordFromJsonText(QString::fromUtf8(Read(item->NoteItemJsonCachePath())), json));
    EXPECT_EQ(json.resources.size(), 4);
    EXPECT_EQ(json.resources[2].size, qint64(resources[2].data.body.size()));
    EXPECT_TRUE(json.resources[2].attachment);
    // A path relative to the page, three levels up, to resource-cache/User<id>/<guid>/.
    EXPECT_EQ(json.resourceCacheDirectory,
              QStringLiteral("../../../resource-cache/User%1/%2/").arg(FUser).arg(Q(guid)));
    EXPECT_TRUE(Read(item->NoteItemJsCachePath()).startsWith("const note = JSON.parse('"));

    // A new item for the same search result is served from the cache without a call.
    const qint32 usn = item->UpdateSequenceNum();
    auto again = Item(guid);
    const int cached = FFake.CallCount();
    EXPECT_EQ(again->GetNoteHtmlFile(usn), page);
    EXPECT_EQ(FFake.CallCount(), cached);
    EXPECT_EQ(again->ResourceItemList().size(), 4u);

    // A newer number than the stored one fetches the content again.
    auto newer = Item(guid);
    // usn + 1 is newer than the stored number, so only the content is fetched again (one call).
    // The bodies are already cached, and the page path is unchanged.
    EXPECT_EQ(newer->GetNoteHtmlFile(usn + 1), page);
    EXPECT_EQ(FFake.CallCount() - cached, 1);
}

TEST_F(NoteContentTest, HostileBodyRendersWithoutScripts)
{
    // The body carries an event attribute, a script element, a javascript: link and an iframe,
    // each of which must be removed.
    const std::string guid = AddNote({}, "<div onload=\"steal()\">hi</div><script>alert(1)</script>"
                                         "<a href=\"javascript:alert(2)\">link</a><iframe src=\"x\"></iframe>");
    auto item = Item(guid);
    const QString page = item->GetNoteHtmlFile(-1);
    ASSERT_FALSE(page.isEmpty());
    const QString html = QString::fromUtf8(Read(page));
    // Elements keep their text with the dangerous attributes stripped, while script and iframe
    // vanish entirely.
    EXPECT_TRUE(html.contains(QStringLiteral("<div>hi</div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a>link</a>")));
    // "alert" appears in all three scripted parts, so its absence covers the onload value and the
    // script text too.
    for (const char *gone : {"onload", "alert", "javascript:", "iframe"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(gone))) << gone;
}

TEST_F(NoteContentTest, MatchingByTypeMetaAndPreviousJsonAndTrimming)
{
    // Only a content fetch is done here: every match comes without a resource call.
    const auto png = TFakeEvernote::MakeResource("image/png", "png", "a.png");
    const auto gif1 = TFakeEvernote::MakeResource("image/gif", "gif one", "1.gif");
    const auto gif2 = TFakeEvernote::MakeResource("image/gif", "gif two", "2.gif");
    const auto pdf = TFakeEvernote::MakeResource("application/pdf", "pdf", "d.pdf");
    // An en-media tag whose hash matches no resource of the note.
    const std::string stray = "<en-media type=\"image/bmp\" hash=\"0123456789abcdef0123456789abcdef\"/>";
    // A: the png twice gives one item. F: three hashes for two resources, one unmatched: removed.
    const std::string trimmed = AddNote({png, pdf}, "<p/>" + TFakeEvernote::MediaTag(png), stray);
    auto item = Item(trimmed);
    QString content;
    bool isCache = true;
    ASSERT_TRUE(item->GetNoteContent(-1, content, isCache));
    // false: the content came from the service, not the cache.
    EXPECT_FALSE(isCache);
    ASSERT_EQ(item->ResourceItemList().size(), 2u);
    EXPECT_EQ(item->ResourceItemList()[0]->Filename(), QStringLiteral("a.png")); // B by type
    EXPECT_EQ(item->ResourceItemList()[1]->Filename(), QStringLiteral("d.pdf"));

    // B: two gifs are not matched by type; F: two unmatched of a surplus of one stay.
    const std::string gifs = AddNote({gif1, gif2}, "<p/>", stray);
    auto second = Item(gifs);
    ASSERT_TRUE(second->GetNoteContent(-1, content, isCache));
    // Two gifs plus the stray hash; none can be matched, so none has its attributes enabled.
    ASSERT_EQ(second->ResourceItemList().size(), 3u);
    for (const auto &r : second->ResourceItemList())
        EXPECT_FALSE(r->AttributeEnable());

    // C: the desktop application's ".meta" names the first gif by its update sequence number.
    const auto stored = FFake.FindNote(gifs);
    QDir().mkpath(second->EvernoteResourceCacheDir());
    // WriteFile takes a path relative to the test folder, hence relativeFilePath. The etag holds
    // the first gif's update sequence number inside escaped quotes, as in {"etag":"\"N\""}.
    WriteFile(QDir(Dir()).relativeFilePath(JoinPathParts({second->EvernoteResourceCacheDir(), Hash(gif1) + ".meta"})),
              QStringLiteral("{\"etag\":\"\\\"%1\\\"\"}").arg(stored->resources[0].updateSequenceNum).toUtf8());
    // D: the previous note.json names the second gif's GUID; E then fills its attributes.
    TJsonNoteItem previous;
    // A previous note.json entry pairing the second gif's hash with its GUID.
    previous.resources.append(TJsonResourceItem{Hash(gif2), "image/gif", Q(stored->resources[1].guid), {}, 0, false, 0});
    // An entry whose hash is a relative path, not an MD5; it must add no item.
    previous.resources.append(TJsonResourceItem{"../../../../etc/passwd", "image/gif", "g", {}, 0, false, 0});
    ASSERT_TRUE(SaveTextToFile(second->NoteItemJsonCachePath(), RecordToJsonText(previous)));
    auto third = Item(gifs);
    ASSERT_TRUE(third->GetNoteContent(-1, content, isCache));
    // The stray hash is now the only unmatched item of a surplus of one: removed.
    ASSERT_EQ(third->ResourceItemList().size(), 2u);
    // The gif named by the .meta file takes its GUID and file name.
    EXPECT_EQ(third->ResourceItemList()[0]->Guid(), Q(stored->resources[0].guid));
    EXPECT_EQ(third->ResourceItemList()[0]->Filename(), QStringLiteral("1.gif"));
    EXPECT_EQ(third->ResourceItemList()[1]->Guid(), Q(stored->resources[1].guid));
    EXPECT_EQ(third->ResourceItemList()[1]->Filename(), QStringLiteral("2.gif"));

    // A cache whose note.json holds a hash that is no MD5 never uses it as a path.
    TJsonNoteItem hostile;
    hostile.resources.append(TJsonResourceItem{"../../x", "image/gif", "g", {}, 0, false, 0});
    ASSERT_TRUE(SaveTextToFile(third->NoteItemJsonCachePath(), RecordToJsonText(hostile)));
    auto fourth = Item(gifs);
    // Passing the stored number makes the cache valid, so the hostile note.json is read. Its
    // non-MD5 hash yields no resource item at all.
    ASSERT_TRUE(fourth->GetNoteContent(third->UpdateSequenceNum(), content, isCache));
    EXPECT_TRUE(isCache);
    EXPECT_TRUE(fourth->ResourceItemList().empty());
}

TEST_F(NoteContentTest, SingleResourcesByHashAndUnknownHashesDropped)
{
    const auto gif1 = TFakeEvernote::MakeResource("image/gif", "gif one", "1.gif");
    const auto gif2 = TFakeEvernote::MakeResource("image/gif", "gif two", "2.gif");
    const std::string guid = AddNote({gif1, gif2});
    auto item = Item(guid);
    QString content;
    bool isCache = false;
    ASSERT_TRUE(item->GetNoteContent(-1, content, isCache));
    // Two items of one type are not matched by type: each is asked for by its hash.
    const int before = FFake.CallCount();
    // GetResource(false) fetches each missing body by hash: two gifs, two calls.
    EXPECT_TRUE(item->GetResource(false));
    EXPECT_EQ(FFake.CallCount() - before, 2);
    ASSERT_EQ(item->ResourceItemList().size(), 2u);
    EXPECT_EQ(Read(item->ResourceItemList()[1]->CacheFilePath()), QByteArray("gif two"));

    // Every body cached and matched: no call.
    const int cached = FFake.CallCount();
    EXPECT_TRUE(item->GetResource(false));
    EXPECT_EQ(FFake.CallCount(), cached);

    // One body gone: one call, and a hash the service does not know drops its item.
    ASSERT_TRUE(QFile::remove(item->ResourceItemList()[0]->CacheFilePath()));
    // NotFound on the next getResourceByHash: the unknown hash drops its item, and the call still
    // reports success.
    FFake.SetFault({TFakeFaultKind::NotFound, 0, 1, "getResourceByHash"});
    EXPECT_TRUE(item->GetResource(false));
    ASSERT_EQ(item->ResourceItemList().size(), 1u);
    EXPECT_EQ(item->ResourceItemList()[0]->Filename(), QStringLiteral("2.gif"));

    // Any other failure makes the page fail.
    ASSERT_TRUE(QFile::remove(item->ResourceItemList()[0]->CacheFilePath()));
    // A rate limit fails the whole fetch and leaves the item list as it was.
    FFake.SetFault({TFakeFaultKind::RateLimit, 30, 1, "getResourceByHash"});
    EXPECT_FALSE(item->GetResource(false));
    EXPECT_EQ(item->ResourceItemList().size(), 1u);
}

TEST_F(NoteContentTest, DesktopCacheBodiesAreLinkedNotDownloaded)
{
    // With the desktop cache in use, a body found there is linked rather than fetched.
    FAccount->SetUseEvernoteCache(true);
    const auto png = TFakeEvernote::MakeResource("image/png", "linked png", "p.png");
    const std::string guid = AddNote({png});
    auto item = Item(guid);
    const QString desktop = JoinPathParts({item->EvernoteResourceCacheDir(), Hash(png)});
    // Places the body where the desktop application's cache keeps it, named by hash.
    WriteFile(QDir(Dir()).relativeFilePath(desktop), "linked png");
    ASSERT_FALSE(item->GetNoteHtmlFile(-1).isEmpty());
    const QString own = item->ResourceItemList().at(0)->CacheFilePath();
    // The item's own cache path refers to the same file as the desktop copy.
    EXPECT_TRUE(IsSameFile(own, desktop));

    // An own copy gives way to the link.
    ASSERT_TRUE(QFile::remove(own));
    // Replaces the link with a separate copy of the same bytes; DataEnabled must turn it back into
    // the link.
    ASSERT_TRUE(QFile::copy(desktop, own));
    EXPECT_TRUE(item->ResourceItemList().at(0)->DataEnabled());
    EXPECT_TRUE(IsSameFile(own, desktop));
}

TEST_F(NoteContentTest, FailedFetchLeavesNoValidCache)
{
    const std::string guid = AddNote({});
    auto item = Item(guid);
    ASSERT_FALSE(item->GetNoteHtmlFile(-1).isEmpty());
    // A successful build stores the note's update sequence number beside the content.
    ASSERT_TRUE(QFileInfo::exists(item->UpdateSequenceNumFilePath()));
    FFake.SetFault({TFakeFaultKind::RateLimit, 30, 1, "getNoteWithResultSpec"});
    auto again = Item(guid);
    // With the content fetch rate-limited and a requested number of 0, the build fails and returns
    // an empty path.
    EXPECT_TRUE(again->GetNoteHtmlFile(0).isEmpty());
    // The failure deletes the stored number, so no later call takes the old cache for valid.
    EXPECT_FALSE(QFileInfo::exists(item->UpdateSequenceNumFilePath()));
}

TEST_F(NoteContentTest, InterruptedPageBuildShowsTheNewContentNextTime)
{
    const auto first = TFakeEvernote::MakeResource("image/png", "png one", "one.png");
    const std::string guid = AddNote({first}, "<p>old words</p>");
    ASSERT_FALSE(Item(guid)->GetNoteHtmlFile(-1).isEmpty());

    // The note changes: new words and a second picture whose body fails to arrive once.
    auto note = *FFake.FindNote(guid);
    const auto second = TFakeEvernote::MakeResource("image/png", "png two", "two.png");
    note.__set_content(TFakeEvernote::MakeEnml("<p>new words</p>" + TFakeEvernote::MediaTag(first) +
                                                TFakeEvernote::MediaTag(second)));
    note.__set_resources({first, second});
    TNoteStoreClient store(Q(FFake.NoteStoreUrl("s1")));
    edam::Note updated;
    // Updates through a client, so the service assigns a new update sequence number, returned in
    // updated.
    store->updateNote(updated, FAccount->Token().toStdString(), note);
    // One 503 on a body fetch makes this build fail.
    FFake.SetFault({TFakeFaultKind::HttpError, 503, 1, "getResourceByHash"});
    EXPECT_TRUE(Item(guid)->GetNoteHtmlFile(updated.updateSequenceNum).isEmpty());

    // The retry with the same number must not trust what the failed build left, so the page shows
    // the new words.
    const QString page = Item(guid)->GetNoteHtmlFile(updated.updateSequenceNum);
    ASSERT_FALSE(page.isEmpty());
    const QString html = QString::fromUtf8(Read(page));
    EXPECT_TRUE(html.contains(QStringLiteral("new words")));
    EXPECT_FALSE(html.contains(QStringLiteral("old words")));
}

TEST_F(NoteContentTest, CacheValidityByStoredNumber)
{
    auto item = Item(AddNote({}));
    QDir().mkpath(item->ContentCacheDir());
    // With 57 stored: 57 and 40 are valid, and 58 is newer and invalid. 0 and -1 are never valid,
    // nor is non-numeric stored text.
    struct Case {
        const char *stored;
        qint32 n;
        bool valid;
    } cases[] = {{"57", 57, true}, {"57", 40, true}, {"57", 58, false}, {"57", 0, false},
                 {"57", -1, false}, {"abc", 1, false}};
    for (const auto &c : cases) {
        ASSERT_TRUE(SaveTextToFile(item->UpdateSequenceNumFilePath(), QString::fromUtf8(c.stored)));
        EXPECT_EQ(item->SameUpdateSequenceNum(c.n), c.valid) << c.stored << " " << c.n;
    }
}

TEST_F(NoteContentTest, LinkedNotebookNoteRendersThroughItsOwnerStore)
{
    // bob (another shard) shares a notebook with alice; its note and bodies live on his store.
    const int32_t bob = FFake.AddUser("bob", "s2");
    FFake.AddToken(bob, TestToken(bob));
    const std::string shared = FFake.AddNotebook(bob, "Shared");
    const auto png = TFakeEvernote::MakeResource("image/png", "bob png", "b.png");
    const auto gif = TFakeEvernote::MakeResource("image/gif", "bob gif", "b.gif");
    const auto pdf = TFakeEvernote::MakeResource("application/pdf", "bob pdf", "b.pdf", true);
    std::string body = "<p>shared</p>";
    for (const auto &r : {png, gif, pdf})
        body += TFakeEvernote::MediaTag(r);
    auto note = TFakeEvernote::MakeNote("Shared note", body, shared);
    note.__set_resources({png, gif, pdf});
    const std::string guid = FFake.AddNote(bob, note);
    // bob shares the notebook with alice under the name "Bob's notes".
    FFake.ShareNotebook(bob, shared, FUser, "Bob's notes", {});
    ASSERT_TRUE(FAccount->UpdateLinkedNotebookList());
    ASSERT_EQ(FAccount->LinkedNotebookList().size(), 1u);
    const auto linked = FAccount->LinkedNotebookList().front()->DataAs<ITavroLinkedNotebook>();
    ASSERT_TRUE(linked);

    auto metadata = std::make_shared<edam::NoteMetadata>();
    metadata->__set_guid(guid);
    metadata->__set_updateSequenceNum(FFake.FindNote(guid)->updateSequenceNum);
    // Built from metadata plus the linked notebook, so content and bodies must come from bob's
    // store.
    TTavroEvernoteItem item(FAccount.get(), INoteMetadata(metadata), linked);
    const QString page = item.GetNoteHtmlFile(metadata->updateSequenceNum);
    ASSERT_FALSE(page.isEmpty());
    // The note's folders lie under the owner's user id, not alice's.
    EXPECT_TRUE(page.contains(QStringLiteral("/User%1/").arg(bob)));
    EXPECT_TRUE(QString::fromUtf8(Read(page)).contains(QStringLiteral("shared")));
    for (const auto &r : {png, gif, pdf})
        EXPECT_EQ(Read(JoinPathParts({item.ResourceCacheDir(), Hash(r)})), QByteArray::fromStdString(r.data.body))
            << r.mime;

    TJsonNoteItem json;
    ASSERT_TRUE(RecordFromJsonText(QString::fromUtf8(Read(item.NoteItemJsonCachePath())), json));
    // note.json names the linked notebook by GUID and by the account's name for it.
    EXPECT_EQ(json.linkedNotebookGuid, FAccount->LinkedNotebookList().front()->Guid());
    EXPECT_EQ(json.linkedNotebookName, FAccount->LinkedNotebookNameFromGuid(json.linkedNotebookGuid));
    EXPECT_FALSE(json.linkedNotebookName.isEmpty());
    EXPECT_EQ(json.resources.size(), 3);
}

TEST_F(NoteContentTest, ProgramTemplateGivesScriptsBodyAndNoPlaceholders)
{
    // The template the program ships, as the data folder holds it after start-up.
    const QString shipped = QStringLiteral(SORVANEL_TEST_DATA "/../../resources/base.html");
    const QString own = JoinPathParts({Dir(), QStringLiteral("base.html")});
    ASSERT_TRUE(QFile::copy(shipped, own));
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Back-dates the copy by an hour so that the page built next is newer than the template,
        // which the last check relies on.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // The account picks up the copy in its data folder as its template.
    ASSERT_EQ(FAccount->HtmlTemplateFile(), JoinPathParts({Dir(), QStringLiteral("base.html")}));
    const std::string guid = AddNote({}, "<p>100% %BODY% text</p>");
    auto item = Item(guid);
    const QString page = item->GetNoteHtmlFile(-1);
    ASSERT_FALSE(page.isEmpty());
    const QString html = QString::fromUtf8(Read(page));
    EXPECT_TRUE(html.contains(QStringLiteral("<script type=\"text/javascript\" src=\"note.js\"></script>"
                                             "<script type=\"text/javascript\" src=\"../../../sorvanel.js\"></script>")));
    // The note's own "100%" and "%BODY%" pass through as written, so the substitution does not act
    // again on the note text.
    EXPECT_TRUE(html.contains(QStringLiteral("<p>100% %BODY% text</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Content-Security-Policy")));
    EXPECT_FALSE(html.contains(QStringLiteral("%SCRIPT%")));
    EXPECT_EQ(html.count(QStringLiteral("%BODY%")), 1); // the note's own text only

    // A cached note keeps its page while the page is newer than the template.
    ASSERT_TRUE(SaveTextToFile(page, QStringLiteral("kept")));
    auto again = Item(guid);
    EXPECT_EQ(again->GetNoteHtmlFile(item->UpdateSequenceNum()), page);
    EXPECT_EQ(Read(page), QByteArray("kept"));
}

} // namespace
