#pragma once

// Reading and writing the program's JSON record files.

#include "JsonMapping.h"

#include <functional>

enum class TJsonFileStatus {
    Loaded,
    Missing, // absent, or too short to hold a record: the caller's defaults apply
    Corrupt, // present but not readable as the record: the file is left as it is
};

struct TJsonFileRead {
    TJsonFileStatus Status = TJsonFileStatus::Missing;
    QString Error;
};

enum class TJsonFileKind {
    Plain,
    Secret, // holds tokens: the file is written 0600 and its folder made 0700
};

namespace jsonfile {

// The file's text, or why it gave none.
TJsonFileRead LoadText(const QString &APath, QString &AText);

// Writes the text whole through an atomic replace, creating the folder when
// missing. An existing file that AReadable rejects is first moved aside
// (APath + ".corrupt", then ".corrupt.1" and so on), so a save never destroys data
// that could not be read.
bool SaveText(const QString &APath, const QString &AText, TJsonFileKind AKind,
              const std::function<bool(const QString &)> &AReadable);

} // namespace jsonfile

// Reads a record file into ARecord. Only Loaded changes ARecord; otherwise it keeps
// what it held (the caller's defaults).
template <JsonRecord R>
TJsonFileRead LoadJsonRecord(const QString &APath, R &ARecord)
{
    QString text;
    TJsonFileRead result = jsonfile::LoadText(APath, text);
    if (result.Status != TJsonFileStatus::Loaded)
        return result;
    if (!RecordFromJsonText(text, ARecord, &result.Error))
        result.Status = TJsonFileStatus::Corrupt;
    return result;
}

template <JsonRecord R>
bool SaveJsonRecord(const QString &APath, const R &ARecord, TJsonFileKind AKind = TJsonFileKind::Plain)
{
    return jsonfile::SaveText(APath, RecordToJsonText(ARecord), AKind, [](const QString &AText) {
        R probe;
        return RecordFromJsonText(AText, probe);
    });
}
