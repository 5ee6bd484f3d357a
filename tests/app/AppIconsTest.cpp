#include "app/AppIcons.h"
#include "app/AppStyles.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QApplication>
#include <QImage>
#include <QToolButton>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

int OpaquePixels(const QIcon &AIcon, int ASize)
{
    const QImage image = AIcon.pixmap(ASize, ASize).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).alpha() > 128;
    return n;
}

// The contrast of two colours after the web's accessibility guidelines (1 to 21).
double Contrast(const QColor &AOne, const QColor &ATwo)
{
    const auto luminance = [](const QColor &AColor) {
        const auto linear = [](double AValue) {
            return AValue <= 0.04045 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(AColor.redF()) + 0.7152 * linear(AColor.greenF()) + 0.0722 * linear(AColor.blueF());
    };
    const double a = luminance(AOne), b = luminance(ATwo);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

class AppIconsTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        FOldPaths = QIcon::themeSearchPaths();
        FOldTheme = QIcon::themeName();
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(FOldPaths);
        QIcon::setThemeName(FOldTheme);
        appstyles::SetAppStyle(appstyles::DefaultStyleName);
    }
    // A theme named AName holding a PNG for each of ANames.
    void MakeTheme(const QString &AName, const QStringList &ANames)
    {
        const QString dir = PathOf("icons/" + AName);
        QDir().mkpath(dir + "/16x16/actions");
        QFile index(dir + "/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(("[Icon Theme]\nName=" + AName + "\nDirectories=16x16/actions\n\n"
                     "[16x16/actions]\nSize=16\nType=Fixed\n").toUtf8());
        QImage dot(16, 16, QImage::Format_ARGB32);
        dot.fill(Qt::red);
        for (const QString &name : ANames)
            ASSERT_TRUE(dot.save(dir + "/16x16/actions/" + name + ".png"));
    }
    QStringList FOldPaths;
    QString FOldTheme;
};

TEST_F(AppIconsTest, BuiltInIconsAreDrawn)
{
    QIcon::setThemeSearchPaths({PathOf("no-icons")});
    QIcon::setThemeName("none");
    // The program's icon: its green ground fills most of it.
    const QImage program = appicons::ProgramIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(program.isNull());
    EXPECT_EQ(program.pixelColor(6, 32), QColor(0x2f, 0x7d, 0x63));
    for (const QString &name : appicons::ActionIconNames()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_GT(OpaquePixels(appicons::ActionIcon(name), 16), 10);
    }
}

TEST_F(AppIconsTest, ThemeIconsOnlyWhenTheThemeHasTheWholeSet)
{
    QIcon::setThemeSearchPaths({PathOf("icons")});
    QStringList some = appicons::ActionIconNames();
    some.removeLast();
    MakeTheme("partial", some);
    MakeTheme("full", appicons::ActionIconNames());

    QIcon::setThemeName("partial");
    for (const QString &name : appicons::ActionIconNames())
        EXPECT_NE(appicons::ActionIcon(name).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red))
            << name.toStdString() << " came from a theme that lacks part of the set";

    QIcon::setThemeName("full");
    for (const QString &name : appicons::ActionIconNames())
        EXPECT_EQ(appicons::ActionIcon(name).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red))
            << name.toStdString() << " is not the theme's";
}

// The note header's buttons as drawn on the window colour of every style: each icon's
// line stands out from the background at 4.5:1 at least.
TEST_F(AppIconsTest, HeaderIconsStandOutOnEveryStyle)
{
    QIcon::setThemeSearchPaths({PathOf("no-icons")});
    QIcon::setThemeName("none");
    QWidget header;
    auto *row = new QHBoxLayout(&header);
    QList<QToolButton *> buttons;
    for (const QString &name : appicons::ActionIconNames()) {
        auto *button = new QToolButton(&header);
        button->setAutoRaise(true);
        button->setIcon(appicons::ActionIcon(name));
        row->addWidget(button);
        buttons.append(button);
    }
    // Made once and shown before the styles change, as the note views' headers are.
    header.show();
    for (const QString &style : appstyles::AppStyleNames()) {
        SCOPED_TRACE(style.toStdString());
        ASSERT_TRUE(appstyles::SetAppStyle(style));
        // The windows learn of the new palette through the event loop.
        const QColor window = QApplication::palette().color(QPalette::Window);
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return header.palette().color(QPalette::Window) == window; }, 5000));
        const QImage image = header.grab().toImage();
        const QColor background = image.pixelColor(1, 1);
        EXPECT_EQ(background, window);
        for (QToolButton *button : buttons) {
            SCOPED_TRACE(appicons::ActionIconNames().at(buttons.indexOf(button)).toStdString());
            double best = 1.0;
            const QRect rect = button->geometry();
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    best = std::max(best, Contrast(image.pixelColor(x, y), background));
            EXPECT_GE(best, 4.5);
        }
    }
}
