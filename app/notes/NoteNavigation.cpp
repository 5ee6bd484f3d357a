#include "NoteNavigation.h"

#include "evernote/NoteLink.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString CleanLocal(const QString &APath)
{
    return APath.isEmpty() ? QString() : QDir::cleanPath(APath);
}

// A resource link names the cached file, with "?open" when the file is to be opened.
// The page may write the marker as a query or, escaped, as part of the path.
void ReadResourceLink(const QUrl &AUrl, TNoteNavDecision &ADecision)
{
    QString path = AUrl.toLocalFile();
    bool open = AUrl.query() == QLatin1String("open");
    if (path.contains(QLatin1String("?open"))) {
        path.remove(QLatin1String("?open"));
        open = true;
    }
    ADecision.LocalPath = QDir::cleanPath(path);
    ADecision.OpenResource = open;
}

// Mail programs differ in what they decode before they read the parameters, so the
// names are looked for in the address as it stands and in each decoding of it, with
// blanks (or "+") around them. Case does not matter to them either.
bool MailNamesAttachment(const QUrl &AUrl)
{
    static const QRegularExpression attach(QStringLiteral("[?&;][\\s+]*attach(ment)?[\\s+]*="),
                                           QRegularExpression::CaseInsensitiveOption);
    QByteArray text = AUrl.toEncoded();
    // Every round takes at least one "%" away; an address still encoded after a few
    // rounds is refused rather than read further.
    for (int round = 0; round < 8; ++round) {
        if (attach.match(QString::fromUtf8(text)).hasMatch())
            return true;
        const QByteArray decoded = QByteArray::fromPercentEncoding(text);
        if (decoded == text)
            return false;
        text = decoded;
    }
    return true;
}

TNoteNavDecision Decision(TNoteNavAction AAction)
{
    TNoteNavDecision d;
    d.Action = AAction;
    return d;
}

} // namespace

TDesktopRefusal DesktopAddressRefusal(const QUrl &AUrl)
{
    if (!AUrl.isValid())
        return TDesktopRefusal::Scheme;
    if (AUrl.isLocalFile() || AUrl.scheme().isEmpty())
        return TDesktopRefusal::LocalFile;
    const QString scheme = AUrl.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return TDesktopRefusal::None;
    if (scheme == QLatin1String("mailto"))
        return MailNamesAttachment(AUrl) ? TDesktopRefusal::MailAttachment : TDesktopRefusal::None;
    return TDesktopRefusal::Scheme;
}

TDesktopRefusal SourceAddressForDesktop(const QString &ASourceUrl, QUrl &AUrl)
{
    AUrl.clear();
    const QUrl url(ASourceUrl.trimmed());
    const TDesktopRefusal refusal = DesktopAddressRefusal(url);
    if (refusal == TDesktopRefusal::None)
        AUrl = url;
    return refusal;
}

bool PathIsInFolder(const QString &APath, const QString &AFolder)
{
    const QString path = CleanLocal(APath);
    const QString folder = CleanLocal(AFolder);
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

TNoteNavDecision DecideNoteNavigation(const QUrl &AUrl, bool AUserClick, const TNoteNavContext &AContext)
{
    if (!AContext.HasNote)
        return Decision(TNoteNavAction::Allow);

    const QString scheme = AUrl.scheme().toLower();
    if (AUrl.isLocalFile()) {
        const QString path = QDir::cleanPath(AUrl.toLocalFile());
        if (!AContext.NoneHtmlPath.isEmpty() && path == CleanLocal(AContext.NoneHtmlPath))
            return Decision(TNoteNavAction::Allow);
        // The resource folder comes before the content folder: a resource never loads
        // in the browser, it is opened or saved.
        if (PathIsInFolder(path, AContext.ResourceCacheDir)) {
            if (!AUserClick)
                return Decision(TNoteNavAction::Refuse);
            TNoteNavDecision d = Decision(TNoteNavAction::ResourceLink);
            ReadResourceLink(AUrl, d);
            return d;
        }
        // Of the content cache only the note pages load, the ones that carry the page's
        // policy; the raw content and the records beside them are the note's own text and
        // would run as a page of their own.
        if (PathIsInFolder(path, AContext.ContentCacheDir)) {
            const QString name = QFileInfo(path).fileName();
            if (name == QLatin1String("content.html") || name == QLatin1String("none.html"))
                return Decision(TNoteNavAction::Allow);
        }
        // No other local file leaves the browser: the desktop opens a file by what it takes
        // it for (a desktop entry, a script), and beside the note lie other notes'
        // resources, the browser profile and the search cache.
        return Decision(AUserClick ? TNoteNavAction::ForeignFile : TNoteNavAction::Refuse);
    }

    const QString text = AUrl.toString();
    if (scheme == QLatin1String("evernote")) {
        TNoteNavDecision d = Decision(TNoteNavAction::NoteLink);
        bool isAppLink = false;
        if (AUserClick && ParseNoteLink(text, d.UserId, d.Shard, d.NoteGuid, d.NotebookGuid, isAppLink) && isAppLink)
            return d;
        return Decision(TNoteNavAction::Refuse);
    }

    {
        TNoteNavDecision d = Decision(TNoteNavAction::NoteLink);
        if (ParseShareLink(text, d.NoteGuid)) {
            if (!AUserClick)
                return Decision(TNoteNavAction::Refuse);
            d.UserId = AContext.UserId;
            d.Shard = AContext.Shard;
            return d;
        }
    }

    if (AContext.OpenWebLink && scheme == QLatin1String("https")
        && AUrl.host().compare(AContext.ServiceHost, Qt::CaseInsensitive) == 0
        && AUrl.path().startsWith(QLatin1String("/shard/s"))) {
        TNoteNavDecision d = Decision(TNoteNavAction::NoteLink);
        bool isAppLink = true;
        if (AUserClick && ParseNoteLink(text, d.UserId, d.Shard, d.NoteGuid, d.NotebookGuid, isAppLink) && !isAppLink) {
            d.NotebookGuid.clear();
            return d;
        }
        return Decision(TNoteNavAction::Refuse);
    }

    if (!AUserClick)
        return Decision(TNoteNavAction::Refuse);
    if (DesktopAddressRefusal(AUrl) == TDesktopRefusal::None) {
        TNoteNavDecision d = Decision(TNoteNavAction::Desktop);
        d.Url = AUrl;
        return d;
    }
    return Decision(TNoteNavAction::Refuse);
}
