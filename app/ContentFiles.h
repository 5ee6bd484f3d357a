#pragma once

#include <QString>
#include <QStringList>

// The default content files that lie beside the program and the content-style script
// "theme.js" that note pages read.
namespace contentfiles {

// Copies every file directly in ASource into ATarget when the target has no file of
// that name or an older one; ATarget is created in any case. Copies that fail are
// passed over. Returns the number of files copied.
int CopyNewerFiles(const QString &ASource, const QString &ATarget);

// The content style names: the "*.css" files of AThemeDir without their extension,
// in the folder's order.
QStringList ContentThemeNames(const QString &AThemeDir);

// The text of "theme.js": two lines, the names as script strings and the position of
// AStyleName among them (letter case ignored), -1 when absent or empty.
QString ThemeScriptText(const QStringList &ANames, const QString &AStyleName);

// A single-quoted script string literal of AText; quotes, backslashes and line
// breaks are escaped, so no name can end the literal early.
QString ScriptStringLiteral(const QString &AText);

} // namespace contentfiles
