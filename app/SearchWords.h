#pragma once

#include "evernote/JsonRecords.h"

#include <QString>
#include <QStringList>

class QKeyEvent;

// The search box's text as search words: blanks, ideographic spaces, tabs, line feeds
// and carriage returns trimmed at both ends, then every other control character removed.
QString CleanSearchWords(const QString &AText);

// The words that search a stack: "stack:" + the name (quoted when it holds blanks or
// quotes, which the service's grammar would otherwise split), a blank and the words.
QString StackSearchWords(const QString &AStack, const QString &AWords);

// Page sizes the service accepts: 1 to 250.
qint32 ClampPageSize(qint32 ASize);

// ---- history: newest first, compared without regard to case ----
void AddSearchHistory(QStringList &AHistory, const QString &AWords);
QString SearchHistoryOlder(const QStringList &AHistory, const QString &AWords);
QString SearchHistoryNewer(const QStringList &AHistory, const QString &AWords);

// ---- numbered word shortcuts (digits 0 to 9) ----
// False for a digit outside 0..9.
bool SetWordsShortcut(TWordsShortcutList &AList, int ADigit, const QString &AWords);
bool GetWordsShortcut(const TWordsShortcutList &AList, int ADigit, QString &AWords);

// The digit 1 to 9 of the main keyboard's key that was pressed, whatever the shift
// state made of it (on X11 Ctrl+Shift+1 arrives as "!"); -1 for any other key.
int MainKeyboardDigit(const QKeyEvent &AEvent);
