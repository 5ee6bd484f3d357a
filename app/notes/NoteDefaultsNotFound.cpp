#include "NoteDefaultsNotFound.h"

#include "foundation/CommonLib.h"
#include "widgets/Language.h"

namespace {

constexpr qsizetype kNameLength = 40;
constexpr qsizetype kTagsNamed = 3;

QString Lang(const QString &AKey, const QString &ADefault)
{
    return LoadLangString(QStringLiteral("NoteEditForm"), AKey, ADefault);
}

QString Quoted(const QString &AName)
{
    return u'"' + OneLineName(AName, kNameLength) + u'"';
}

} // namespace

QString DefaultsNotFoundText(const TNoteDefaultsNotFound &AMissing)
{
    QStringList parts;
    // Every text takes its values in one pass, so a name holding "%1" stays as it is.
    if (AMissing.UserId != 0)
        parts << Lang(QStringLiteral("UserIdNotFound"), QStringLiteral("user id %1 (chosen: %2)"))
                     .arg(QString::number(AMissing.UserId), OneLineName(AMissing.Account, kNameLength));
    if (!AMissing.Notebook.isEmpty())
        parts << (AMissing.ChosenNotebook.isEmpty()
                      ? Lang(QStringLiteral("NotebookNotFoundNone"), QStringLiteral("notebook %1 (none chosen)"))
                            .arg(Quoted(AMissing.Notebook))
                      : Lang(QStringLiteral("NotebookNotFound"), QStringLiteral("notebook %1 (chosen: %2)"))
                            .arg(Quoted(AMissing.Notebook), Quoted(AMissing.ChosenNotebook)));
    if (!AMissing.Tags.isEmpty()) {
        QStringList names;
        for (qsizetype i = 0; i < std::min(AMissing.Tags.size(), kTagsNamed); ++i)
            names << Quoted(AMissing.Tags.at(i));
        QString list = names.join(QStringLiteral(", "));
        if (AMissing.Tags.size() > kTagsNamed)
            list = Lang(QStringLiteral("TagsNotFoundMore"), QStringLiteral("%1 and %2 more"))
                       .arg(list, QString::number(AMissing.Tags.size() - kTagsNamed));
        parts << (AMissing.Tags.size() == 1
                      ? Lang(QStringLiteral("TagNotFound"), QStringLiteral("tag %1 (left out)"))
                      : Lang(QStringLiteral("TagsNotFound"), QStringLiteral("tags %1 (left out)")))
                     .arg(list);
    }
    if (parts.isEmpty())
        return QString();
    return Lang(QStringLiteral("DefaultsNotFound"), QStringLiteral("Not found: %1.")).arg(parts.join(QStringLiteral(", ")));
}

QStringList MissingNames(const QStringList &AWanted, const QStringList &AHave)
{
    QStringList missing;
    for (const QString &name : AWanted)
        if (!name.isEmpty() && !AHave.contains(name, Qt::CaseInsensitive) && !missing.contains(name, Qt::CaseInsensitive))
            missing << name;
    return missing;
}
