/*
 * Tests TTavroCustomScheme, which registers a URL scheme handler by writing a desktop entry under
 * XDG_DATA_HOME and a default line in mimeapps.list under XDG_CONFIG_HOME, checks it with
 * RegExists and removes it with RegErase. The fixture points both XDG variables into a fresh
 * temporary folder and restores them afterwards, so each test starts with neither file present.
 * The tests pin the exact bytes written, check that unrelated lines of mimeapps.list survive
 * unchanged, and show how other handlers' entries change the outcome. They also cover quoting of
 * the program path for Exec, refusal of names that are no scheme, and copying the page URL to the
 * clipboard.
 */
#include "foundation/CustomScheme.h"
#include "support/TempDir.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// The name is mixed case, while every expected file name and MIME type uses its lower-case form,
// dralmoxensorvanel.
const QString Name = QStringLiteral("DralmoxenSorvanel");
// Url returns this unchanged and CopyUrl puts it on the clipboard.
const QString Page = QStringLiteral("https://example.invalid/tool/sorvanel/oauth/");
const QString Program = QStringLiteral("/opt/sorvanel/bin/sorvanel");

} // namespace

// Every test gets its own XDG folders, so the user's real handlers are never touched.
class CustomScheme : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Both the old value and whether the variable was set at all are kept, so TearDown can
        // unset a variable that was absent instead of leaving it set to an empty value.
        for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            FSaved.append({var, qgetenv(var), qEnvironmentVariableIsSet(var)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(PathOf(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(PathOf(QStringLiteral("config"))));
        // Asserting both paths here stops every test early unless the scheme resolves its files
        // inside the redirected temporary folders.
        const TTavroCustomScheme scheme(Name, Page, Program);
        ASSERT_EQ(scheme.DesktopEntryPath(), PathOf(QStringLiteral("data/applications/dralmoxensorvanel.desktop")));
        ASSERT_EQ(scheme.MimeAppsPath(), PathOf(QStringLiteral("config/mimeapps.list")));
    }

    void TearDown() override
    {
        // Runs even when SetUp asserted, so the environment is restored whatever happened.
        for (const auto &saved : FSaved) {
            if (saved.Set)
                qputenv(saved.Name, saved.Value);
            else
                qunsetenv(saved.Name);
        }
    }

    QString MimeApps() const { return PathOf(QStringLiteral("config/mimeapps.list")); }

private:
    // Name points at one of the string literals in SetUp's loop, which live for the whole program,
    // so the pointer stays valid until TearDown.
    struct TSavedVar {
        const char *Name;
        QByteArray Value;
        bool Set;
    };
    QList<TSavedVar> FSaved;
};

TEST_F(CustomScheme, WriteFindAndRemove)
{
    const TTavroCustomScheme scheme(Name, Page, Program);
    // Nothing exists yet: RegExists must be false before RegSet writes both files.
    EXPECT_FALSE(scheme.RegExists());
    ASSERT_TRUE(scheme.RegSet());
    EXPECT_TRUE(scheme.RegExists());

    const QByteArray entry = ReadFile(scheme.DesktopEntryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    // The Name line is built as "URL:" + the name as given + " Protocol".
    EXPECT_TRUE(entry.contains("\nName=URL:DralmoxenSorvanel Protocol\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/sorvanel/bin/sorvanel\" %u\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/dralmoxensorvanel;\n"));
    // With no mimeapps.list beforehand, the file holds only the Default Applications header and
    // this scheme's line.
    EXPECT_EQ(ReadFile(MimeApps()),
              QByteArray("[Default Applications]\nx-scheme-handler/dralmoxensorvanel=dralmoxensorvanel.desktop;\n"));

    // A moved program file no longer matches; a difference in letter case alone still does.
    EXPECT_FALSE(TTavroCustomScheme(Name, Page, QStringLiteral("/usr/bin/sorvanel")).RegExists());
    // Case differences alone still match, both in the program path and in the scheme name.
    EXPECT_TRUE(TTavroCustomScheme(Name, Page, Program.toUpper()).RegExists());
    EXPECT_TRUE(TTavroCustomScheme(QStringLiteral("dralmoxensorvanel"), Page, Program).RegExists());

    // Erasing deletes the desktop entry and this scheme's line but keeps the section header; a
    // second erase finds nothing and returns false.
    EXPECT_TRUE(scheme.RegErase());
    EXPECT_FALSE(scheme.RegExists());
    EXPECT_FALSE(QFile::exists(scheme.DesktopEntryPath()));
    EXPECT_EQ(ReadFile(MimeApps()), QByteArray("[Default Applications]\n"));
    EXPECT_FALSE(scheme.RegErase());
}

TEST_F(CustomScheme, OtherEntriesOfMimeAppsStayByteForByte)
{
    // CRLF line ends, spaces around '=', a line for this scheme under Added Associations and a
    // missing final newline must all come through untouched.
    const QByteArray original = "# kept as written\r\n"
                                "[Added Associations]\r\n"
                                "x-scheme-handler/dralmoxensorvanel=dralmoxensorvanel.desktop;\r\n"
                                "\r\n"
                                "[Default Applications]\r\n"
                                "x-scheme-handler/https = firefox.desktop ;\r\n"
                                "text/plain=org.gnome.TextEditor.desktop;\r\n"
                                "[Removed Associations]\r\n"
                                "image/png=gimp.desktop;";
    WriteFile(QStringLiteral("config/mimeapps.list"), original);

    const TTavroCustomScheme scheme(Name, Page, Program);
    ASSERT_TRUE(scheme.RegSet());
    QByteArray expected = original;
    // The new line goes right after the Default Applications header and ends in a bare LF; the
    // Added Associations line for the same scheme is left alone.
    expected.replace("[Default Applications]\r\n",
                     "[Default Applications]\r\nx-scheme-handler/dralmoxensorvanel=dralmoxensorvanel.desktop;\n");
    EXPECT_EQ(ReadFile(MimeApps()), expected);
    EXPECT_TRUE(scheme.RegExists());

    // A second RegSet finds its line already first and writes no duplicate.
    ASSERT_TRUE(scheme.RegSet());
    EXPECT_EQ(ReadFile(MimeApps()), expected);

    // Erasing returns the file to the original bytes, CRLFs included.
    ASSERT_TRUE(scheme.RegErase());
    EXPECT_EQ(ReadFile(MimeApps()), original);
}

TEST_F(CustomScheme, DefaultsShapedByOthers)
{
    const TTavroCustomScheme scheme(Name, Page, Program);
    const QByteArray header = "[Default Applications]\n";

    // Another handler is the default: writing takes the default over.
    WriteFile(QStringLiteral("config/mimeapps.list"), header + "x-scheme-handler/dralmoxensorvanel=other.desktop;\n");
    // Another handler's default is replaced rather than followed by this one.
    ASSERT_TRUE(scheme.RegSet());
    EXPECT_EQ(ReadFile(MimeApps()), header + "x-scheme-handler/dralmoxensorvanel=dralmoxensorvanel.desktop;\n");

    // Ours listed behind another: not the default, and removing keeps the other.
    WriteFile(QStringLiteral("config/mimeapps.list"),
              header + "x-scheme-handler/dralmoxensorvanel=other.desktop;dralmoxensorvanel.desktop;\n");
    // Only the first handler listed counts as the default, so RegExists is false; RegErase still
    // removes this scheme's item and keeps the other.
    EXPECT_FALSE(scheme.RegExists());
    EXPECT_TRUE(scheme.RegErase());
    EXPECT_EQ(ReadFile(MimeApps()), header + "x-scheme-handler/dralmoxensorvanel=other.desktop;\n");

    // No desktop entry of ours: nothing is removed.
    const QByteArray dangling = header + "x-scheme-handler/dralmoxensorvanel=dralmoxensorvanel.desktop;\n";
    WriteFile(QStringLiteral("config/mimeapps.list"), dangling);
    // A mimeapps line with no desktop entry behind it counts as no registration: RegExists and
    // RegErase both report false, and the file keeps its bytes.
    EXPECT_FALSE(scheme.RegExists());
    EXPECT_FALSE(scheme.RegErase());
    EXPECT_EQ(ReadFile(MimeApps()), dangling);
}

TEST_F(CustomScheme, ProgramPathIsQuotedForExec)
{
    // Holds a space, '$', '%', a double quote and a backslash, each needing its own treatment in
    // Exec.
    const QString odd = QStringLiteral("/opt/my app/$x%\"\\y");
    const TTavroCustomScheme scheme(Name, Page, odd);
    ASSERT_TRUE(scheme.RegSet());
    // Traced per the desktop entry rules: inside quotes, '$', '"' and '\' get a backslash, giving
    // /opt/my app/\$x%\"\\y. Then '%' doubles to '%%'. Finally every backslash doubles again for
    // the file's string escaping, giving /opt/my app/\\$x%%\\"\\\\y.
    EXPECT_TRUE(ReadFile(scheme.DesktopEntryPath()).contains("\nExec=\"/opt/my app/\\\\$x%%\\\\\"\\\\\\\\y\" %u\n"));
    EXPECT_TRUE(scheme.RegExists());
    // A path that is only a prefix of the registered one does not match.
    EXPECT_FALSE(TTavroCustomScheme(Name, Page, QStringLiteral("/opt/my app/$x")).RegExists());
}

TEST_F(CustomScheme, NamesThatAreNoSchemeTouchNothing)
{
    // Empty, whitespace only, path traversal, an embedded slash and a leading digit are all
    // rejected as scheme names.
    for (const QString &bad : {QString(), QStringLiteral("  \t"), QStringLiteral("../evil"), QStringLiteral("a/b"),
                               QStringLiteral("1abc")}) {
        const TTavroCustomScheme scheme(bad, Page, Program);
        EXPECT_FALSE(scheme.RegSet());
        EXPECT_FALSE(scheme.RegExists());
        EXPECT_FALSE(scheme.RegErase());
    }
    // A refused name must not create even the data or config folders.
    EXPECT_FALSE(QDir(PathOf(QStringLiteral("data"))).exists());
    EXPECT_FALSE(QDir(PathOf(QStringLiteral("config"))).exists());
}

TEST_F(CustomScheme, CopyUrlPutsThePageOnTheClipboard)
{
    const TTavroCustomScheme scheme(Name, Page, Program);
    EXPECT_EQ(scheme.Url(), Page);
    // Seeding other text first proves that CopyUrl replaced the clipboard content.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    scheme.CopyUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Page);
}
