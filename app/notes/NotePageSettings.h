#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineSettings;

// The browser settings of a page that shows a note: no windows, clipboard, plug-ins or
// remote requests. Local file access stays on: the page is a file, and with it off
// Qt WebEngine loads none of the page's own scripts, styles and images. The request
// filter below limits what that access reaches.
void ApplyNotePageSettings(QWebEngineSettings *ASettings);

// Whether a note page may load the local file AUrl as a resource of the type AType (a
// QWebEngineUrlRequestInfo::ResourceType): only what a page is built of (the page, its
// scripts, styles, fonts, images and media), and only from the data folders. What
// lets a script read a file's text (requests from script, workers, frames, plug-ins) is
// refused, and so is every file outside the data cache. URLs other than local files are
// left to the page's other rules.
bool NotePageRequestAllowed(const QUrl &AUrl, int AType, const QStringList &ADataFolders);

// Applies NotePageRequestAllowed to every request of a browser profile.
class TNotePageRequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    explicit TNotePageRequestFilter(QObject *AParent = nullptr) : QWebEngineUrlRequestInterceptor(AParent) {}

    // Lets pages read below AFolder too (the data cache, an account's data folder).
    void AllowFolder(const QString &AFolder);
    void interceptRequest(QWebEngineUrlRequestInfo &AInfo) override;

private:
    QMutex FLock;
    QStringList FDataFolders;
};
