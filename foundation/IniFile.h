#pragma once

#include <QString>
#include <QStringList>

// A small INI file reader/writer in the manner of the classic Windows INI files:
// sections and keys match without regard to letter case, values are kept verbatim
// (no escaping of backslashes or commas, unlike QSettings), the file is UTF-8, and
// every write replaces the file atomically. Each call opens the file anew, so several
// windows can share one file without a stale copy.
class TIniFile {
public:
    explicit TIniFile(QString AFileName);

    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    // Decimal or "0x"-hexadecimal integers; anything else gives the default.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    // A stored integer other than 0 is true; text that is no integer gives the default.
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    bool WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    // Stores "1" for true and "0" for false.
    bool WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    bool SectionExists(const QString &ASection) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &ASection) const;  // the section's key names
    bool EraseSection(const QString &ASection);
    bool DeleteKey(const QString &ASection, const QString &AKey);

private:
    struct TLine;
    QList<TLine> Load() const;
    bool Save(const QList<TLine> &ALines) const;

    QString FFileName;
};
