// The Markdown preview's browser keeps to the note page's rules: its page loads, nothing
// else does, and its script reads no other file.
#include "app/notes/NoteEditMarkdownPreviewForm.h"
#include "support/EventWait.h"
#include "PageAttack.h"
#include "support/TempDir.h"

#include <QWebEngineView>

#include <gtest/gtest.h>

using testsupport::ProcessEventsUntil;

class MarkdownPreviewRulesTest : public testsupport::TempDirTest {};

TEST_F(MarkdownPreviewRulesTest, LinksGoNowhereAndTheScriptReadsNoFile)
{
    // The data folder as the program lays it out: a note's cached raw content whose script
    // would run as a page of its own, and the preview's page beside the note pages.
    const QString contentXml = WriteFile(
        "data/content-cache/3f1e2d4c-0000-4000-8000-00000000abcd/content.xml",
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
        "<script>document.title='content.xml ran'</script></body></html>");
    const QString page = WriteFile("data/content-cache/markdown-preview/markdown-preview/20240615120000000.html",
                                   "<html><head><title>Preview</title></head><body><p>draft</p></body></html>");
    WriteFile("pref/accounts.json", "{\"accounts\":[{\"token\":\"secret\"}]}");

    TNoteEditMarkdownPreviewForm preview;
    preview.HtmlFilePath = page;
    preview.DataFolder = PathOf("data");
    preview.resize(600, 400);
    preview.show();
    ASSERT_NE(preview.EdgeBrowser(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return preview.EdgeBrowser()->title() == "Preview"; }, 20000));

    const testsupport::TPageAttackResult result = testsupport::AttackShownPage(
        preview.EdgeBrowser(), contentXml, {contentXml, PathOf("pref/accounts.json"), "/etc/hostname", PathOf("pref")});
    ASSERT_TRUE(result.Ran);
    EXPECT_EQ(QUrl(result.UrlAfterClick).toLocalFile().toStdString(), page.toStdString());
    EXPECT_NE(result.TitleAfterClick, "content.xml ran");
    EXPECT_TRUE(result.Reads.isEmpty()) << result.Reads.join(", ").toStdString();
}
