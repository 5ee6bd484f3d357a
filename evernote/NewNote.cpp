#include "NewNote.h"

#include "EdamText.h"
#include "EdamTime.h"
#include "foundation/CommonLib.h"

#include <Limits_constants.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace edam = evernote::edam;

namespace {

const auto &Limits()
{
    return evernote::limits::g_Limits_constants;
}

// Reads the whole file; an empty text on success, else why not.
QString ReadAttachment(const QString &APath, QByteArray &ABytes)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file cannot be read: %1\n%2").arg(APath, file.errorString());
    if (file.size() > Limits().EDAM_RESOURCE_SIZE_MAX_PREMIUM)
        return QStringLiteral("The file is larger than the service accepts (%1 bytes at most): %2")
            .arg(Limits().EDAM_RESOURCE_SIZE_MAX_PREMIUM)
            .arg(APath);
    ABytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("The file cannot be read: %1\n%2").arg(APath, file.errorString());
    if (ABytes.size() > Limits().EDAM_RESOURCE_SIZE_MAX_PREMIUM)
        return QStringLiteral("The file is larger than the service accepts (%1 bytes at most): %2")
            .arg(Limits().EDAM_RESOURCE_SIZE_MAX_PREMIUM)
            .arg(APath);
    return {};
}

} // namespace

QString TagLineText(const QStringList &ANames)
{
    QStringList items;
    for (const QString &name : ANames) {
        if (name.contains(u',') || name.contains(u'"'))
            items << u'"' + QString(name).replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
        else
            items << name;
    }
    return items.join(QLatin1String(", "));
}

QStringList SplitTagLine(const QString &ALine)
{
    QStringList names;
    const qsizetype n = ALine.size();
    qsizetype i = 0;
    while (i <= n) {
        QString item;
        while (i < n && ALine[i] == u' ')
            ++i;
        if (i < n && ALine[i] == u'"') {
            ++i;
            while (i < n) {
                if (ALine[i] == u'"') {
                    if (i + 1 < n && ALine[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += ALine[i++];
            }
            while (i < n && ALine[i] != u',')
                ++i;
        } else {
            while (i < n && ALine[i] != u',')
                item += ALine[i++];
        }
        ++i; // past the comma
        item = item.trimmed();
        if (!item.isEmpty())
            names << item;
    }
    return names;
}

QString CheckNoteTitle(const QString &ATitle)
{
    static const QRegularExpression pattern(QString::fromStdString(Limits().EDAM_NOTE_TITLE_REGEX));
    const QString title = ATitle.trimmed();
    if (title.size() < Limits().EDAM_NOTE_TITLE_LEN_MIN || title.size() > Limits().EDAM_NOTE_TITLE_LEN_MAX ||
        !pattern.match(title).hasMatch())
        return QStringLiteral("The service does not accept this title (at most %1 characters, no control "
                              "characters or line breaks): %2")
            .arg(Limits().EDAM_NOTE_TITLE_LEN_MAX)
            .arg(title);
    return {};
}

QString BuildNewNote(const TNewNoteInput &AInput, edam::Note &ANote)
{
    ANote = edam::Note();
    if (const QString problem = CheckNoteTitle(AInput.Title); !problem.isEmpty())
        return problem;
    if (!AInput.NotebookGuid.isEmpty())
        ANote.__set_notebookGuid(QStringToEdam(AInput.NotebookGuid));
    ANote.__set_title(QStringToEdam(AInput.Title.trimmed()));
    const qint64 created = DateTimeToEdamTime(AInput.Created, false);
    ANote.__set_created(created);
    ANote.__set_updated(created);

    QStringList mediaLines;
    std::vector<edam::Resource> resources;
    for (const QString &path : AInput.Files) {
        if (!QFileInfo::exists(path))
            continue;
        QByteArray bytes;
        if (const QString problem = ReadAttachment(path, bytes); !problem.isEmpty())
            return problem;
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
        edam::Resource resource;
        const QString mime = MimeTypeOfFile(path);
        resource.__set_mime(QStringToEdam(mime));
        edam::Data data;
        data.__set_body(std::string(bytes.constData(), size_t(bytes.size())));
        data.__set_size(qint32(bytes.size()));
        data.__set_bodyHash(std::string(hash.constData(), size_t(hash.size())));
        resource.__set_data(data);
        edam::ResourceAttributes attributes;
        attributes.__set_fileName(QStringToEdam(QFileInfo(path).fileName()));
        resource.__set_attributes(attributes);
        resources.push_back(std::move(resource));
        mediaLines << EnmlMediaLine(mime, hash);
    }
    if (!resources.empty())
        ANote.__set_resources(resources);
    const std::string content = QStringToEdam(EnmlDocument(AInput.Body, mediaLines));
    if (const QString problem = ContentSizeProblem(qint64(content.size())); !problem.isEmpty())
        return problem;
    ANote.__set_content(content);

    const QStringList tags = SplitTagLine(AInput.TagLine);
    if (!tags.isEmpty()) {
        std::vector<std::string> names;
        for (auto it = tags.crbegin(); it != tags.crend(); ++it)
            names.push_back(QStringToEdam(*it));
        ANote.__set_tagNames(names);
    }
    return {};
}
