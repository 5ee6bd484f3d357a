/*
 * Copies newer default content files into a folder, lists a theme folder's style sheets and builds
 * the script text that tells note pages which styles exist and which one is chosen.
 * ThemeScriptText quotes each name through ScriptStringLiteral before joining them.
 */
#include "ContentFiles.h"

#include "foundation/CommonClass.h"
#include "foundation/CommonLib.h"

#include <QDir>
#include <QFileInfo>

namespace contentfiles {

int CopyNewerFiles(const QString &ASource, const QString &ATarget)
{
    MakePrivateFolder(ATarget);
    int copied = 0;
    TFindFirst find(JoinPathParts({ASource, QStringLiteral("*.*")}), true, false);
    while (find.FileFind()) {
        const QString name = find.SearchRec().Name;
        const QString source = JoinPathParts({ASource, name});
        const QString target = JoinPathParts({ATarget, name});
        const QFileInfo targetInfo(target);
        // A file is skipped only when the target exists and is not older; equal times count as
        // current, so a second run over unchanged files copies nothing.
        if (targetInfo.exists() && find.SearchDateTime() <= GetFileDateTime(target))
            continue;
        if (CopyFileForce(source, target, true))
            ++copied;
    }
    return copied;
}

QStringList ContentThemeNames(const QString &AThemeDir)
{
    QStringList names;
    TFindFirst find(JoinPathParts({AThemeDir, QStringLiteral("*.css")}), true, false);
    while (find.FileFind())
        names.append(QFileInfo(find.SearchRec().Name).completeBaseName());
    return names;
}

QString ScriptStringLiteral(const QString &AText)
{
    QString out = QStringLiteral("'");
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '\'': out += QStringLiteral("\\'"); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        // U+2028 and U+2029 end a line in script source, so they are escaped like a line break.
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString ThemeScriptText(const QStringList &ANames, const QString &AStyleName)
{
    QStringList literals;
    int index = -1;
    for (qsizetype i = 0; i < ANames.size(); ++i) {
        literals.append(ScriptStringLiteral(ANames[i]));
        // Only the first case-insensitive match counts: with names Dark, dark and AStyleName DARK
        // the index is 0.
        if (index < 0 && !AStyleName.isEmpty() && ANames[i].compare(AStyleName, Qt::CaseInsensitive) == 0)
            index = int(i);
    }
    return QStringLiteral("const themes = [%1];\r\nconst themeIndex = %2;")
        .arg(literals.join(QLatin1Char(',')))
        .arg(index);
}

} // namespace contentfiles
