#pragma once

// Colours of tag names, shared by all accounts: the one rule that finds a name's entry,
// the stored colour's conversions, the files "tagcolor.json" and "tagcolor.js", and the
// tag names the colour dialog offers. No widgets here.

#include "evernote/JsonFile.h"
#include "evernote/JsonRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TTavroEvernote;

// True when the names are equal once the letters A to Z are folded to a to z (the
// service keeps tag names unique in that way). Other letters compare exactly.
bool SameTagName(const QString &A, const QString &B);
// The name with A to Z as a to z, by the same rule: equal for exactly the names
// SameTagName finds equal.
QString FoldTagName(const QString &AName);

// Position of the first entry of the name, -1 when none. Every look-up goes through
// here, so the entry the dialog edits is the one the windows draw.
qsizetype IndexOfTagColor(const QList<TTagColor> &AList, const QString &AName);

// The stored colour (red in the lowest byte, then green and blue); invalid for the
// negative system colours, which are kept in the file but draw as no colour.
QColor TagColorToQColor(TColor AColor);
TColor QColorToTagColor(const QColor &AColor);

// The colour the name is drawn in: its first entry's, when that is a real colour.
// Invalid when the name has no entry or its entry holds a system colour.
QColor LookupTagColor(const QList<TTagColor> &AList, const QString &AName);

// The page script for the colour list's JSON text: the note pages read `tagColor`.
// The text goes into a single-quoted literal, so backslashes are doubled and quotes
// escaped; line and paragraph separators are written as escapes as well, which
// script engines before ES2019 refuse inside a literal.
QString TagColorScriptText(const QString &AJsonText);

// Reads "tagcolor.json". The list is replaced only when the file is read (Loaded);
// otherwise it is emptied: no colours.
TJsonFileRead LoadTagColorFile(const QString &APath, TTagColorList &AList);

// Writes "tagcolor.json" and then "tagcolor.js", each replaced whole. An existing
// "tagcolor.json" that does not read as the list is first moved aside (".corrupt").
struct TTagColorSaveResult {
    bool JsonSaved = false;
    bool ScriptSaved = false;
    bool Ok() const { return JsonSaved && ScriptSaved; }
};
TTagColorSaveResult SaveTagColorFiles(const QString &AJsonPath, const QString &AScriptPath,
                                      const TTagColorList &AList);

// The names in order, of names that differ only in the case of A to Z the first met.
QStringList DistinctTagNames(const QStringList &ANames);

// The tag names of the signed-in accounts in order: each account's tags, then the tags
// of its linked notebooks, using only lists already fetched (no service call). Of names
// that differ only in the case of A to Z, the first met stays.
QStringList CollectTagNames(const std::vector<std::shared_ptr<TTavroEvernote>> &AAccounts);

