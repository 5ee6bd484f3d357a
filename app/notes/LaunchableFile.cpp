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
};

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
    for (const TLaunchingType &entry : kLaunchingTypes)
        if (IsLaunching(AType, entry))
            return TLaunchableKind{AType.name(), AType.comment()};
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
    const QMimeType content = db.mimeTypeForData(AHead);
    if (auto kind = KindOf(content))
        return kind;
    const QString declared = ADeclaredMime.trimmed().toLower();
    if (!declared.isEmpty()) {
        if (auto kind = KindOf(db.mimeTypeForName(declared)))
            return kind;
        // A type this machine's database does not know is still taken at its word.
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
