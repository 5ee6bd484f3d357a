#include "AppIcons.h"

namespace appicons {

namespace {

QString BuiltInActionPath(const QString &AName)
{
    return QStringLiteral(":/sorvanel/icons/actions/") + AName + QStringLiteral(".svg");
}

bool ThemeHasEveryActionIcon()
{
    for (const QString &name : ActionIconNames())
        if (!QIcon::hasThemeIcon(name))
            return false;
    return true;
}

} // namespace

QIcon ProgramIcon()
{
    return QIcon::fromTheme(QStringLiteral("sorvanel"), QIcon(QStringLiteral(":/sorvanel/icons/sorvanel.svg")));
}

const QStringList &ActionIconNames()
{
    static const QStringList names{QStringLiteral("open-menu"), QStringLiteral("window-new"),
                                   QStringLiteral("view-refresh"), QStringLiteral("window-close"),
                                   QStringLiteral("edit-find")};
    return names;
}

QIcon ActionIcon(const QString &AName)
{
    if (ThemeHasEveryActionIcon())
        return QIcon::fromTheme(AName);
    return QIcon(BuiltInActionPath(AName));
}

} // namespace appicons
