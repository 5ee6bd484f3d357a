#pragma once

#include <QString>

// The service's public web host ("www.evernote.com") and share host
// ("share.evernote.com"). Both can be pointed elsewhere, e.g. at the local sandbox.
QString EvernoteServiceHost();
QString EvernoteShareHost();
void SetEvernoteServiceHosts(const QString &AServiceHost, const QString &AShareHost);

// Reads a note link found anywhere in ALink: first an application link
// "evernote:///view/<user>/<shard>/<note>/<notebook>", then a web link
// "https://<service host>/shard/<shard>/<kind>/<user>/<note>". On a match the out
// values are set (ANotebookGuid empty and AIsAppLink false for a web link); otherwise
// they stay untouched. A user id that does not fit 32 bits is no match: links come
// from other programs and note pages.
bool ParseNoteLink(const QString &ALink, qint32 &AUserId, QString &AShard, QString &ANoteGuid,
                   QString &ANotebookGuid, bool &AIsAppLink);

// Reads a share link "https://<share host>/note/<note guid>" found anywhere in ALink.
bool ParseShareLink(const QString &ALink, QString &ANoteGuid);
