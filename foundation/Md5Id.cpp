#include "Md5Id.h"

#include <QCryptographicHash>
#include <QFile>

TFileError::TFileError(const QString &AFileName, const QString &AReason)
    : std::runtime_error(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, AReason).toStdString()),
      FFileName(AFileName)
{
}

QByteArray FileMD5(const QString &AFileName, qint64 AStart, qint64 ASize)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TFileError(AFileName, file.errorString());
    const qint64 total = file.size();
    qint64 position = 0;
    if (AStart >= 0) {
        position = qMin(AStart, total);
        if (!file.seek(position))
            throw TFileError(AFileName, file.errorString());
    }
    qint64 remaining = total - position;
    if (ASize >= 0)
        remaining = qMin(remaining, ASize);

    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(qsizetype(64 * 1024), Qt::Uninitialized);
    while (remaining > 0) {
        const qint64 got = file.read(buffer.data(), qMin<qint64>(remaining, buffer.size()));
        if (got < 0)
            throw TFileError(AFileName, file.errorString());
        if (got == 0)
            break;   // the file shrank meanwhile: hash what there was
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(got)));
        remaining -= got;
    }
    return hash.result();
}
