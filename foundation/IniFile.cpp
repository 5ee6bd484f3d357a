/*
 * Reads and writes an INI file by loading the whole file into a list of lines on every call and,
 * for writes, saving the whole list back. Section and key names match without regard to letter
 * case. Reads return the first matching entry in file order, even across sections that share a
 * name. Writes change the first match or insert a new entry after the section's last non-blank
 * line, and append a new section when none exists. Save rebuilds headers and entries from their
 * name and value, and ends every line with CRLF.
 */
#include "IniFile.h"

#include "CommonLib.h"

#include <QFile>
#include <QStringDecoder>

// One line of the file as it was read: kept whole so that comments, blank lines and
// the spelling of untouched entries survive a write.
struct TIniFile::TLine {
    // Text is kept for every kind, but Save uses it only for Other lines.
    enum EKind { Other, Section, Entry } Kind = Other;
    QString Text;     // the line as stored (for Other)
    QString Name;     // section name or key
    QString Value;    // entry value
};

namespace {

QString SectionOf(const QString &ALine)
{
    const QString t = ALine.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']'))
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniFile::TIniFile(QString AFileName) : FFileName(std::move(AFileName)) {}

QList<TIniFile::TLine> TIniFile::Load() const
{
    QList<TLine> lines;
    QFile f(FFileName);
    // A missing or unreadable file gives no lines, so reads return their defaults and a write
    // starts from an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QByteArray bytes = f.readAll();
    // A UTF-8 byte order mark is dropped; Save never writes one.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    const QStringList raw = text.split(u'\n');
    for (int i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A final newline leaves an empty last piece; dropping it keeps each save from adding a
        // blank line.
        if (i == raw.size() - 1 && line.isEmpty())
            break;
        TLine l;
        l.Text = line;
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            l.Kind = TLine::Section;
            l.Name = SectionOf(line);
        } else if (!trimmed.startsWith(u';') && !trimmed.startsWith(u'#') && line.contains(u'=')) {
            const qsizetype eq = line.indexOf(u'=');
            l.Kind = TLine::Entry;
            l.Name = line.left(eq).trimmed();
            l.Value = line.mid(eq + 1);
        }
        lines.append(l);
    }
    return lines;
}

bool TIniFile::Save(const QList<TLine> &ALines) const
{
    QByteArray out;
    for (const TLine &l : ALines) {
        switch (l.Kind) {
        case TLine::Section: out += '[' + l.Name.toUtf8() + ']'; break;
        case TLine::Entry: out += l.Name.toUtf8() + '=' + l.Value.toUtf8(); break;
        case TLine::Other: out += l.Text.toUtf8(); break;
        }
        out += "\r\n";
    }
    return ReplaceFileContent(FFileName, out);
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    bool inSection = false;
    for (const TLine &l : Load()) {
        // A later section with the same name is searched too, and the first matching entry wins.
        if (l.Kind == TLine::Section)
            inSection = SameName(l.Name, ASection);
        else if (inSection && l.Kind == TLine::Entry && SameName(l.Name, AKey))
            return l.Value;
    }
    return ADefault;
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const QString text = ReadString(ASection, AKey, QString()).trimmed();
    if (text.isEmpty())
        return ADefault;
    bool ok = false;
    int value = 0;
    // "0x1F" and "$1F" both read as 31; a missing key or text that does not parse gives ADefault.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else if (text.startsWith(u'$'))
        value = text.mid(1).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : ADefault;
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    // Any nonzero number reads as true, for example "2", while text such as "true" does not parse
    // and gives the default.
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    QList<TLine> lines = Load();
    qsizetype sectionEnd = -1;  // index after the last line of the section
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TLine &l = lines[i];
        if (l.Kind == TLine::Section) {
            inSection = SameName(l.Name, ASection);
            // A later section with the same name moves sectionEnd there, so a new key goes into
            // the last such section.
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (l.Kind == TLine::Entry && SameName(l.Name, AKey)) {
            l.Value = AValue;
            return Save(lines);
        }
        // Blank lines do not move sectionEnd, so for "[A]", "x=1", "", "[B]" a new key lands after
        // x=1 and before the blank line.
        if (l.Kind == TLine::Entry || !l.Text.trimmed().isEmpty())
            sectionEnd = i + 1;
    }
    TLine entry;
    entry.Kind = TLine::Entry;
    entry.Name = AKey;
    entry.Value = AValue;
    // No section with that name exists: append the header and the entry at the end of the file.
    if (sectionEnd < 0) {
        TLine section;
        section.Kind = TLine::Section;
        section.Name = ASection;
        lines.append(section);
        lines.append(entry);
    } else {
        lines.insert(sectionEnd, entry);
    }
    return Save(lines);
}

bool TIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    return WriteString(ASection, AKey, QString::number(AValue));
}

bool TIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    return WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &ASection) const
{
    for (const TLine &l : Load())
        if (l.Kind == TLine::Section && SameName(l.Name, ASection))
            return true;
    return false;
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    // Built on ReadSection, which gathers the keys of every section with that name.
    return ReadSection(ASection).contains(AKey, Qt::CaseInsensitive);
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const TLine &l : Load())
        if (l.Kind == TLine::Section && !names.contains(l.Name, Qt::CaseInsensitive))
            names.append(l.Name);
    return names;
}

QStringList TIniFile::ReadSection(const QString &ASection) const
{
    QStringList keys;
    bool inSection = false;
    for (const TLine &l : Load()) {
        if (l.Kind == TLine::Section)
            inSection = SameName(l.Name, ASection);
        else if (inSection && l.Kind == TLine::Entry && !keys.contains(l.Name, Qt::CaseInsensitive))
            keys.append(l.Name);
    }
    return keys;
}

bool TIniFile::EraseSection(const QString &ASection)
{
    QList<TLine> lines = Load();
    QList<TLine> kept;
    bool inSection = false;
    bool erased = false;
    for (const TLine &l : lines) {
        if (l.Kind == TLine::Section)
            inSection = SameName(l.Name, ASection);
        // The header itself is dropped as well, and every section with that name is erased.
        if (inSection) {
            erased = true;
            continue;
        }
        kept.append(l);
    }
    // When nothing was erased the file is not rewritten, and the result is true.
    return !erased || Save(kept);
}

bool TIniFile::DeleteKey(const QString &ASection, const QString &AKey)
{
    QList<TLine> lines = Load();
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TLine &l = lines.at(i);
        if (l.Kind == TLine::Section)
            inSection = SameName(l.Name, ASection);
        else if (inSection && l.Kind == TLine::Entry && SameName(l.Name, AKey)) {
            // Only the first matching entry is removed.
            lines.removeAt(i);
            return Save(lines);
        }
    }
    // A key that is absent counts as success, and nothing is written.
    return true;
}
