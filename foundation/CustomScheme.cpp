/*
 * Registers a URL scheme for the current user on a freedesktop desktop, and hands the stored
 * sign-in address to the default browser or the clipboard. Registration has two parts: a desktop
 * entry file whose Exec line starts the program with the URL, and a default line in mimeapps.list
 * that points the scheme's handler at that entry. Key files are split into lines that keep their
 * own line endings, so an edit changes only the lines it must and writes the rest back unchanged.
 * RegSet writes the entry and then edits mimeapps.list. RegExists reads both files back and
 * compares Exec, MimeType and the first default. RegErase takes the default out before it deletes
 * the entry, and each of the three checks ValidName first.
 */
#include "CustomScheme.h"

#include "CommonLib.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QByteArray DefaultGroup = "Default Applications";
const QByteArray DesktopGroup = "Desktop Entry";

// One line of a key file with its own line ending, so untouched lines are written back as read.
struct TKeyLine {
    QByteArray Text;
    QByteArray Ending;
};

// Splits at each LF, and a CR just before the LF moves into the ending, so "a\r\nb" gives {"a",
// "\r\n"} and {"b", ""}. A final LF yields no empty last line, because the loop stops once start
// reaches the size, and empty input gives no lines at all.
QList<TKeyLine> SplitLines(const QByteArray &bytes)
{
    QList<TKeyLine> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        TKeyLine line{bytes.mid(start, end - start), lf < 0 ? QByteArray() : QByteArray("\n")};
        if (line.Text.endsWith('\r')) {
            line.Text.chop(1);
            line.Ending.prepend('\r');
        }
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

// Inverse of SplitLines: joining the lines of any input gives back the same bytes.
QByteArray JoinLines(const QList<TKeyLine> &lines)
{
    QByteArray out;
    for (const TKeyLine &line : lines)
        out += line.Text + line.Ending;
    return out;
}

// The group a header line opens, or an empty result for any other line.
QByteArray GroupOf(const QByteArray &text)
{
    // The text is trimmed, so an indented header still counts; "[]" yields an empty group and is
    // treated like any other line.
    const QByteArray t = text.trimmed();
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
        return t.mid(1, t.size() - 2);
    return {};
}

// Returns false for comments and for lines that have no '=' or start with one (eq <= 0 means an
// empty key); "a = b " gives key "a" and value "b".
bool SplitKeyValue(const QByteArray &text, QByteArray &key, QByteArray &value)
{
    const QByteArray t = text.trimmed();
    if (t.startsWith('#'))
        return false;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

// The raw value of a key in a group; false when absent.
bool FindValue(const QList<TKeyLine> &lines, const QByteArray &group, const QByteArray &key, QByteArray &value)
{
    // Lines before the first header belong to no group, because current starts empty.
    QByteArray current;
    bool found = false;
    for (const TKeyLine &line : lines) {
        const QByteArray g = GroupOf(line.Text);
        if (!g.isEmpty()) {
            current = g;
            continue;
        }
        QByteArray k, v;
        if (current == group && SplitKeyValue(line.Text, k, v) && k == key) {
            value = v; // a repeated key counts with its last value, as key-file readers do
            found = true;
        }
    }
    return found;
}

// Empty items are dropped, so "a.desktop;;b.desktop;" gives two ids.
QList<QByteArray> SplitList(const QByteArray &value)
{
    QList<QByteArray> items;
    for (const QByteArray &item : value.split(';')) {
        const QByteArray t = item.trimmed();
        if (!t.isEmpty())
            items.append(t);
    }
    return items;
}

// A missing file counts as success with no bytes, so a first registration can create
// mimeapps.list; false only when an existing file cannot be opened.
bool ReadFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.exists()) {
        bytes.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    // The parent folder is created first, because the user's applications or config folder may not
    // exist yet.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return ReplaceFileContent(path, bytes);
}

// The mimeapps.list with the key's default set to the desktop id (set) or the id taken
// out of it (erase); every other line stays byte for byte.
QByteArray EditDefault(const QByteArray &bytes, const QByteArray &key, const QByteArray &desktopId, bool set,
                       bool &changed)
{
    // Only lines under the Default Applications group with exactly this key are touched. Setting
    // rewrites the first match to the lone desktop id and removes later duplicates, so
    // "x-scheme-handler/foo=other.desktop;" becomes "x-scheme-handler/foo=foo.desktop;". Erasing
    // removes the id from each match's list and drops the line once its list is empty.
    QList<TKeyLine> lines = SplitLines(bytes);
    const QByteArray wanted = key + '=' + desktopId + ';';
    QByteArray current;
    qsizetype header = -1;
    bool written = false;
    changed = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray g = GroupOf(lines[i].Text);
        if (!g.isEmpty()) {
            current = g;
            // The first header of the group is remembered, so a key that is missing can be placed
            // directly under it.
            if (g == DefaultGroup && header < 0)
                header = i;
            continue;
        }
        QByteArray k, v;
        if (current != DefaultGroup || !SplitKeyValue(lines[i].Text, k, v) || k != key)
            continue;
        if (set) {
            if (written) {
                // The decrement keeps i on the line that moves into the removed slot.
                lines.removeAt(i--);
                changed = true;
            } else if (lines[i].Text != wanted) {
                lines[i].Text = wanted;
                changed = true;
            }
            written = true;
            continue;
        }
        QList<QByteArray> ids = SplitList(v);
        // removeAll returns the number of ids removed; zero means this line lacks the id, and it
        // stays as it is.
        if (!ids.removeAll(desktopId))
            continue;
        changed = true;
        if (ids.isEmpty())
            lines.removeAt(i--);
        else
            lines[i].Text = key + '=' + ids.join(';') + ';';
    }
    // No matching key was found: insert one under the existing header, or append a new group at
    // the end of the file.
    if (set && !written) {
        changed = true;
        if (header >= 0) {
            // A header on the file's last line may have no LF, and the new line would otherwise
            // join it.
            if (lines[header].Ending.isEmpty())
                lines[header].Ending = "\n";
            lines.insert(header + 1, TKeyLine{wanted, "\n"});
        } else {
            // Same guard for the last line before the appended group.
            if (!lines.isEmpty() && lines.last().Ending.isEmpty())
                lines.last().Ending = "\n";
            lines.append(TKeyLine{'[' + DefaultGroup + ']', "\n"});
            lines.append(TKeyLine{wanted, "\n"});
        }
    }
    return JoinLines(lines);
}

// Characters that a double-quoted argument of Exec must escape with a backslash.
QString QuoteExecArgument(const QString &arg)
{
    // Besides the backslash escapes, '%' is doubled because Exec treats '%' as the start of a
    // field code; "/a%b" becomes "\"/a%%b\"".
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    return out + u'"';
}

// The key file's own escapes of a string value.
QString EscapeValue(const QString &value)
{
    // Applied after QuoteExecArgument, so its backslashes double: the argument a"b is quoted as
    // "a\"b" and stored as "a\\"b", which a key-file reader turns back into "a\"b".
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

// Lowers only A to Z, whatever the locale; ValidName admits only ASCII anyway.
QString AsciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

} // namespace

TTavroCustomScheme::TTavroCustomScheme(const QString &ACustomSchemeName, const QString &AUrl,
                                       const QString &AProgramFilePath)
    : FCustomSchemeName(ACustomSchemeName), FUrl(AUrl), FProgramFilePath(AProgramFilePath)
{
}

bool TTavroCustomScheme::OpenUrl() const
{
    // The result is whatever QDesktopServices reports for starting the handler.
    return QDesktopServices::openUrl(QUrl(FUrl));
}

void TTavroCustomScheme::CopyUrl() const
{
    // The copy is skipped when no clipboard is returned.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(FUrl);
}

QString TTavroCustomScheme::SchemeLower() const
{
    // "  Foo " and "foo" both give "foo", and with it the same desktop id and handler type.
    return AsciiLower(FCustomSchemeName.trimmed());
}

QString TTavroCustomScheme::DesktopId() const
{
    return SchemeLower() + QStringLiteral(".desktop");
}

QString TTavroCustomScheme::DesktopEntryPath() const
{
    // The user's writable applications folder, so registration needs no system rights.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)).filePath(DesktopId());
}

QString TTavroCustomScheme::MimeAppsPath() const
{
    // The user's own mimeapps.list in the generic config folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("mimeapps.list"));
}

QString TTavroCustomScheme::ExecText() const
{
    // An empty program path falls back to the running executable, giving for example
    // "/opt/app/bin" %u, where the desktop passes the URL in place of %u.
    const QString program = FProgramFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : FProgramFilePath;
    return EscapeValue(QuoteExecArgument(program) + QStringLiteral(" %u"));
}

// The name becomes a URL scheme and a file name, so only a scheme's characters pass:
// a letter, then letters, digits, "+", "-" and ".".
bool TTavroCustomScheme::ValidName() const
{
    const QString name = FCustomSchemeName.trimmed();
    // isLetter alone would accept letters outside ASCII, so the first character is also limited to
    // code 127 or below.
    if (name.isEmpty() || !name.at(0).isLetter() || name.at(0).unicode() > 127)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool TTavroCustomScheme::RegSet() const
{
    if (!ValidName())
        return false;
    const QString name = FCustomSchemeName.trimmed();
    // Name keeps the name as given, while MimeType uses the lowercased scheme. ValidName limits
    // the name to characters that need no key-file escaping.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=URL:%1 Protocol\n"
                                         "Exec=%2\n"
                                         "MimeType=x-scheme-handler/%3;\n"
                                         "NoDisplay=true\n"
                                         "Terminal=false\n")
                              .arg(name, ExecText(), SchemeLower());
    // The entry is written before mimeapps.list, so the default is added only once the entry it
    // names is on disk.
    if (!WriteFile(DesktopEntryPath(), entry.toUtf8()))
        return false;

    QByteArray mimeApps;
    if (!ReadFile(MimeAppsPath(), mimeApps))
        return false;
    bool changed = false;
    const QByteArray edited = EditDefault(mimeApps, "x-scheme-handler/" + SchemeLower().toUtf8(),
                                          DesktopId().toUtf8(), true, changed);
    // An unchanged mimeapps.list is not rewritten, and the call still succeeds.
    return !changed || WriteFile(MimeAppsPath(), edited);
}

bool TTavroCustomScheme::RegExists() const
{
    if (!ValidName())
        return false;
    QByteArray entry;
    // ReadFile treats a missing file as empty, so the explicit existence check is what makes an
    // absent entry fail here.
    if (!QFile::exists(DesktopEntryPath()) || !ReadFile(DesktopEntryPath(), entry))
        return false;
    const QList<TKeyLine> entryLines = SplitLines(entry);
    QByteArray exec, mimeTypes;
    if (!FindValue(entryLines, DesktopGroup, "Exec", exec) || !FindValue(entryLines, DesktopGroup, "MimeType", mimeTypes))
        return false;
    // Both sides are in escaped key-file form and are compared ignoring ASCII letter case.
    if (AsciiLower(QString::fromUtf8(exec)) != AsciiLower(ExecText()))
        return false;
    const QByteArray handler = "x-scheme-handler/" + SchemeLower().toUtf8();
    if (!SplitList(mimeTypes).contains(handler))
        return false;

    QByteArray mimeApps, defaults;
    if (!ReadFile(MimeAppsPath(), mimeApps) || !FindValue(SplitLines(mimeApps), DefaultGroup, handler, defaults))
        return false;
    const QList<QByteArray> ids = SplitList(defaults);
    // Only the first listed id counts as the default: "foo.desktop;other.desktop;" passes, while
    // the reverse order fails.
    return !ids.isEmpty() && ids.first() == DesktopId().toUtf8();
}

bool TTavroCustomScheme::RegErase() const
{
    if (!ValidName() || !QFile::exists(DesktopEntryPath()))
        return false;
    QByteArray mimeApps;
    // A missing mimeapps.list reads as empty, EditDefault finds nothing and reports no change, so
    // the default counts as gone.
    bool defaultGone = ReadFile(MimeAppsPath(), mimeApps);
    if (defaultGone) {
        bool changed = false;
        const QByteArray edited = EditDefault(mimeApps, "x-scheme-handler/" + SchemeLower().toUtf8(),
                                              DesktopId().toUtf8(), false, changed);
        defaultGone = !changed || WriteFile(MimeAppsPath(), edited);
    }
    // The entry is removed even when the mimeapps.list edit failed; the result is then false.
    const bool entryGone = QFile::remove(DesktopEntryPath());
    return defaultGone && entryGone;
}
