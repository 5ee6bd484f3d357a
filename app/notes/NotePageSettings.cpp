/*
 * Locks down browser pages that show notes: the settings turn off windows, clipboard, plug-ins and
 * remote requests from local content. The request filter checks each request against a list of
 * allowed data folders, which AllowFolder extends under a mutex.
 */
#include "NotePageSettings.h"

#include "notes/NoteNavigation.h"

#include <QDir>
#include <QMutexLocker>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

#include <algorithm>

void ApplyNotePageSettings(QWebEngineSettings *ASettings)
{
    ASettings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    ASettings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    ASettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    ASettings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

bool NotePageRequestAllowed(const QUrl &AUrl, int AType, const QStringList &ADataFolders)
{
    if (!AUrl.isLocalFile())
        return true;
    // Only the listed kinds of request are what a page is built of. Every other type, such as a
    // subframe or a script's own request, is blocked for local files.
    switch (AType) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        break;
    default:
        return false;
    }
    // The path is cleaned before comparison, so the folder test cannot be passed with "..".
    const QString path = QDir::cleanPath(AUrl.toLocalFile());
    // With no folder allowed yet, every local file is refused.
    return std::any_of(ADataFolders.cbegin(), ADataFolders.cend(),
                       [&](const QString &AFolder) { return PathIsInFolder(path, AFolder); });
}

void TNotePageRequestFilter::AllowFolder(const QString &AFolder)
{
    const QString folder = QDir::cleanPath(AFolder);
    QMutexLocker lock(&FLock);
    // An empty folder is ignored. One already present, after cleaning, is not added twice.
    if (!AFolder.isEmpty() && !FDataFolders.contains(folder))
        FDataFolders << folder;
}

void TNotePageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &AInfo)
{
    // The list is copied under the lock, so the check itself runs without holding it.
    QStringList folders;
    {
        QMutexLocker lock(&FLock);
        folders = FDataFolders;
    }
    if (!NotePageRequestAllowed(AInfo.requestUrl(), AInfo.resourceType(), folders))
        AInfo.block(true);
}
