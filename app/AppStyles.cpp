/*
 * Applies the program's look. A fixed table of named themes gives a full QPalette run under
 * Fusion, and the default name restores the desktop's own style and its standard palette. The
 * desktop style's name is captured on the first switch, so later switches back can recreate it.
 * The contrast helpers pick icon colours that stay readable on the active palette.
 */
#include "AppStyles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace appstyles {
namespace {

// One row per theme: its name, whether it is dark, and the colours for the palette roles that
// ThemePalette does not derive.
struct TTheme {
    const char *Name;
    bool Dark;
    QRgb Window, WindowText, Base, AlternateBase, Text, Button, ButtonText, Highlight, HighlightedText, Link;
};

// Colours chosen so that text stays readable on every surface, also in list views and
// menus of the dark themes.
const TTheme Themes[] = {
    {"AURIC", true, 0x2b2b2b, 0xf0e6c8, 0x1f1f1f, 0x292622, 0xf0e6c8, 0x3a3528, 0xf0e6c8, 0xc9a227, 0x1a1a1a, 0xe8c35a},
    {"CARBON", true, 0x2d2d30, 0xe6e6e6, 0x1e1e1e, 0x262626, 0xe6e6e6, 0x3c3c3f, 0xe6e6e6, 0x4f6f9f, 0xffffff, 0x8ab4f8},
    {"CHARCOALDARKSLATE", true, 0x2f353b, 0xe3e8ec, 0x252a2f, 0x2c3237, 0xe3e8ec, 0x3b434a, 0xe3e8ec, 0x5a7f99, 0xffffff, 0x9cc7e6},
    {"COBALTXEMEDIA", true, 0x1e2a3a, 0xe0ebf5, 0x16202c, 0x1c2836, 0xe0ebf5, 0x2a3b52, 0xe0ebf5, 0x2f7bd0, 0xffffff, 0x7fb6f0},
    {"CYANDUSK", true, 0x1f3035, 0xdff3f5, 0x172428, 0x1d2d32, 0xdff3f5, 0x2b434a, 0xdff3f5, 0x1f9fb2, 0x0b1a1d, 0x7fdbe8},
    {"GLOW", true, 0x27232e, 0xeee6f7, 0x1d1a23, 0x25212c, 0xeee6f7, 0x38324a, 0xeee6f7, 0xb05cd6, 0xffffff, 0xd69cf0},
    {"ONYXBLUE", true, 0x222831, 0xe4ebf3, 0x1a1f26, 0x20262e, 0xe4ebf3, 0x313946, 0xe4ebf3, 0x3d7dd8, 0xffffff, 0x86b4f2},
    {"SILVER", false, 0xe9ebee, 0x1a1a1a, 0xffffff, 0xf3f4f6, 0x1a1a1a, 0xdcdfe3, 0x1a1a1a, 0x6d8fb5, 0xffffff, 0x1f5fa8},
    {"SMOKEYQUARTZKAMRI", true, 0x3a3433, 0xf2ebe9, 0x2c2827, 0x343030, 0xf2ebe9, 0x4a4241, 0xf2ebe9, 0xb07a6a, 0xffffff, 0xe0a898},
    {"WINDOWSDARK", true, 0x202020, 0xffffff, 0x191919, 0x232323, 0xffffff, 0x333333, 0xffffff, 0x0078d4, 0xffffff, 0x6cb8f6},
    {"WINDOWSSLATEGRAY", false, 0xc9cfd6, 0x111111, 0xf4f6f8, 0xe6e9ed, 0x111111, 0xb6bec8, 0x111111, 0x4a6a8a, 0xffffff, 0x1c4f80},
};

// Matches names case-insensitively by linear search and returns null for any name not in the
// table.
const TTheme *FindTheme(const QString &AName)
{
    for (const TTheme &theme : Themes)
        if (AName.compare(QLatin1String(theme.Name), Qt::CaseInsensitive) == 0)
            return &theme;
    return nullptr;
}

// Roles without their own field are derived from the others. Note that QColor::darker with a
// factor below 100 lightens, so light themes get a lighter placeholder text.
QPalette ThemePalette(const TTheme &t)
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(t.Window));
    p.setColor(QPalette::WindowText, QColor(t.WindowText));
    p.setColor(QPalette::Base, QColor(t.Base));
    p.setColor(QPalette::AlternateBase, QColor(t.AlternateBase));
    p.setColor(QPalette::ToolTipBase, QColor(t.Base));
    p.setColor(QPalette::ToolTipText, QColor(t.Text));
    p.setColor(QPalette::PlaceholderText, QColor(t.Text).darker(t.Dark ? 160 : 60));
    p.setColor(QPalette::Text, QColor(t.Text));
    p.setColor(QPalette::Button, QColor(t.Button));
    p.setColor(QPalette::ButtonText, QColor(t.ButtonText));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(t.Highlight));
    p.setColor(QPalette::HighlightedText, QColor(t.HighlightedText));
    p.setColor(QPalette::Link, QColor(t.Link));
    p.setColor(QPalette::LinkVisited, QColor(t.Link).darker(120));
    // Dark themes use stronger factors for the bevel shades, so edges still show against dark
    // buttons.
    const QColor light = QColor(t.Button).lighter(t.Dark ? 150 : 115);
    const QColor dark = QColor(t.Button).darker(t.Dark ? 150 : 130);
    p.setColor(QPalette::Light, light);
    p.setColor(QPalette::Midlight, QColor(t.Button).lighter(115));
    p.setColor(QPalette::Mid, QColor(t.Button).darker(115));
    p.setColor(QPalette::Dark, dark);
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = QColor(t.Text).darker(t.Dark ? 180 : 40);
    // Only the three text roles get disabled colours: dark themes use a dimmed text colour, and
    // light themes use a fixed mid grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, t.Dark ? disabled : QColor(0x80, 0x80, 0x80));
    return p;
}

// The desktop's own style, noted before a theme replaces it.
QString &DesktopStyleName()
{
    // Stays empty until the first SetAppStyle call fills it, which is how that call knows it runs
    // first.
    static QString name;
    return name;
}

QString &ActiveName()
{
    static QString name = DefaultStyleName;
    return name;
}

} // namespace

QStringList AppStyleNames()
{
    // The default name comes first, followed by the themes in table order.
    QStringList names{DefaultStyleName};
    for (const TTheme &theme : Themes)
        names.append(QLatin1String(theme.Name));
    return names;
}

bool IsKnownAppStyle(const QString &AName)
{
    return AName.compare(DefaultStyleName, Qt::CaseInsensitive) == 0 || FindTheme(AName) != nullptr;
}

bool IsDarkAppStyle(const QString &AName)
{
    const TTheme *theme = FindTheme(AName);
    return theme && theme->Dark;
}

QPalette AppStylePalette(const QString &AName)
{
    if (const TTheme *theme = FindTheme(AName))
        return ThemePalette(*theme);
    return QApplication::style()->standardPalette();
}

// Uses the WCAG relative luminance and contrast ratio, so results run from 1 (equal colours) to
// 21. For example, black against white gives (1 + 0.05) / (0 + 0.05) = 21.
double ContrastRatio(const QColor &AOne, const QColor &ATwo)
{
    const auto luminance = [](const QColor &AColor) {
        const auto channel = [](double AValue) {
            return AValue <= 0.04045 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
        };
        const QColor rgb = AColor.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double one = luminance(AOne);
    const double two = luminance(ATwo);
    return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

// Disabled icons take the palette's disabled text colour with no contrast search.
QColor LineIconColor(const QPalette &APalette, bool AEnabled)
{
    if (!AEnabled)
        return APalette.color(QPalette::Disabled, QPalette::WindowText);
    const QColor text = APalette.color(QPalette::Active, QPalette::WindowText).toRgb();
    const QColor window = APalette.color(QPalette::Active, QPalette::Window).toRgb();
    constexpr double kWantedContrast = 7.0;
    // From half-way toward the window colour back to the text colour itself.
    for (int share = 50; share > 0; share -= 5) {
        const auto mix = [share](double AText, double AWindow) {
            return AText + (AWindow - AText) * share / 100.0;
        };
        const QColor softened = QColor::fromRgbF(float(mix(text.redF(), window.redF())),
                                                 float(mix(text.greenF(), window.greenF())),
                                                 float(mix(text.blueF(), window.blueF())));
        if (ContrastRatio(softened, window) >= kWantedContrast)
            return softened;
    }
    return text;
}

bool SetAppStyle(const QString &AName)
{
    // An unknown name changes nothing and returns false.
    if (!IsKnownAppStyle(AName))
        return false;
    // The name is captured before any theme replaces the style, so it records the desktop's own
    // style.
    if (DesktopStyleName().isEmpty())
        DesktopStyleName() = QApplication::style()->name();

    if (const TTheme *theme = FindTheme(AName)) {
        // Themes need a style that paints from the palette; Fusion does, so every theme looks the
        // same on every desktop.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(ThemePalette(*theme));
        // Stores the table's spelling, so ActiveAppStyle reports one form whatever casing the
        // caller used.
        ActiveName() = QLatin1String(theme->Name);
    } else {
        // If the desktop style cannot be recreated, the current style stays, but the palette still
        // resets to that style's standard one.
        if (QStyle *desktop = QStyleFactory::create(DesktopStyleName()))
            QApplication::setStyle(desktop);
        QApplication::setPalette(QApplication::style()->standardPalette());
        ActiveName() = DefaultStyleName;
    }
    return true;
}

QString ActiveAppStyle()
{
    return ActiveName();
}

} // namespace appstyles
