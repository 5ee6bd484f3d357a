#include "NoteAttributes.h"

#include "evernote/EdamText.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/EvernoteResourceItem.h"
#include "foundation/CommonLib.h"

#include <QStringList>

namespace {

// Copied texts follow the desktop's clipboard convention.
constexpr QChar kLineEnd = u'\n';

QString AttributeTime(const QDateTime &AMoment)
{
    return FormatDateTimeText(QStringLiteral("yyyy-mm-dd hh:nn:ss"), AMoment);
}

} // namespace

QList<TNoteAttributeRow> NoteAttributeRows(TTavroEvernoteItem &ANote)
{
    TTavroEvernote *account = ANote.RootEvernote();
    QList<TNoteAttributeRow> rows;
    const auto add = [&rows](const QString &AKey, const QString &AValue) { rows.append({AKey, AValue}); };
    add(QStringLiteral("Title"), ANote.Title());
    add(QStringLiteral("Guid"), ANote.Guid());
    add(QStringLiteral("Created"), AttributeTime(ANote.Created()));
    add(QStringLiteral("Updated"), AttributeTime(ANote.Updated()));
    add(QStringLiteral("UpdateSequenceNum"), QString::number(ANote.UpdateSequenceNum()));
    add(QStringLiteral("Notebook"), ANote.NotebookName());
    add(QStringLiteral("Notebook Guid"), ANote.NotebookGuid());
    if (const auto &linked = ANote.LinkedNotebook()) {
        const QString linkedGuid = EdamToQString(linked->LinkedNotebook().guid);
        add(QStringLiteral("Linked Notebook"), account->LinkedNotebookNameFromGuid(linkedGuid));
        add(QStringLiteral("Linked Notebook Linked Guid"), linkedGuid);
        add(QStringLiteral("Linked Notebook Guid"), linked->Guid());
    }
    const TGuidValueList &tags = ANote.TagList();
    if (!tags.empty()) {
        QStringList names;
        QStringList guids;
        for (const auto &tag : tags) {
            names << tag->Value();
            guids << tag->Guid();
        }
        add(QStringLiteral("Tag Name"), names.join(QStringLiteral(", ")));
        add(QStringLiteral("Tag Guid"), guids.join(QStringLiteral(", ")));
    }
    add(QStringLiteral("App link"), ANote.AppLink());
    add(QStringLiteral("Web link"), ANote.WebLink());
    add(QStringLiteral("Source url"), ANote.SourceURL());
    add(QStringLiteral("Include crypto"), IfThenText(ANote.IncludeCrypto(), QStringLiteral("Yes")));
    add(QStringLiteral("Shard id"), account->Shard());
    add(QStringLiteral("User id"), QString::number(account->UserId()));
    add(QStringLiteral("User name"), account->Username());
    return rows;
}

QList<TNoteResourceRow> NoteResourceRows(const TTavroEvernoteItem &ANote)
{
    QList<TNoteResourceRow> rows;
    for (const auto &resource : ANote.ResourceItemList()) {
        TNoteResourceRow row;
        row.Name = resource->Filename();
        row.Type = resource->Mime();
        row.Size = FormatThousands(resource->Size());
        row.Guid = resource->Guid();
        row.Hash = resource->Hash();
        row.CacheFilePath = resource->CacheFilePath();
        rows.append(row);
    }
    return rows;
}

QString AttributeCopyAllText(const QList<TNoteAttributeRow> &ARows)
{
    QString text;
    for (const TNoteAttributeRow &row : ARows)
        text += row.Key + u'\t' + row.Value + kLineEnd;
    return text;
}

QString ResourceLineText(const TNoteResourceRow &ARow)
{
    QString text;
    for (const QString &part : {ARow.Name, ARow.Type, ARow.Size, ARow.Guid, ARow.Hash})
        text += part + kLineEnd;
    return text;
}
