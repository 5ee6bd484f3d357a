#pragma once

#include <QString>
#include <QUrl>

// What the note view does with a navigation its page asks for. Only the note's own
// pages and the empty page load in the browser; everything else is cancelled there
// and, when the user clicked a link, handled by the program.
enum class TNoteNavAction {
    Allow,        // the browser loads the URL
    ResourceLink, // a resource of the shown note: open or save its cached file
    NoteLink,     // another note, by GUID: open it in a new tab
    Desktop,      // a web or mail link, for the desktop
    ForeignFile,  // a clicked local file that is not the note's resource: refused with a beep
    Refuse,       // cancelled, nothing else happens
};

// The facts the decision needs, as local paths (any form; they are cleaned).
struct TNoteNavContext {
    bool HasNote = false;
    QString NoneHtmlPath;     // the empty page
    QString ResourceCacheDir; // the shown note's resources
    QString ContentCacheDir;  // the account's note pages
    bool OpenWebLink = false; // the service's web links open in the program
    QString ServiceHost;      // the service's public web host
    qint32 UserId = 0;        // the shown note's account, for share links
    QString Shard;
};

struct TNoteNavDecision {
    TNoteNavAction Action = TNoteNavAction::Refuse;
    QString LocalPath; // ResourceLink: the cached file
    bool OpenResource = false; // ResourceLink: "?open" asked for opening, else saving
    QUrl Url;                  // Desktop: the URL to hand over
    qint32 UserId = 0;         // NoteLink: where the note lies
    QString Shard;
    QString NoteGuid;
    QString NotebookGuid;
};

// Why an address from a note does not go to the desktop.
enum class TDesktopRefusal {
    None,           // it goes
    LocalFile,      // a file URL, a path or a bare name: the desktop would open a local file
    Scheme,         // neither a web nor a mail address, or no valid address at all
    MailAttachment, // a mail address that names a file for the mail program to attach
};

// The one rule for every address from a note that would go to the desktop, a link
// clicked on the page as well as the note's source address: http and https, and mailto
// without an "attach" or "attachment" parameter. The desktop opens a file by what it
// takes it for (a desktop entry, a script), and some mail programs attach the file that
// a mail address names; an address is written by whoever made the note.
TDesktopRefusal DesktopAddressRefusal(const QUrl &AUrl);

// A note's source address read for the desktop by the same rule: AUrl is set when the
// result is None.
TDesktopRefusal SourceAddressForDesktop(const QString &ASourceUrl, QUrl &AUrl);

// Decides one navigation. AUserClick is true only for a link the user clicked in the
// page's main frame; navigations a script started never leave the browser.
TNoteNavDecision DecideNoteNavigation(const QUrl &AUrl, bool AUserClick, const TNoteNavContext &AContext);

// True when APath names AFolder itself or lies below it, compared as cleaned paths.
bool PathIsInFolder(const QString &APath, const QString &AFolder);
