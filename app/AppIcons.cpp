/*
 * Provides the program icon and the action icons. Each action icon is a QIcon over an engine that
 * keeps only the icon's name and, at every paint, asks appstyles for the active style and palette.
 * From those it draws either the desktop theme's icon or a built-in SVG recoloured to suit the
 * palette.
 */
#include "AppIcons.h"

#include "AppStyles.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace appicons {

namespace {

// Built-in action icons are resources named after their freedesktop name, so each name maps to
// exactly one SVG.
QString BuiltInActionPath(const QString &AName)
{
    return QStringLiteral(":/sorvanel/icons/actions/") + AName + QStringLiteral(".svg");
}

// Stops at the first name the theme lacks; a single gap sends every icon to the built-in set.
bool ThemeHasEveryActionIcon()
{
    for (const QString &name : ActionIconNames())
        if (!QIcon::hasThemeIcon(name))
            return false;
    return true;
}

// The desktop's icons belong to the desktop's look; the program's own styles get the
// built-in set, drawn in their colours.
bool UseDesktopSet()
{
    return appstyles::ActiveAppStyle().compare(appstyles::DefaultStyleName, Qt::CaseInsensitive) == 0
        && ThemeHasEveryActionIcon();
}

// Decides at every paint, so icons made before a style change follow it: the desktop's
// icon, or the built-in line drawing in the colour the active palette gives line icons.
class TActionIconEngine final : public QIconEngine {
public:
    explicit TActionIconEngine(QString AName) : FName(std::move(AName)) {}

    // The SourceIn fill below repaints only the pixels the SVG covered, keeping its alpha edges
    // and swapping its colour. A missing resource gives a null pixmap, which is returned
    // untouched.
    QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
    {
        if (UseDesktopSet())
            return QIcon::fromTheme(FName).pixmap(ASize, AMode, AState);
        QPixmap shape = QIcon(BuiltInActionPath(FName)).pixmap(ASize);
        if (shape.isNull())
            return shape;
        QPainter painter(&shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The rectangle is sized in logical units, which covers the whole pixmap even when it
        // carries a device pixel ratio.
        painter.fillRect(QRect(QPoint(0, 0), shape.deviceIndependentSize().toSize()),
                         appstyles::LineIconColor(QGuiApplication::palette(), AMode != QIcon::Disabled));
        return shape;
    }

    // Renders at physical resolution and then tags the ratio, so drawPixmap fits it back into
    // ARect. For example, a 16×16 rect at ratio 2 gets a 32×32 pixmap.
    void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode, QIcon::State AState) override
    {
        const qreal scale = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(ARect.size() * scale, AMode, AState);
        drawn.setDevicePixelRatio(scale);
        APainter->drawPixmap(ARect, drawn);
    }

    // SVGs and theme icons scale freely, so any requested size is reported as available.
    QSize actualSize(const QSize &ASize, QIcon::Mode, QIcon::State) override { return ASize; }
    QIconEngine *clone() const override { return new TActionIconEngine(FName); }
    QString key() const override { return QStringLiteral("SorvanelActionIcon"); }
    QString iconName() override { return FName; }

private:
    QString FName;
};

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
    // The QIcon takes ownership of the engine; each copy of the icon clones it by name.
    return QIcon(new TActionIconEngine(AName));
}

} // namespace appicons
