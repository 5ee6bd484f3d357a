#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

// The application's visual styles: "Windows" is the desktop's own look; every other
// name is one of our themes, a palette (and a little style sheet) on the Fusion style.
// Names compare without regard to letter case.
namespace appstyles {

inline const QString DefaultStyleName = QStringLiteral("Windows");

// "Windows" first, then the themes in menu order.
QStringList AppStyleNames();
bool IsKnownAppStyle(const QString &AName);
bool IsDarkAppStyle(const QString &AName);
// The theme's palette; the desktop's standard palette for "Windows".
QPalette AppStylePalette(const QString &AName);

// The contrast of two colours as the web's accessibility guidelines define it: from 1
// (the same luminance) to 21 (black on white).
double ContrastRatio(const QColor &AOne, const QColor &ATwo);
// The colour the program's line icons are drawn in on the palette's window colour: the
// window text, softened toward the window colour only as far as a contrast of 7:1 allows
// (so that the edges of a thin line still stand out); the disabled text colour for a
// disabled icon.
QColor LineIconColor(const QPalette &APalette, bool AEnabled = true);

// Makes the style the application's; false (nothing changed) for an unknown name.
bool SetAppStyle(const QString &AName);
// The name of the style set last ("Windows" before any).
QString ActiveAppStyle();

} // namespace appstyles
