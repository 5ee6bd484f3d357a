/*
 * Checks FileMD5 against fixed digests for whole files and for byte ranges, including ranges that
 * the file's end clips, and checks that a failure to open reaches the caller as a TFileError
 * carrying the path. Every case reads a file written into the per-test temporary folder that the
 * TempDirTest base provides.
 */
#include "foundation/Md5Id.h"

#include "support/TempDir.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

class Md5IdTest : public testsupport::TempDirTest {};

TEST_F(Md5IdTest, DigestOfWholeFilesAndRanges)
{
    // RFC 1321's test suite.
    const QString abc = WriteFile("abc", "abc");
    const QString empty = WriteFile("empty", {});
    const QString digits = WriteFile("digits", "0123456789abc");
    struct Case {
        QString file;
        qint64 start, size;
        const char *hex;
    } cases[] = {
        {empty, -1, -1, "d41d8cd98f00b204e9800998ecf8427e"},
        {abc, -1, -1, "900150983cd24fb0d6963f7d28e17f72"},
        {abc, 0, 100, "900150983cd24fb0d6963f7d28e17f72"},   // size past the end
        {digits, 10, -1, "900150983cd24fb0d6963f7d28e17f72"},
        {digits, 10, 3, "900150983cd24fb0d6963f7d28e17f72"},
        {digits, -5, 0, "d41d8cd98f00b204e9800998ecf8427e"},   // negative start: beginning
        {digits, 13, -1, "d41d8cd98f00b204e9800998ecf8427e"},  // start at the end
        {digits, 99, -1, "d41d8cd98f00b204e9800998ecf8427e"},  // start past the end
    };
    // Every digest must be 16 raw bytes. Size -1 reads to the end, and start 10 on the 13-byte
    // digits file covers its last three bytes "abc", so those ranges expect the same hex as the
    // abc file.
    for (const auto &c : cases) {
        const QByteArray digest = FileMD5(c.file, c.start, c.size);
        EXPECT_EQ(digest.size(), 16);
        EXPECT_EQ(digest.toHex().toStdString(), c.hex) << c.start << "/" << c.size;
    }
    // A negative start with size 1 takes only the file's first byte.
    EXPECT_EQ(FileMD5(digits, -1, 1).toHex(), QByteArray("cfcd208495d565ef66e7dff9f98764da"));   // "0"

    // Larger than the read buffer, so the digest spans several reads.
    const QByteArray big(200 * 1024 + 7, 'q');
    EXPECT_EQ(FileMD5(WriteFile("big", big)), QCryptographicHash::hash(big, QCryptographicHash::Md5));
}

TEST_F(Md5IdTest, OpenErrorsReachTheCaller)
{
    EXPECT_THROW(FileMD5(PathOf("missing")), TFileError);
    // Passing the folder itself must throw as well.
    EXPECT_THROW(FileMD5(Dir()), TFileError);
    // The exception must carry the path exactly as it was passed in.
    try {
        FileMD5(PathOf("missing"));
    } catch (const TFileError &e) {
        EXPECT_EQ(e.FileName(), PathOf("missing"));
    }
}
