#pragma once

#include <QString>

// The program's URL protocol and the address of the OAuth sign-in page.
//
// The protocol is registered the freedesktop way: a desktop entry in the user's
// applications folder that handles x-scheme-handler/<scheme> by starting the program
// with the URL, made the default handler in the user's mimeapps.list.
class TTavroCustomScheme {
public:
    // The program path defaults to the running program file.
    TTavroCustomScheme(const QString &ACustomSchemeName, const QString &AUrl,
                       const QString &AProgramFilePath = QString());

    QString Url() const { return FUrl; }

    // Shows the sign-in page in the default browser; false when no browser could be
    // started for it.
    bool OpenUrl() const;
    // Puts the sign-in page's address on the clipboard.
    void CopyUrl() const;

    // Writes the desktop entry and makes it the scheme's default; false on any failure.
    bool RegSet() const;
    // True when the desktop entry starts this program file and is the scheme's default.
    bool RegExists() const;
    // Removes the default and then the desktop entry; false when there was no entry.
    bool RegErase() const;

    QString DesktopEntryPath() const;
    QString MimeAppsPath() const;

private:
    QString SchemeLower() const;
    QString DesktopId() const;
    QString ExecText() const;
    bool ValidName() const;

    QString FCustomSchemeName;
    QString FUrl;
    QString FProgramFilePath;
};
