#include "NoteEditMarkdownPreviewForm.h"

#include "foundation/CommonLib.h"
#include "foundation/Language.h"
#include "notes/NoteWebView.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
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
    // Made when the page is known (BrowserLoad): its rule loads that page only.
    TranslateForm(this, QStringLiteral("NoteEditMarkdownPreviewForm"));
}

TNoteEditMarkdownPreviewForm::~TNoteEditMarkdownPreviewForm() = default;

void TNoteEditMarkdownPreviewForm::BrowserLoad()
{
    if (!FEdgeBrowser) {
        // Links in the page lead nowhere. The profile stores nothing: the page is the
        // user's draft.
        FEdgeBrowser = MakeNoteWebView(this, TPageStorage::None, DataFolder, OnlyThisPage(HtmlFilePath));
        layout()->addWidget(FEdgeBrowser);
    }
    // Qt WebEngine carries out a navigation asked for before its view exists once it does.
    FEdgeBrowser->setUrl(FileUrlFromPath(HtmlFilePath));
}

void TNoteEditMarkdownPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ShownPreview = this;
    BrowserLoad();
}

void ShowMarkdownPreview(const QString &APagePath, const QString &ADataFolder, QWidget *AEditor)
{
    // On the heap: its own event loop may free the editor, and the preview with it.
    QPointer<TNoteEditMarkdownPreviewForm> preview = new TNoteEditMarkdownPreviewForm(AEditor);
    preview->HtmlFilePath = APagePath;
    preview->DataFolder = ADataFolder;
    if (AEditor)
        preview->setGeometry(AEditor->geometry());
    preview->exec();
    delete preview.data();
}

TNoteEditMarkdownPreviewForm *ActiveMarkdownPreview()
{
    return ShownPreview;
}
