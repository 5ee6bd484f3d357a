#include "NoteEditMarkdownPreviewForm.h"

#include "foundation/CommonLib.h"
#include "widgets/Language.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
QPointer<TNoteEditMarkdownPreviewForm> ShownPreview;
}

TNoteEditMarkdownPreviewForm::TNoteEditMarkdownPreviewForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NoteEditMarkdownPreviewForm"));
    setWindowTitle(QStringLiteral("Markdown Preview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A profile of its own that stores nothing: the page is the user's draft.
    auto *profile = new QWebEngineProfile(this);
    FEdgeBrowser = new QWebEngineView(this);
    FEdgeBrowser->setObjectName(QStringLiteral("EdgeBrowser"));
    auto *page = new QWebEnginePage(profile, FEdgeBrowser);
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    FEdgeBrowser->setPage(page);
    layout->addWidget(FEdgeBrowser);
    TranslateForm(this, QStringLiteral("NoteEditMarkdownPreviewForm"));
}

TNoteEditMarkdownPreviewForm::~TNoteEditMarkdownPreviewForm()
{
    // The view and its page go before their profile.
    delete FEdgeBrowser;
}

void TNoteEditMarkdownPreviewForm::BrowserLoad()
{
    // Qt WebEngine carries out a navigation asked for before its view exists once it does.
    FEdgeBrowser->setUrl(FileUrlFromPath(HtmlFilePath));
}

void TNoteEditMarkdownPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ShownPreview = this;
    BrowserLoad();
}

void ShowMarkdownPreview(const QString &APagePath, QWidget *AEditor)
{
    // On the heap: its own event loop may free the editor, and the preview with it.
    QPointer<TNoteEditMarkdownPreviewForm> preview = new TNoteEditMarkdownPreviewForm(AEditor);
    preview->HtmlFilePath = APagePath;
    if (AEditor)
        preview->setGeometry(AEditor->geometry());
    preview->exec();
    delete preview.data();
}

TNoteEditMarkdownPreviewForm *ActiveMarkdownPreview()
{
    return ShownPreview;
}
