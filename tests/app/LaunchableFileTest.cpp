#include "app/notes/LaunchableFile.h"

#include <QStringList>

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
        {"PDF", "report.pdf", "%PDF-1.4\n", "application/pdf", ""},
        {"picture", "photo.png", png, "image/png", ""},
        {"plain text", "notes.txt", "Buy milk\n", "text/plain", ""},
        {"JSON, which the MIME database derives from the executable type", "data.json", "{\"a\": 1}", "application/json", ""},
        {"JavaScript", "page.js", "alert(1)\n", "", ""},
        {"web page", "page.html", "<html><body>x</body></html>", "text/html", ""},
        {"no name, no content", "", "", "", ""},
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
