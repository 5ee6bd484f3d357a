#pragma once

// Tells whether a file is of a kind that the desktop's opener may run rather than show:
// a desktop entry, a script, an executable, an AppImage, a Windows program, script or
// link (also what Wine registers to open), or an installer package. An attachment of such
// a kind is opened only after the user agreed, since anyone who can send a note can name
// its attachments.

#include <QByteArray>
#include <QString>

#include <optional>

struct TLaunchableKind {
    // The MIME type that marks it (application/x-desktop, ...).
    QString MimeName;
    // The MIME database's description of that type, for the user.
    QString Description;
};

// How many bytes of a file LaunchableKind looks at: enough for the MIME database's
// deepest magic (an ISO 9660 AppImage names itself at 32 KiB).
constexpr qint64 kLaunchableHeadSize = 64 * 1024;

// The kind of a file that can start a program, judged by its name (the type its
// extension gives, or a Windows extension the MIME database may not know), by its first
// bytes (the type its content gives, an ELF, Windows, shell link or "#!" header), and by
// the type the sender declared, with or without parameters; none for any other file.
std::optional<TLaunchableKind> LaunchableKind(const QString &AFileName, const QByteArray &AHead,
                                              const QString &ADeclaredMime = QString());
