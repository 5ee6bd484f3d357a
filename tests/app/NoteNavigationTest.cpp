/*
 * Tests the pure decision functions behind a note view. DecideNoteNavigation takes a URL, whether
 * it came from a click and a context describing the shown note, and returns an action plus where a
 * linked note or resource lies. SourceAddressForDesktop vets an address before the desktop opens
 * it. NotePageRequestAllowed filters page sub-requests by type and folder, and PathIsInFolder is
 * the folder check. Every case is built against the one context Context() returns, so the paths in
 * the tables sit under "/data/u" to match it. SCOPED_TRACE names each table row, so a failure
 * reports which case broke.
 */
#include "app/notes/NoteNavigation.h"
#include "app/notes/NotePageSettings.h"
#include "evernote/NoteLink.h"

#include <QWebEngineUrlRequestInfo>

#include <gtest/gtest.h>

namespace {

// kNote is both the shown note and the last folder of the resource cache, so only files under that
// folder count as the note's own; kBook is the notebook named in app links.
const QString kNote = QStringLiteral("0a1b2c3d-1111-2222-3333-444455556666");
const QString kBook = QStringLiteral("9f8e7d6c-1111-2222-3333-444455556666");

// Builds the context of user 7 on shard "s5" showing kNote. AOpenWebLink is the setting that, in
// the table, turns a service-host web link from a Desktop action into a NoteLink.
TNoteNavContext Context(bool AOpenWebLink = false)
{
    TNoteNavContext c;
    // With HasNote false every URL is allowed, as WithoutNoteEverythingStaysInTheBrowser checks,
    // so the policy tables need it true.
    c.HasNote = true;
    // The empty page is allowed even though it is not a note's content page, whether or not it was
    // clicked.
    c.NoneHtmlPath = QStringLiteral("/data/none.html");
    // A clicked file becomes a ResourceLink only if it lies in this folder; the same hash under
    // another note's or account's folder is ForeignFile.
    c.ResourceCacheDir = QStringLiteral("/data/u/resource-cache/User7/") + kNote;
    // Content pages under this root are allowed. Any other file under it is ForeignFile on a click
    // and refused by script.
    c.ContentCacheDir = QStringLiteral("/data/u/content-cache");
    c.OpenWebLink = AOpenWebLink;
    c.ServiceHost = EvernoteServiceHost();
    // A share link names no account, so these two values are what it inherits: 7 and "s5" in
    // NoteLinksCarryWhereTheNoteLies.
    c.UserId = 7;
    c.Shard = QStringLiteral("s5");
    return c;
}

// Builds a file URL from a local path without resolving "..", so rows such as "page escaping by
// dots" reach the decision with the dots still in place.
QUrl File(const QString &APath)
{
    return QUrl::fromLocalFile(APath);
}

// One table row. Click tells a user click from a navigation a script starts, and OpenWebLink feeds
// the context setting for that row.
struct TNavCase {
    const char *Name;
    QUrl Url;
    bool Click;
    bool OpenWebLink;
    TNoteNavAction Expected;
};

} // namespace

// The table runs in groups. Content pages and the empty page are allowed. Other local files are
// ForeignFile on a click. App links, share links and, with the setting on, service web links
// become NoteLink. Web and mail addresses go to the desktop. Every row with Click false that is
// not a page is Refuse, as are unknown schemes, javascript, data and mail that attaches a file.
TEST(NoteNavigationTest, PolicyTable)
{
    // A service web link in the form "/shard/<shard>/nl/<user>/<guid>"; the trailing "?title=x"
    // does not stop it from being recognised.
    const QString webLink = QStringLiteral("https://") + EvernoteServiceHost() + "/shard/s9/nl/42/" + kNote + "?title=x";
    // A 32-character name inside the note's own resource folder, the shape a cached resource has.
    const QString res = Context().ResourceCacheDir + "/0123456789abcdef0123456789abcdef";
    // Only the leaf name decides that a path is a page: "content.html/x.xsl" is ForeignFile, while
    // "none.html" directly under the content cache is allowed. A folder sharing a text prefix,
    // "content-cache-evil", is not inside the cache.
    const TNavCase cases[] = {
        {"empty page", File("/data/none.html"), false, false, TNoteNavAction::Allow},
        {"own page", File("/data/u/content-cache/User7/" + kNote + "/content.html"), false, false, TNoteNavAction::Allow},
        {"other note's page", File("/data/u/content-cache/User7/other/content.html"), true, false, TNoteNavAction::Allow},
        {"raw content", File("/data/u/content-cache/User7/" + kNote + "/content.xml"), true, false, TNoteNavAction::ForeignFile},
        {"raw content by script", File("/data/u/content-cache/User7/" + kNote + "/content.xml"), false, false, TNoteNavAction::Refuse},
        {"note record", File("/data/u/content-cache/User7/" + kNote + "/note.json"), true, false, TNoteNavAction::ForeignFile},
        {"empty page in the content cache", File("/data/u/content-cache/none.html"), false, false, TNoteNavAction::Allow},
        {"page name as a folder", File("/data/u/content-cache/content.html/x.xsl"), true, false, TNoteNavAction::ForeignFile},
        {"page escaping by dots", File("/data/u/content-cache/../../../etc/passwd"), true, false, TNoteNavAction::ForeignFile},
        {"folder with common prefix", File("/data/u/content-cache-evil/x.html"), true, false, TNoteNavAction::ForeignFile},
        {"resource click", File(res), true, false, TNoteNavAction::ResourceLink},
        {"resource by script", File(res), false, false, TNoteNavAction::Refuse},
        {"app link", QUrl("evernote:///view/42/s9/" + kNote + "/" + kBook), true, false, TNoteNavAction::NoteLink},
        {"app link by script", QUrl("evernote:///view/42/s9/" + kNote + "/" + kBook), false, false, TNoteNavAction::Refuse},
        {"broken app link", QUrl("evernote:///view/x/y"), true, false, TNoteNavAction::Refuse},
        {"share link", QUrl("https://" + EvernoteShareHost() + "/note/" + kNote), true, false, TNoteNavAction::NoteLink},
        {"web link, setting off", QUrl(webLink), true, false, TNoteNavAction::Desktop},
        {"web link, setting on", QUrl(webLink), true, true, TNoteNavAction::NoteLink},
        {"service page that is no note", QUrl("https://" + EvernoteServiceHost() + "/shard/s9/x"), true, true, TNoteNavAction::Refuse},
        {"web page", QUrl("https://example.org/a?b=c"), true, false, TNoteNavAction::Desktop},
        {"plain http", QUrl("http://example.org/"), true, false, TNoteNavAction::Desktop},
        {"mail", QUrl("mailto:someone@example.org"), true, false, TNoteNavAction::Desktop},
        {"web page by script", QUrl("https://example.org/"), false, false, TNoteNavAction::Refuse},
        {"javascript link", QUrl("javascript:alert(1)"), true, false, TNoteNavAction::Refuse},
        {"other scheme", QUrl("smb://host/share"), true, false, TNoteNavAction::Refuse},
        {"data url", QUrl("data:text/html,<b>x</b>"), true, false, TNoteNavAction::Refuse},
        {"mail naming an attachment", QUrl("mailto:a@example.org?attach=/etc/passwd"), true, false, TNoteNavAction::Refuse},
            };
    for (const TNavCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The context is rebuilt for each row so that the row's OpenWebLink setting takes effect.
        EXPECT_EQ(DecideNoteNavigation(c.Url, c.Click, Context(c.OpenWebLink)).Action, c.Expected);
    }
}

// A note's source address and a link clicked on its page take one rule: web addresses and
// mail addresses that attach nothing go to the desktop; a file, a path, a bare name (which
// the desktop would look for in the program's working folder) and other schemes do not.
TEST(NoteNavigationTest, SourceAddressesTakeTheRuleOfAClickedLink)
{
    // Opened is null for a refusal; the test then expects the out URL to be emptied rather than
    // left at its earlier value.
    struct TCase {
        const char *Source;
        TDesktopRefusal Expected;
        const char *Opened; // the URL handed to the desktop when it goes
    };
    // Surrounding spaces are trimmed, scheme and host are lowercased and a space is encoded as
    // "%20". An "attach" inside a subject or body value passes. An attach parameter is caught
    // regardless of case, with spaces around "=", percent-encoded once or twice, after ";", or
    // encoded into the address or into another value. Absolute, relative, bare and "//host" paths
    // count as local files, and an unparseable URL is refused as a scheme.
    const TCase cases[] = {
        {"https://example.org/a?b=c#d", TDesktopRefusal::None, "https://example.org/a?b=c#d"},
        {"  http://example.org/page  ", TDesktopRefusal::None, "http://example.org/page"},
        {"HTTPS://Example.org/x", TDesktopRefusal::None, "https://example.org/x"},
        {"https://example.org/a b", TDesktopRefusal::None, "https://example.org/a%20b"},
        {"mailto:someone@example.org?subject=Hi&body=attach%20this", TDesktopRefusal::None,
         "mailto:someone@example.org?subject=Hi&body=attach%20this"},
        {"mailto:someone@example.org?subject=attachment", TDesktopRefusal::None,
         "mailto:someone@example.org?subject=attachment"},
        {"file:///bin/sh", TDesktopRefusal::LocalFile, nullptr},
        {"file:///etc/passwd", TDesktopRefusal::LocalFile, nullptr},
        {"FILE:///home/u/evil.desktop", TDesktopRefusal::LocalFile, nullptr},
        {"file://otherhost/share/run.sh", TDesktopRefusal::LocalFile, nullptr},
        {"/home/u/run.sh", TDesktopRefusal::LocalFile, nullptr},
        {"evil.sh", TDesktopRefusal::LocalFile, nullptr},
        {"../evil.desktop", TDesktopRefusal::LocalFile, nullptr},
        {"//host/share/run.sh", TDesktopRefusal::LocalFile, nullptr},
        {"mailto:a@b.c?attach=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?subject=x&ATTACHMENT=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?subject=x&Attach = /etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?%61ttach=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?%2561ttachment=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c%3Fattach=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?subject=x%26attach%3D%2Fetc%2Fpasswd", TDesktopRefusal::MailAttachment, nullptr},
        {"mailto:a@b.c?subject=x;attach=/etc/passwd", TDesktopRefusal::MailAttachment, nullptr},
        {"evernote:///view/1/s1/a/b", TDesktopRefusal::Scheme, nullptr},
        {"javascript:alert(1)", TDesktopRefusal::Scheme, nullptr},
        {"ftp://example.org/x", TDesktopRefusal::Scheme, nullptr},
        {"smb://host/share/run.exe", TDesktopRefusal::Scheme, nullptr},
        {"data:text/html,<b>x</b>", TDesktopRefusal::Scheme, nullptr},
        {"http://[::1", TDesktopRefusal::Scheme, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Source);
        // Starts non-empty so the checks below prove that a refusal clears the URL instead of
        // leaving the stale one.
        QUrl url(QStringLiteral("https://stale.example.org/"));
        EXPECT_EQ(SourceAddressForDesktop(QString::fromUtf8(c.Source), url), c.Expected);
        // The comparison uses the fully encoded form, which is where "a b" shows up as "a%20b".
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.Opened ? QString::fromUtf8(c.Opened) : QString());
        // The page's own links take the same rule.
        const QUrl asLink(QString::fromUtf8(c.Source).trimmed());
        // Only sources with a scheme that are neither files nor app links are replayed as clicked
        // links, because those two kinds take other routes in DecideNoteNavigation. For the rest,
        // None must mean Desktop and any refusal must mean Refuse.
        if (!asLink.isLocalFile() && !asLink.scheme().isEmpty() && asLink.scheme() != QLatin1String("evernote")) {
            EXPECT_EQ(DecideNoteNavigation(asLink, true, Context()).Action,
                      c.Expected == TDesktopRefusal::None ? TNoteNavAction::Desktop : TNoteNavAction::Refuse);
        }
    }
}

// Of the local files a click may reach, only the shown note's own resources leave the
// page, through the program; every other one is refused with a beep, never handed to the
// desktop, which would open a file by what it takes it for. A script reaches none.
TEST(NoteNavigationTest, ClickedLocalFilesOpenOnlyAsTheNotesOwnResources)
{
    // Begins with "/" so it can be appended straight onto a folder path.
    const QString hash = QStringLiteral("/0123456789abcdef0123456789abcdef");
    // A second note in the same account, used to show that a sibling note's resources are not the
    // shown note's own.
    const QString other = QStringLiteral("9a8b7c6d-1111-2222-3333-444455556666");
    const QString own = Context().ResourceCacheDir + hash;
    // The page lies in the content cache; its links are relative to it.
    const QUrl page = File("/data/u/content-cache/User7/" + kNote + "/content.html");
    const struct {
        const char *Name;
        QUrl Url;
        TNoteNavAction Expected;
    } cases[] = {
        {"the note's own resource", File(own), TNoteNavAction::ResourceLink},
        {"the note's own resource, to open", File(own + "?open"), TNoteNavAction::ResourceLink},
        {"the note's own resource, relative", page.resolved(QUrl("../../../resource-cache/User7/" + kNote + hash)),
         TNoteNavAction::ResourceLink},
        {"another note's resource", page.resolved(QUrl("../../../resource-cache/User7/" + other + hash)),
         TNoteNavAction::ForeignFile},
        {"another note's resource, to open", File("/data/u/resource-cache/User7/" + other + hash + "?open"),
         TNoteNavAction::ForeignFile},
        {"another account's resource", File("/data/u/resource-cache/User8/" + other + hash), TNoteNavAction::ForeignFile},
        {"the resource cache itself", File("/data/u/resource-cache"), TNoteNavAction::ForeignFile},
        {"the cache folder", File("/data"), TNoteNavAction::ForeignFile},
        {"the cache folder, relative", page.resolved(QUrl("../../../../")), TNoteNavAction::ForeignFile},
        {"the browser profile", File("/data/browser"), TNoteNavAction::ForeignFile},
        {"a file of the browser profile", File("/data/browser/Default/Cookies"), TNoteNavAction::ForeignFile},
        {"the search cache", File("/data/u/user-cache/s5-7.sqlite"), TNoteNavAction::ForeignFile},
        {"the theme script", File("/data/theme.js"), TNoteNavAction::ForeignFile},
        {"the note's own raw content", File("/data/u/content-cache/User7/" + kNote + "/content.xml"),
         TNoteNavAction::ForeignFile},
        {"a file elsewhere", File("/home/user/run.desktop"), TNoteNavAction::ForeignFile},
        {"a file with a host", QUrl("file://host/share/x"), TNoteNavAction::ForeignFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // On a click only ResourceLink rows may leave the page. Every other local file, including
        // the note's own raw content and the browser profile, must be ForeignFile.
        const TNoteNavDecision clicked = DecideNoteNavigation(c.Url, true, Context());
        EXPECT_EQ(clicked.Action, c.Expected) << c.Url.toString().toStdString();
        if (c.Expected == TNoteNavAction::ResourceLink) {
            // LocalPath is the bare resource path with the "?open" marker removed, whether the
            // marker came as a query or was escaped into the path.
            EXPECT_EQ(clicked.LocalPath, own);
        }
        // The same URLs reached without a click are refused, so a script cannot open even the
        // note's own resource.
        EXPECT_EQ(DecideNoteNavigation(c.Url, false, Context()).Action, TNoteNavAction::Refuse);
    }
}

// Inside an allowed folder the checked script, style, image and main-frame loads pass, while XHR,
// sub-frame, worker and object loads are refused. Paths outside every folder, including one that
// escapes with "..", are refused. Web addresses pass this filter.
TEST(NoteNavigationTest, PageRequestsReadOnlyPagePartsFromTheDataCache)
{
    using R = QWebEngineUrlRequestInfo;
    // Two folders are listed to show that a path under any one of them counts, as the "another
    // account's data folder" row does.
    const QStringList data{QStringLiteral("/data"), QStringLiteral("/other/account")};
    const struct {
        const char *Name;
        QUrl Url;
        int Type;
        bool Allowed;
    } cases[] = {
        {"page script", File("/data/sorvanel.js"), R::ResourceTypeScript, true},
        {"note data", File("/data/u/content-cache/User7/g/note.js"), R::ResourceTypeScript, true},
        {"style", File("/data/theme/dark.css"), R::ResourceTypeStylesheet, true},
        {"image", File("/data/u/resource-cache/User7/g/0123"), R::ResourceTypeImage, true},
        {"page", File("/data/u/content-cache/User7/g/content.html"), R::ResourceTypeMainFrame, true},
        {"script reading a cache file", File("/data/u/content-cache/User7/g/content.xml"), R::ResourceTypeXhr, false},
        {"script reading a record", File("/data/u/content-cache/User7/g/note.json"), R::ResourceTypeXhr, false},
        {"frame", File("/data/u/content-cache/User7/g/content.xml"), R::ResourceTypeSubFrame, false},
        {"worker", File("/data/x.js"), R::ResourceTypeWorker, false},
        {"plug-in object", File("/data/x.pdf"), R::ResourceTypeObject, false},
        {"accounts beside the cache", File("/accounts.json"), R::ResourceTypeScript, false},
        {"image outside", File("/etc/passwd"), R::ResourceTypeImage, false},
        {"escape by dots", File("/data/../etc/passwd"), R::ResourceTypeImage, false},
        {"another account's data folder", File("/other/account/resource-cache/x"), R::ResourceTypeImage, true},
        {"web address", QUrl("https://example.org/x.png"), R::ResourceTypeImage, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NotePageRequestAllowed(c.Url, c.Type, data), c.Allowed);
    }
}

TEST(NoteNavigationTest, WithoutNoteEverythingStaysInTheBrowser)
{
    TNoteNavContext c = Context();
    c.HasNote = false;
    // Without a note even a script-driven file or app link is allowed and stays in the browser.
    for (const QUrl &url : {QUrl("https://example.org/"), QUrl("evernote:///view/x"), File("/etc/passwd")})
        EXPECT_EQ(DecideNoteNavigation(url, false, c).Action, TNoteNavAction::Allow) << url.toString().toStdString();
}

TEST(NoteNavigationTest, NoteLinksCarryWhereTheNoteLies)
{
    const auto app = DecideNoteNavigation(QUrl("evernote:///view/42/s9/" + kNote + "/" + kBook), true, Context());
    EXPECT_EQ(app.UserId, 42);
    EXPECT_EQ(app.Shard, "s9");
    EXPECT_EQ(app.NoteGuid, kNote);
    EXPECT_EQ(app.NotebookGuid, kBook);

    // A share link names only the note: it is looked for in the shown note's account.
    const auto share = DecideNoteNavigation(QUrl("https://" + EvernoteShareHost() + "/note/" + kNote), true, Context());
    EXPECT_EQ(share.UserId, 7);
    EXPECT_EQ(share.Shard, "s5");
    EXPECT_EQ(share.NoteGuid, kNote);
    EXPECT_TRUE(share.NotebookGuid.isEmpty());

    // Context(true) is needed here: with the setting off a service web link goes to the desktop
    // and carries no location.
    const auto web = DecideNoteNavigation(
        QUrl("https://" + EvernoteServiceHost() + "/shard/s9/nl/42/" + kNote), true, Context(true));
    EXPECT_EQ(web.UserId, 42);
    EXPECT_EQ(web.Shard, "s9");
    EXPECT_EQ(web.NoteGuid, kNote);
}

TEST(NoteNavigationTest, ResourceLinksTellOpenFromSave)
{
    const QString res = Context().ResourceCacheDir + "/0123456789abcdef0123456789abcdef";
    QUrl open = File(res);
    // The marker is set as a real query, the form that the page's links produce.
    open.setQuery("open");
    const auto asOpen = DecideNoteNavigation(open, true, Context());
    EXPECT_TRUE(asOpen.OpenResource);
    EXPECT_EQ(asOpen.LocalPath, res);

    // The marker escaped into the path, as a page may write it.
    const auto escaped = DecideNoteNavigation(File(res + "?open"), true, Context());
    EXPECT_TRUE(escaped.OpenResource);
    EXPECT_EQ(escaped.LocalPath, res);

    // Without the marker the resource is saved rather than opened, but LocalPath is still filled
    // in.
    const auto save = DecideNoteNavigation(File(res), true, Context());
    EXPECT_FALSE(save.OpenResource);
    EXPECT_EQ(save.LocalPath, res);
}

TEST(NoteNavigationTest, PathIsInFolderComparesWholeFolders)
{
    // A path equal to the folder counts as inside it, and a trailing or doubled slash in the
    // folder is ignored.
    EXPECT_TRUE(PathIsInFolder("/a/b", "/a/b/"));
    EXPECT_TRUE(PathIsInFolder("/a/b/c", "/a//b"));
    EXPECT_FALSE(PathIsInFolder("/a/bc", "/a/b"));
    // A path holding ".." is refused as given and is not resolved first, so it never passes as
    // inside the folder.
    EXPECT_FALSE(PathIsInFolder("/a/b/../c", "/a/b"));
    // An empty folder contains nothing, so an unset folder setting allows no path.
    EXPECT_FALSE(PathIsInFolder("/a/b", ""));
}
