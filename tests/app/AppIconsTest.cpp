#include "app/AppIcons.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>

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
