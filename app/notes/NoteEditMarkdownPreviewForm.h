#pragma once

#include <QDialog>
#include <QString>

class QWebEngineView;
class QWidget;

// The Markdown preview: the editor's content inside the note page template, shown modally
// over the editor in a browser of its own that keeps nothing.
class TNoteEditMarkdownPreviewForm : public QDialog {
    Q_OBJECT

public:
    explicit TNoteEditMarkdownPreviewForm(QWidget *parent = nullptr);
    ~TNoteEditMarkdownPreviewForm() override;

    QString HtmlFilePath;
    // The account's data folder: the page reads the shared files below it, nothing else.
    QString DataFolder;
    QWebEngineView *EdgeBrowser() const { return FEdgeBrowser; }
    // Makes the browser on first use and navigates to HtmlFilePath.
    void BrowserLoad();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWebEngineView *FEdgeBrowser = nullptr;
};

// Shows the page modally with the editor's bounds; returns when the preview is closed.
void ShowMarkdownPreview(const QString &APagePath, const QString &ADataFolder, QWidget *AEditor);
// The preview once it is shown (tests look at it), else none.
TNoteEditMarkdownPreviewForm *ActiveMarkdownPreview();
