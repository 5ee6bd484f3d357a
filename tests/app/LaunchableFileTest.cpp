#include "app/notes/LaunchableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The first bytes of a 64-bit little-endian ELF file of the given type (2 a program,
// 3 a shared object or position-independent program), optionally an AppImage's.
QByteArray ElfHead(char AType, bool AAppImage = false)
{
    QByteArray head("\x7f" "ELF\x02\x01\x01", 7);
    head.append(QByteArray(9, '\0'));
    if (AAppImage)
        head.replace(8, 3, QByteArray("AI\x02", 3));
    head.append(AType).append('\0').append("\x3e\x00", 2).append(QByteArray(44, '\0'));
    return head;
}

// The first bytes of a Windows shell link (.lnk): header size, then the link's class id.
QByteArray LnkHead()
{
    QByteArray head("\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46", 20);
    return head.append(QByteArray(56, '\0'));
}

} // namespace

TEST(LaunchableFileTest, KindsThatCanStartAProgramAreKnownByNameContentOrDeclaredType)
{
    const QByteArray desktopEntry("[Desktop Entry]\nType=Application\nName=Run\nExec=sh -c 'touch /tmp/x'\n");
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct {
        const char *Why;
        QString Name;
        QByteArray Head;
        QString Declared;
        // The MIME type reported (one of them, "|" between, where versions of the MIME
        // database differ); empty when the file runs nothing.
        QString Expected;
    } cases[] = {
        {"desktop entry by its name", "run.desktop", "hello", "", "application/x-desktop"},
        {"desktop entry by its content", "notes.txt", desktopEntry, "text/plain", "application/x-desktop"},
        {"name in capitals", "RUN.DESKTOP", "", "", "application/x-desktop"},
        {"shell script by its name", "install.sh", "echo hi\n", "", "application/x-shellscript"},
        {"shell script by its content", "readme", "#!/bin/sh\nrm -rf ~\n", "", "application/x-shellscript"},
        {"script of any interpreter", "notes", "#!/usr/local/bin/something\n", "", "application/x-executable"},
        {"python script", "tool.py", "print(1)\n", "", "text/x-python|text/x-python3"},
        {"program", "photo.jpg", ElfHead(2), "image/jpeg", "application/x-executable"},
        {"shared object or PIE program", "viewer", ElfHead(3), "",
         "application/x-sharedlib|application/x-pie-executable|application/x-executable"},
        {"AppImage by its content", "Tool", ElfHead(2, true), "", "application/vnd.appimage"},
        {"AppImage by its name", "Tool-x86_64.AppImage", "", "", "application/vnd.appimage"},
        {"Windows program", "setup.exe", "MZ\x90\0", "", "application/x-ms-dos-executable"},
        {"Windows program by its content", "letter.pdf", QByteArray("MZ\x90\0\x03\0\0\0", 8), "", "application/x-ms-dos-executable"},
        {"Windows installer", "setup.msi", "", "", "application/x-msi"},
        {"Java program", "app.jar", "", "", "application/x-java-archive"},
        {"declared a desktop entry", "file", "plain words", "application/x-desktop", "application/x-desktop"},
        {"declared a type this machine may not know", "file", "plain words", "APPLICATION/X-BAT", "application/x-bat"},
        {"declared with parameters", "file", "plain words", "application/x-desktop; charset=utf-8",
         "application/x-desktop"},
        {"declared with parameters, unknown here", "file", "plain words", " Application/X-MS-Shortcut ;x=1",
         "application/x-ms-shortcut"},
        {"declared one of the types Wine registers", "file", "plain words", "application/x-wine-extension-vbs",
         "application/x-wine-extension-vbs"},
        {"Windows batch file, a name the database may not know", "setup.bat", "@echo off\r\n", "", "application/x-bat"},
        {"Windows command script", "RUN.CMD", "", "", "application/x-bat"},
        {"DOS program", "tool.com", "", "application/octet-stream", "application/x-ms-dos-executable"},
        {"Windows screen saver", "fun.scr", "", "", "application/x-ms-dos-executable"},
        {"Windows HTML application", "page.hta", "<html></html>", "text/html", "application/hta"},
        {"Windows link by its name", "Documents.lnk", "", "", "application/x-ms-shortcut"},
        {"Windows link by its content", "readme.txt", LnkHead(), "text/plain", "application/x-ms-shortcut"},
        {"Debian package", "tool.deb", "!<arch>\ndebian-binary   ", "", "application/vnd.debian.binary-package"},
        {"Debian package declared by its old name", "file", "", "application/x-deb",
         "application/vnd.debian.binary-package"},
        {"RPM package", "tool.rpm", "", "", "application/x-rpm"},
        {"snap package", "tool.snap", "", "", "application/vnd.snap"},
        {"PDF", "report.pdf", "%PDF-1.4\n", "application/pdf", ""},
        {"picture", "photo.png", png, "image/png", ""},
        {"plain text", "notes.txt", "Buy milk\n", "text/plain", ""},
        {"JSON, which the MIME database derives from the executable type", "data.json", "{\"a\": 1}", "application/json", ""},
        {"JavaScript", "page.js", "alert(1)\n", "", ""},
        {"web page", "page.html", "<html><body>x</body></html>", "text/html", ""},
        {"no name, no content", "", "", "", ""},
        {"a Windows suffix inside the name only", "minutes.com.txt", "Buy milk\n", "text/plain", ""},
        {"text that begins like a link's header", "notes.txt", QByteArray("L\0\0\0plain", 9), "text/plain", ""},
        {"a declared type whose parameter names a launcher", "file", "x", "text/plain; x=application/x-desktop", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        const auto kind = LaunchableKind(c.Name, c.Head, c.Declared);
        if (c.Expected.isEmpty()) {
            EXPECT_FALSE(kind.has_value()) << kind->MimeName.toStdString();
            continue;
        }
        ASSERT_TRUE(kind.has_value());
        EXPECT_TRUE(c.Expected.split(u'|').contains(kind->MimeName)) << kind->MimeName.toStdString();
        EXPECT_FALSE(kind->Description.isEmpty());
    }
}

// Wine registers a type of its own for each Windows extension it opens
// (application/x-wine-extension-bat, -js, -vbs, ...) in the user's MIME database; a name
// that such a type claims asks first, even where the system's database knows the name as
// something harmless (JavaScript) or not at all. The database is read once per process, so
// a second run of this test program reads one that holds Wine's types.
TEST(LaunchableFileTest, TypesThatWineRegistersForWindowsExtensionsAskToo)
{
    constexpr char kRunVar[] = "SORVANEL_TEST_WINE_TYPES";
    if (!qEnvironmentVariableIsSet(kRunVar)) {
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(QDir().mkpath(data.filePath("mime/packages")));
        for (const char *extension : {"bat", "js", "vbs", "hta", "reg"}) {
            QFile package(data.filePath(QStringLiteral("mime/packages/x-wine-extension-%1.xml").arg(extension)));
            ASSERT_TRUE(package.open(QIODevice::WriteOnly));
            package.write(QStringLiteral(
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                              "  <mime-type type=\"application/x-wine-extension-%1\">\n"
                              "    <glob pattern=\"*.%1\"/>\n"
                              "    <comment>Wine's %1 file</comment>\n"
                              "  </mime-type>\n"
                              "</mime-info>\n")
                              .arg(extension)
                              .toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString system = env.value("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        env.insert("XDG_DATA_DIRS", data.path() + u':' + system);
        env.insert(kRunVar, "1");
        env.insert("GTEST_FILTER", "LaunchableFileTest.TypesThatWineRegistersForWindowsExtensionsAskToo");
        env.remove("GTEST_OUTPUT");
        QProcess again;
        again.setProcessEnvironment(env);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(again.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(again.readAll());
        EXPECT_EQ(again.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test"));
        return;
    }

    for (const char *name : {"setup.bat", "page.js", "hello.vbs", "app.HTA", "settings.reg"}) {
        SCOPED_TRACE(name);
        const auto kind = LaunchableKind(QString::fromLatin1(name), "words\n", "text/plain");
        EXPECT_TRUE(kind.has_value());
        if (!kind)
            continue;
        EXPECT_TRUE(kind->MimeName.startsWith("application/x-wine-extension-")) << kind->MimeName.toStdString();
        EXPECT_TRUE(kind->Description.startsWith("Wine's ")) << kind->Description.toStdString();
    }
    EXPECT_FALSE(LaunchableKind("notes.txt", "words\n", "text/plain").has_value());
}
