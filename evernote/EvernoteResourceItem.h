#pragma once

#include "JsonRecords.h"

#include "Types_types.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TTavroEvernoteItem;

// One resource (image or attachment) of a note: its hash and MIME type as the note's
// content names them, and once matched with the service's resource its GUID,
// attributes and update sequence number. Its body lies in the note's resource cache
// folder under the hash.
class TTavroEvernoteResourceItem {
public:
    // The parent's list owns the item; the item never outlives its parent.
    TTavroEvernoteResourceItem(TTavroEvernoteItem *AParentNoteItem, const QString &AHash, const QString &AMimeType);
    virtual ~TTavroEvernoteResourceItem();
    TTavroEvernoteResourceItem(const TTavroEvernoteResourceItem &) = delete;
    TTavroEvernoteResourceItem &operator=(const TTavroEvernoteResourceItem &) = delete;

    TTavroEvernoteItem *ParentNoteItem() const { return FParentNoteItem; }
    QString Hash() const { return FHash; }
    QString Mime() const { return FMime; }
    QString Guid() const { return FGuid; }
    QString Filename() const { return FFilename; }
    // Invalid until the attributes named one.
    QDateTime Timestamp() const { return FTimestamp; }
    bool Attachment() const { return FAttachment; }
    qint32 UpdateSequenceNum() const { return FUpdateSequenceNum; }

    void SetGuid(const QString &AValue) { FGuid = AValue; }
    void SetFilename(const QString &AValue) { FFilename = AValue; }
    void SetUpdateSequenceNum(qint32 AValue) { FUpdateSequenceNum = AValue; }

    // File name, timestamp and attachment flag; fields the service left out stay as they are.
    void SetAttributesProperty(const evernote::edam::ResourceAttributes &AAttributes);
    // The service resource's GUID, attributes and update sequence number.
    void TakeResource(const evernote::edam::Resource &AResource);

    // The body's file; empty when the hash or the note's folder cannot name one.
    QString CacheFilePath() const;
    // The body file's size, 0 when there is none.
    qint64 Size() const;
    // The resource has been matched with the service's resource.
    bool AttributeEnable() const { return !FGuid.isEmpty(); }
    // Makes the cached body available where it can (from the desktop application's
    // cache when the account uses it) and tells whether it exists.
    bool DataEnabled();
    // For an SVG image, the body's second name hash + ".svg" (some viewers go by the
    // extension); false for other types or without a body.
    bool CreateSvgLink();
    TJsonResourceItem JsonItem() const;

private:
    QString EvernoteCacheFilePath() const;

    QString FHash;
    QString FMime;
    QString FGuid;
    QString FFilename;
    TTavroEvernoteItem *const FParentNoteItem;
    QDateTime FTimestamp;
    bool FAttachment = false;
    qint32 FUpdateSequenceNum = 0;
};

using TResourceItemList = std::vector<std::unique_ptr<TTavroEvernoteResourceItem>>;
