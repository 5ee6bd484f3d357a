#include "LaunchableFile.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace {

struct TLaunchingType {
    const char *Name;
    // Also every type the MIME database derives from it. Not for the plain executable:
    // JSON and JavaScript derive from it too, and opening those runs nothing.
    bool WithSubtypes;
};

// Types whose default handler on a desktop may run the file, or run what it names.
constexpr TLaunchingType kLaunchingTypes[] = {
    {"application/x-desktop", true},
    {"application/x-shellscript", true},
    {"application/x-executable", false},
    {"application/x-pie-executable", true},
    {"application/x-sharedlib", true},
    {"application/vnd.appimage", true},
    {"application/x-iso9660-appimage", true},
    {"application/x-ms-dos-executable", true},
    {"application/x-msdownload", true},
    {"application/vnd.microsoft.portable-executable", true},
    {"application/x-ms-ne-executable", true},
    {"application/x-msi", true},
    {"application/x-ms-shortcut", true},
    {"application/x-bat", true},
    {"application/x-java-archive", true},
    {"application/x-java-jnlp-file", true},
    {"application/vnd.flatpak", true},
    {"application/vnd.flatpak.ref", true},
    {"application/vnd.flatpak.repo", true},
    {"application/x-perl", true},
    {"text/x-python", true},
    {"application/x-ruby", true},
    // Installers: their opener installs the package, running its scripts as root.
    {"application/vnd.debian.binary-package", true},
    {"application/x-rpm", true},
    {"application/vnd.snap", true},
};

// Wine registers one type of this name per Windows extension it opens ("...-bat",
// "...-vbs", "...-hta", "...-js", "...-reg"), with Wine's "start" as its handler.
constexpr QLatin1String kWineExtensionPrefix("application/x-wine-extension-");

// Windows programs, scripts and links whose extensions a MIME database may map to no
// type at all, so that no type above can match them; Windows runs them by their
// extension, and so does Wine's opener.
struct TWindowsSuffix {
    const char *Suffix;
    const char *MimeName;
    const char *Description;
};

constexpr TWindowsSuffix kWindowsSuffixes[] = {
    {"bat", "application/x-bat", "Windows batch file"},
    {"cmd", "application/x-bat", "Windows batch file"},
    {"com", "application/x-ms-dos-executable", "DOS/Windows executable"},
    {"pif", "application/x-ms-dos-executable", "DOS/Windows executable"},
    {"scr", "application/x-ms-dos-executable", "DOS/Windows executable"},
    {"cpl", "application/x-ms-dos-executable", "DOS/Windows executable"},
    {"lnk", "application/x-ms-shortcut", "Windows link"},
    {"hta", "application/hta", "HTML application"},
    {"jse", "application/x-wsh", "Windows Script Host script"},
    {"vbe", "application/x-wsh", "Windows Script Host script"},
    {"wsf", "application/x-wsh", "Windows Script Host script"},
    {"wsh", "application/x-wsh", "Windows Script Host script"},
};

// A Windows shell link begins with its header's size and the class id of shell links.
constexpr char kShellLinkHead[] = "\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46";

bool IsLaunching(const QMimeType &AType, const TLaunchingType &AEntry)
{
    const QString name = QLatin1String(AEntry.Name);
    if (AEntry.WithSubtypes)
        return AType.inherits(name);
    return AType.name() == name || AType.aliases().contains(name);
}

std::optional<TLaunchableKind> KindOf(const QMimeType &AType)
{
    if (!AType.isValid())
        return std::nullopt;
    if (AType.name().startsWith(kWineExtensionPrefix))
        return TLaunchableKind{AType.name(), AType.comment()};
    for (const TLaunchingType &entry : kLaunchingTypes)
        if (IsLaunching(AType, entry))
            return TLaunchableKind{AType.name(), AType.comment()};
    return std::nullopt;
}

// The kind for a type the machine's database may not know: its own description where it
// knows the type after all.
TLaunchableKind NamedKind(const QMimeDatabase &ADb, const QString &AMimeName, const QString &ADescription)
{
    const QMimeType known = ADb.mimeTypeForName(AMimeName);
    return TLaunchableKind{AMimeName, known.isValid() ? known.comment() : ADescription};
}

std::optional<TLaunchableKind> WindowsKindOf(const QMimeDatabase &ADb, const QString &AFileName)
{
    const qsizetype dot = AFileName.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QStringView suffix = QStringView(AFileName).mid(dot + 1);
    for (const TWindowsSuffix &entry : kWindowsSuffixes)
        if (suffix.compare(QLatin1String(entry.Suffix), Qt::CaseInsensitive) == 0)
            return NamedKind(ADb, QLatin1String(entry.MimeName), QLatin1String(entry.Description));
    return std::nullopt;
}

} // namespace

std::optional<TLaunchableKind> LaunchableKind(const QString &AFileName, const QByteArray &AHead,
                                              const QString &ADeclaredMime)
{
    const QMimeDatabase db;
    // The desktop's opener may go by the name alone, so every type the name can stand
    // for counts, and so does what the content is.
    for (const QMimeType &type : db.mimeTypesForFileName(AFileName))
        if (auto kind = KindOf(type))
            return kind;
    if (auto kind = WindowsKindOf(db, AFileName))
        return kind;
    const QMimeType content = db.mimeTypeForData(AHead);
    if (auto kind = KindOf(content))
        return kind;
    if (AHead.startsWith(QByteArray::fromRawData(kShellLinkHead, sizeof(kShellLinkHead) - 1)))
        return NamedKind(db, QStringLiteral("application/x-ms-shortcut"), QStringLiteral("Windows link"));
    // A declared type may carry parameters ("; charset=utf-8"): the type is what comes before.
    const QString declared = ADeclaredMime.section(u';', 0, 0).trimmed().toLower();
    if (!declared.isEmpty()) {
        if (auto kind = KindOf(db.mimeTypeForName(declared)))
            return kind;
        // A type this machine's database does not know is still taken at its word.
        for (const TWindowsSuffix &entry : kWindowsSuffixes)
            if (declared == QLatin1String(entry.MimeName))
                return TLaunchableKind{declared, QLatin1String(entry.Description)};
        if (declared.startsWith(kWineExtensionPrefix))
            return TLaunchableKind{declared, declared};
        for (const TLaunchingType &entry : kLaunchingTypes)
            if (declared == QLatin1String(entry.Name))
                return TLaunchableKind{declared, declared};
    }
    // A script for any interpreter, whichever the database knows.
    if (AHead.startsWith("#!")) {
        const QString name = QStringLiteral("application/x-executable");
        const QMimeType executable = db.mimeTypeForName(name);
        return TLaunchableKind{name, executable.isValid() ? executable.comment() : name};
    }
    return std::nullopt;
}
