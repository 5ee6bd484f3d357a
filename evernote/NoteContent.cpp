// The note item's content cache, resource cache and HTML page.

#include "EvernoteItem.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "EdamTime.h"
#include "Evernote.h"
#include "EvernoteResourceItem.h"
#include "HashHex.h"
#include "JsonMapping.h"
#include "NoteHtml.h"
#include "NotePageLock.h"
#include "ResourceFiles.h"
#include "foundation/CommonLib.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace edam = evernote::edam;

namespace {

bool HasResourceList(const INote &ANote)
{
    return ANote && ANote->__isset.resources;
}

bool MakeFolder(const QString &ADir)
{
    return MakePrivateFolder(ADir);
}

} // namespace

// ---- Resource list ----------------------------------------------------------------------

TTavroEvernoteResourceItem *TTavroEvernoteItem::GetResourceItemByHash(const QString &AHash) const
{
    for (const auto &item : FResourceItemList)
        if (item->Hash() == AHash)
            return item.get();
    return nullptr;
}

QString TTavroEvernoteItem::GetFilenameByHash(const QString &AHash) const
{
    const auto *item = GetResourceItemByHash(AHash);
    return item ? item->Filename() : QString();
}

bool TTavroEvernoteItem::HasResourceHash(const QString &AHash) const
{
    return GetResourceItemByHash(AHash) != nullptr;
}

TTavroEvernoteResourceItem *TTavroEvernoteItem::AddResourceItem(const QString &AHash, const QString &AMime)
{
    FResourceItemList.push_back(std::make_unique<TTavroEvernoteResourceItem>(this, AHash, AMime));
    return FResourceItemList.back().get();
}

// ---- Cache validity and content --------------------------------------------------------------

bool TTavroEvernoteItem::SameUpdateSequenceNum(qint32 AMetadataUpdateSequenceNum) const
{
    if (AMetadataUpdateSequenceNum <= 0)
        return false;
    const QString path = UpdateSequenceNumFilePath();
    QString text;
    if (path.isEmpty() || !LoadTextFromFile(path, text, TTextEncoding::Utf8))
        return false;
    bool ok = false;
    const qint32 stored = text.trimmed().toInt(&ok);
    return (ok ? stored : -99) >= AMetadataUpdateSequenceNum;
}

bool TTavroEvernoteItem::GetNoteContent(qint32 AMetadataUpdateSequenceNum, QString &varContent, bool &varIsCache)
{
    varIsCache = false;
    if (ContentCacheDir().isEmpty())
        return false;
    if (SameUpdateSequenceNum(AMetadataUpdateSequenceNum)) {
        QString content;
        if (LoadTextFromFile(ContentFilePath(), content, TTextEncoding::Utf8) && LoadNoteItemJson()) {
            varContent = content;
            varIsCache = true;
            return true;
        }
    }

    edam::NoteResultSpec spec;
    spec.__set_includeContent(true);
    spec.__set_includeResourcesData(false);
    spec.__set_includeResourcesRecognition(false);
    spec.__set_includeResourcesAlternateData(false);
    spec.__set_includeSharedNotes(true);
    spec.__set_includeNoteAppDataValues(true);
    const auto note = FetchNote(*FRootEvernote, FLinkedNotebook.get(), FGuid, spec, QStringLiteral("error "));
    if (!note) {
        DeleteFileForce(UpdateSequenceNumFilePath());
        return false;
    }
    FNote = note;
    FRootEvernote->AddNoteCache(note);

    const QString content = EdamToQString(note->content);
    FTitle = EdamToQString(note->title);
    FSourceURL = EdamToQString(note->attributes.sourceURL);
    FIncludeCrypto = content.contains(QStringLiteral("<en-crypt "));
    FUpdateSequenceNum = note->updateSequenceNum;
    // A linked notebook's note keeps the linked notebook as its notebook.
    if (!FLinkedNotebook)
        FNotebookGuid = EdamToQString(note->notebookGuid);
    FNotebookName.clear();
    FTagString.clear();
    FTagList.clear();

    if (!WriteContentFiles(content, -1)) {
        ContentFailed(QStringLiteral("cannot write ") + ContentFilePath());
        return false;
    }

    FResourceItemList.clear();
    if (HasResourceList(FNote)) {
        for (const TEnMediaRef &ref : ScanEnMedia(content))
            if (!HasResourceHash(ref.Hash))
                AddResourceItem(ref.Hash, ref.Mime);
        MatchResourcesByMime();
        MatchResourcesByEvernoteCache();
        MatchResourcesByPreviousJson();
        for (const auto &resource : FNote->resources)
            for (const auto &item : FResourceItemList)
                if (item->Guid() == EdamToQString(resource.guid)) {
                    item->SetAttributesProperty(resource.attributes);
                    item->SetUpdateSequenceNum(resource.updateSequenceNum);
                    break;
                }
    }
    TrimSurplusResources();

    // The stored number comes last: it is what makes the cache valid.
    if (!SaveNoteItemJson() ||
        !SaveTextToFile(UpdateSequenceNumFilePath(), QString::number(note->updateSequenceNum))) {
        ContentFailed(QStringLiteral("cannot write the cache files of the note"));
        return false;
    }
    varContent = content;
    return true;
}

void TTavroEvernoteItem::ContentFailed(const QString &AMessage)
{
    FRootEvernote->AddLog(AMessage, QStringLiteral("error NoteStore.getNoteWithResultSpec(") + FGuid +
                                        QStringLiteral("):"));
    FRootEvernote->CallExceptTrigger(AMessage);
    DeleteFileForce(UpdateSequenceNumFilePath());
}

bool TTavroEvernoteItem::WriteContentFiles(const QString &AContent, qint32 AUpdateSequenceNum)
{
    if (!MakeFolder(ContentCacheDir()) || !SaveTextToFile(ContentFilePath(), AContent))
        return false;
    DeleteFileForce(ContentSummaryFilePath());
    DeleteFileForce(ThumbnailFilePath(75));
    // The old page shows the old content: it goes with it, so a build that does not finish
    // (a failed download, a kill) cannot leave it to be shown on every later open.
    DeleteFileForce(JoinPathParts({ContentCacheDir(), QStringLiteral("content.html")}));
    if (AUpdateSequenceNum >= 0)
        return SaveTextToFile(UpdateSequenceNumFilePath(), QString::number(AUpdateSequenceNum));
    return true;
}

void TTavroEvernoteItem::StoreFetchedContent(const edam::Note &ANote)
{
    if (!WriteContentFiles(EdamToQString(ANote.content), ANote.updateSequenceNum))
        DeleteFileForce(UpdateSequenceNumFilePath());
}

// ---- Matching en-media elements with the note's resources ----------------------------------

void TTavroEvernoteItem::MatchResourcesByMime()
{
    if (!HasResourceList(FNote) || FResourceItemList.empty())
        return;
    // Unmatched items per MIME type, in the order the types first occur.
    QStringList types;
    QHash<QString, int> counts;
    for (const auto &item : FResourceItemList) {
        if (item->AttributeEnable())
            continue;
        const QString key = item->Mime().toLower();
        if (!counts.contains(key))
            types << item->Mime();
        ++counts[key];
    }
    for (auto type = types.crbegin(); type != types.crend(); ++type) {
        if (counts.value(type->toLower()) != 1)
            continue;
        for (const auto &resource : FNote->resources) {
            if (EdamToQString(resource.mime) != *type)
                continue;
            const QString guid = EdamToQString(resource.guid);
            TTavroEvernoteResourceItem *candidate = nullptr;
            bool taken = false;
            for (const auto &item : FResourceItemList) {
                if (item->Mime().compare(*type, Qt::CaseInsensitive) != 0)
                    continue;
                if (item->Guid() == guid)
                    taken = true;
                if (!item->AttributeEnable())
                    candidate = item.get();
            }
            if (taken || !candidate)
                continue;
            candidate->TakeResource(resource);
            break;
        }
    }
}

void TTavroEvernoteItem::MatchResourcesByEvernoteCache()
{
    if (!HasResourceList(FNote))
        return;
    for (const auto &item : FResourceItemList) {
        if (item->AttributeEnable())
            continue;
        const qint32 usn = ReadEvernoteCacheMetaUsn(item->Hash());
        if (usn <= 0)
            continue;
        for (const auto &resource : FNote->resources)
            if (resource.updateSequenceNum == usn) {
                item->TakeResource(resource);
                break;
            }
    }
}

qint32 TTavroEvernoteItem::ReadEvernoteCacheMetaUsn(const QString &AHash) const
{
    const QString dir = EvernoteResourceCacheDir();
    if (dir.isEmpty() || !IsHashText(AHash))
        return -1;
    return ::ReadEvernoteCacheMetaUsn(JoinPathParts({dir, AHash + QStringLiteral(".meta")}));
}

void TTavroEvernoteItem::MatchResourcesByPreviousJson()
{
    QString text;
    TJsonNoteItem previous;
    if (!LoadTextFromFile(NoteItemJsonCachePath(), text, TTextEncoding::Utf8) ||
        !RecordFromJsonText(text, previous))
        return;
    for (const TJsonResourceItem &entry : previous.resources)
        for (const auto &item : FResourceItemList)
            if (!item->AttributeEnable() && item->Hash() == entry.hash) {
                item->SetGuid(entry.guid);
                break;
            }
}

void TTavroEvernoteItem::TrimSurplusResources()
{
    if (!HasResourceList(FNote))
        return;
    const auto unmatched = std::count_if(FResourceItemList.cbegin(), FResourceItemList.cend(),
                                         [](const auto &item) { return !item->AttributeEnable(); });
    const auto resources = static_cast<qsizetype>(FNote->resources.size());
    const auto items = static_cast<qsizetype>(FResourceItemList.size());
    if (resources < items && unmatched == items - resources)
        RemoveUnmatchedResources();
}

void TTavroEvernoteItem::RemoveUnmatchedResources()
{
    std::erase_if(FResourceItemList, [](const auto &item) { return !item->AttributeEnable(); });
}

// ---- note.json and note.js --------------------------------------------------------------

bool TTavroEvernoteItem::LoadNoteItemJson()
{
    FResourceItemList.clear();
    QString text;
    TJsonNoteItem record;
    if (!LoadTextFromFile(NoteItemJsonCachePath(), text) || !RecordFromJsonText(text, record))
        return false;
    FTitle = record.noteTitle;
    FSourceURL = record.sourceUrl;
    for (const TJsonResourceItem &entry : record.resources) {
        // The hash becomes a file name: anything but an MD5 in text form stays out.
        if (!IsHashText(entry.hash))
            continue;
        auto *item = AddResourceItem(entry.hash, entry.mime);
        item->SetGuid(entry.guid);
        item->SetFilename(entry.filename);
        item->SetUpdateSequenceNum(entry.updateSequenceNum);
    }
    return true;
}

bool TTavroEvernoteItem::SaveNoteItemJson()
{
    TJsonNoteItem record;
    record.noteGuid = FGuid;
    record.noteUpdateSequenceNum = FUpdateSequenceNum;
    record.noteTitle = FTitle;
    record.notebookGuid = FNotebookGuid;
    record.notebookName = NotebookName();
    if (FLinkedNotebook) {
        record.linkedNotebookGuid = EdamToQString(FLinkedNotebook->LinkedNotebook().guid);
        record.linkedNotebookName = FRootEvernote->LinkedNotebookNameFromGuid(record.linkedNotebookGuid);
    }
    for (const auto &tag : TagList())
        record.tags.append(TJsonTagItem{tag->Guid(), tag->Value()});
    record.sourceUrl = FSourceURL;
    record.includeCrypto = FIncludeCrypto;
    record.resourceCacheDirectory = RelativeFolderPath(ContentCacheDir(), ResourceCacheDir());
    for (const auto &item : FResourceItemList)
        record.resources.append(item->JsonItem());

    const QString json = RecordToJsonText(record);
    return MakeFolder(ContentCacheDir()) && SaveTextToFile(NoteItemJsonCachePath(), json) &&
           SaveTextToFile(NoteItemJsCachePath(), NoteJsText(json));
}

// ---- Resources --------------------------------------------------------------------------

int TTavroEvernoteItem::CountMissingResources()
{
    int missing = 0;
    for (const auto &item : FResourceItemList)
        if (!item->AttributeEnable() || !item->DataEnabled())
            ++missing;
    return missing;
}

bool TTavroEvernoteItem::GetResource(bool AForceUpdate)
{
    if (FResourceItemList.empty())
        return true;
    if (!MakeFolder(ResourceCacheDir()))
        return false;
    const int missing = CountMissingResources();
    bool result = true;
    if (missing >= 3)
        result = DownloadAllResources();
    else if (missing > 0)
        result = DownloadResourcesByHash(AForceUpdate);
    SaveNoteItemJson();
    return result;
}

bool TTavroEvernoteItem::StoreResourceData(const edam::Resource &AResource, bool AOverwrite, QString &AHash)
{
    // The body's own length counts, whatever size the peer claims; no body, no file.
    if (!AResource.data.__isset.body)
        return false;
    const QByteArray body = QByteArray::fromStdString(AResource.data.body);
    AHash = ResourceBodyHash(body);
    const QDateTime stamp = AResource.attributes.__isset.timestamp
                                ? EdamTimeToDateTime(AResource.attributes.timestamp, false)
                                : QDateTime();
    const QString path = JoinPathParts({ResourceCacheDir(), AHash});
    if (StoreResourceBody(path, body, AOverwrite, stamp))
        return true;
    // A full disk or a refused folder: the note shows without this body, so say why.
    FRootEvernote->AddLog(QStringLiteral("cannot write ") + path, QStringLiteral("error resource:"));
    return false;
}

bool TTavroEvernoteItem::DownloadResourcesByHash(bool AForceUpdate)
{
    bool result = true;
    const auto client = ServiceClient();
    const std::string token = QStringToEdam(ServiceToken());
    const std::string noteGuid = QStringToEdam(FGuid);
    for (auto index = static_cast<qsizetype>(FResourceItemList.size()) - 1; index >= 0; --index) {
        auto *item = FResourceItemList[static_cast<size_t>(index)].get();
        const bool dataEnabled = item->DataEnabled();
        if (!AForceUpdate && dataEnabled && item->AttributeEnable())
            continue;
        const bool withData = !dataEnabled;
        const QString what = QStringLiteral("NoteStore.getResourceByHash(") + FGuid + u':' + item->Hash() +
                             (withData ? QStringLiteral(":withData") : QString()) + u')';
        FRootEvernote->AddLogDebug(QStringLiteral("call ") + what);
        edam::Resource resource;
        std::optional<TEdamError> error;
        try {
            if (!client)
                throw std::runtime_error("no NoteStore client: not signed in");
            const std::string hash = HexToHashBytes(item->Hash()).toStdString();
            QMutexLocker lock(&FRootEvernote->ServiceLock());
            client->Client().getResourceByHash(resource, token, noteGuid, hash, withData, false, false);
        } catch (const std::exception &) {
            error = EdamErrorFrom(std::current_exception());
        }
        if (error) {
            FRootEvernote->AddLog(error->Message(), QStringLiteral("error ") + what + u':');
            FRootEvernote->CallExceptTrigger(error->Message());
            if (error->Kind() == TEdamErrorKind::NotFound)
                FResourceItemList.erase(FResourceItemList.begin() + index);
            else
                result = false;
        } else {
            FRootEvernote->AddLogDebug(QStringLiteral("done ") + what);
            item->TakeResource(resource);
            QString hash;
            if (withData && StoreResourceData(resource, false, hash))
                item->CreateSvgLink();
        }
        MatchResourcesByMime();
    }
    RemoveUnmatchedResources();
    return result;
}

bool TTavroEvernoteItem::DownloadAllResources()
{
    edam::NoteResultSpec spec;
    spec.__set_includeContent(false);
    spec.__set_includeResourcesData(true);
    spec.__set_includeResourcesRecognition(false);
    spec.__set_includeResourcesAlternateData(false);
    spec.__set_includeSharedNotes(true);
    const auto note = FetchNote(*FRootEvernote, FLinkedNotebook.get(), FGuid, spec, QStringLiteral("error "));
    if (!note)
        return false;
    for (const auto &resource : note->resources) {
        QString hash;
        if (!StoreResourceData(resource, false, hash))
            continue;
        if (auto *item = GetResourceItemByHash(hash)) {
            item->TakeResource(resource);
            item->CreateSvgLink();
        }
    }
    RemoveUnmatchedResources();
    return true;
}

void TTavroEvernoteItem::StoreFetchedResources(const edam::Note &ANote)
{
    if (!MakeFolder(ResourceCacheDir()))
        return;
    FResourceItemList.clear();
    for (const auto &resource : ANote.resources) {
        QString hash;
        if (!StoreResourceData(resource, true, hash))
            continue;
        auto *item = AddResourceItem(hash, EdamToQString(resource.mime));
        item->TakeResource(resource);
    }
    SaveNoteItemJson();
}

// ---- The page -----------------------------------------------------------------------------

QString TTavroEvernoteItem::GetNoteHtmlFile(qint32 AMetadataUpdateSequenceNum)
{
    const QString dir = ContentCacheDir();
    if (dir.isEmpty())
        return {};
    const TNotePageLock lock(dir);
    QString content;
    bool isCache = false;
    if (!GetNoteContent(AMetadataUpdateSequenceNum, content, isCache))
        return {};
    if (!GetResource(false))
        return {};

    const QString page = JoinPathParts({dir, QStringLiteral("content.html")});
    const QString templateFile = FRootEvernote->HtmlTemplateFile();
    if (isCache && QFileInfo::exists(templateFile) && QFileInfo::exists(page) &&
        GetFileDateTime(page) > GetFileDateTime(templateFile) &&
        GetFileDateTime(page) >= GetFileDateTime(ContentFilePath()))
        return page;

    QString htmlTemplate;
    if (!LoadTextFromFile(templateFile, htmlTemplate, TTextEncoding::Utf8))
        htmlTemplate = BuiltInNoteTemplate();
    const QString html = RenderNoteHtml(htmlTemplate, SanitizeEnmlBody(ExtractEnmlBody(content)));
    if (!SaveTextToFile(page, html)) {
        FRootEvernote->AddLog(page, QStringLiteral("error content.html:"));
        return {};
    }
    return page;
}
