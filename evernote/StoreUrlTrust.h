#pragma once

#include <QString>

// Whether a store URL that the service handed us (a linked notebook's NoteStore URL) may
// receive the account's own token. It must be https on the account's service host, or on a
// host of the same registrable domain (public suffix list), on the account's port. Plain
// http is accepted only when the account itself is served over loopback http (tests and the
// local sandbox), and then only on exactly the account's host and port.
bool IsTrustedStoreUrl(const QString &AAccountStoreUrl, const QString &AStoreUrl);

// The registrable domain of a host ("www.evernote.com" -> "evernote.com"); empty for an IP
// address, a public suffix or when the suffix list cannot be loaded.
QString RegistrableDomain(const QString &AHost);
