/*
 * Holds one note resource's service data and locates its body on disk. The body file is named by
 * the hash inside the parent note's resource cache folder, and TakeResource fills in the GUID,
 * attributes and sequence number once the resource is matched with the service's. When the account
 * uses the desktop application's cache, DataEnabled points the body's own name at that cache's
 * file instead of keeping a separate copy, then adds the SVG name. JsonItem gathers the fields and
 * the body's current size for the note's JSON record.
 */
#include "EvernoteResourceItem.h"

#include "EdamText.h"
#include "EdamTime.h"
#include "Evernote.h"
#include "EvernoteItem.h"
#include "NoteHtml.h"
#include "ResourceFiles.h"
#include "foundation/CommonLib.h"

#include <QFileInfo>

TTavroEvernoteResourceItem::TTavroEvernoteResourceItem(TTavroEvernoteItem *AParentNoteItem, const QString &AHash,
                                                       const QString &AMimeType)
    : FHash(AHash)
    , FMime(AMimeType)
    , FParentNoteItem(AParentNoteItem)
{
}

TTavroEvernoteResourceItem::~TTavroEvernoteResourceItem() = default;

void TTavroEvernoteResourceItem::SetAttributesProperty(const evernote::edam::ResourceAttributes &AAttributes)
{
    // Each field is copied only when its __isset flag is on, so a later, partial attributes record
    // does not blank out values already taken.
    if (AAttributes.__isset.fileName)
        FFilename = EdamToQString(AAttributes.fileName);
    if (AAttributes.__isset.timestamp)
        FTimestamp = EdamTimeToDateTime(AAttributes.timestamp, false);
    if (AAttributes.__isset.attachment)
        FAttachment = AAttributes.attachment;
}

void TTavroEvernoteResourceItem::TakeResource(const evernote::edam::Resource &AResource)
{
    // Unlike the attributes, the GUID and sequence number are taken as they come, so afterwards
    // AttributeEnable() reports the item as matched whenever the resource's guid is non-empty.
    FGuid = EdamToQString(AResource.guid);
    SetAttributesProperty(AResource.attributes);
    FUpdateSequenceNum = AResource.updateSequenceNum;
}

QString TTavroEvernoteResourceItem::CacheFilePath() const
{
    const QString dir = FParentNoteItem->ResourceCacheDir();
    // An empty folder means the note GUID was not in its expected form. The hash is checked too
    // before it becomes a file name, and either failure gives empty text, which callers treat as
    // no body.
    if (dir.isEmpty() || !IsHashText(FHash))
        return {};
    return JoinPathParts({dir, FHash});
}

QString TTavroEvernoteResourceItem::EvernoteCacheFilePath() const
{
    const QString dir = FParentNoteItem->EvernoteResourceCacheDir();
    if (dir.isEmpty() || !IsHashText(FHash))
        return {};
    return JoinPathParts({dir, FHash});
}

qint64 TTavroEvernoteResourceItem::Size() const
{
    const QString path = CacheFilePath();
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    // A missing entry or a directory under the hash name counts as size 0.
    return info.isFile() ? info.size() : 0;
}

bool TTavroEvernoteResourceItem::DataEnabled()
{
    const QString own = CacheFilePath();
    if (own.isEmpty())
        return false;
    const QString ev = EvernoteCacheFilePath();
    // The desktop cache is used only when the account enables it, a path can be built and a
    // regular file is already there.
    const bool useEv = FParentNoteItem->RootEvernote()->UseEvernoteCache() && !ev.isEmpty() && QFileInfo(ev).isFile();
    if (useEv) {
        // A copy of the desktop application's body gives way to a link to it, so the
        // two never drift apart.
        if (QFileInfo::exists(own) && !IsSameFile(own, ev))
            DeleteFileForce(own);
        // Checked again after the possible delete, so a stale copy that was just removed is
        // replaced by the second name.
        if (!QFileInfo::exists(own))
            MakeSecondName(ev, own);
    }
    // The SVG name is attempted whether or not the desktop cache was used.
    CreateSvgLink();
    // The result depends only on the item's own cache path, whatever happened above.
    return QFileInfo(own).isFile();
}

bool TTavroEvernoteResourceItem::CreateSvgLink()
{
    const QString own = CacheFilePath();
    // The MIME type is compared without regard to case, so "image/svg+xml" and "IMAGE/SVG+XML"
    // both pass.
    if (own.isEmpty() || !FMime.left(9).startsWith(QStringLiteral("image/svg"), Qt::CaseInsensitive) ||
        !QFileInfo(own).isFile())
        return false;
    return MakeSecondName(own, own + QStringLiteral(".svg"));
}

TJsonResourceItem TTavroEvernoteResourceItem::JsonItem() const
{
    TJsonResourceItem item;
    item.hash = FHash;
    item.mime = FMime;
    item.guid = FGuid;
    item.filename = FFilename;
    // Size reads the file system on each call, so the record shows the body as it is on disk now.
    item.size = Size();
    item.attachment = FAttachment;
    item.updateSequenceNum = FUpdateSequenceNum;
    return item;
}
