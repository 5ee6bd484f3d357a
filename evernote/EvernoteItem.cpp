/*
 * A note item built either from a search result's metadata or from a full note; the constructors
 * copy its GUID, update count, title and notebook GUID, and the other accessors read the full note
 * when there is one, else the metadata. Notebook name, tag list and tag string are looked up in
 * the account's or the linked notebook's lists on first use and kept. Cache paths lie in per-user,
 * per-note folders and exist only for a GUID in canonical form. A missing summary or thumbnail is
 * queued on the account's downloaders and reads as empty meanwhile. Service calls use the linked
 * notebook's client and token when there is one, else the account's, always under the account's
 * service lock.
 */
#include "EvernoteItem.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "EdamTime.h"
#include "Evernote.h"
#include "NoteLink.h"
#include "SummaryDownload.h"
#include "ThumbnailDownload.h"
#include "foundation/CommonLib.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace edam = evernote::edam;

namespace {

// Blanks and control characters at both ends, as the cached texts are shown.
QString TrimText(const QString &AText)
{
    // Every character at or below 0x20 counts as blank, so " Work\t" gives "Work", and the
    // one-blank markers used below give "".
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= 0x20)
        --last;
    return AText.mid(first, last - first);
}

// One name of a comma text: quoted, with inner quotes doubled, when it holds a blank,
// a control character, a comma or a double quote.
QString CommaTextItem(const QString &AName)
{
    // Example: a tag named My "tag" becomes "My ""tag""" with the quotes, and a,b becomes "a,b"; a
    // plain Work stays Work.
    const bool quote = std::any_of(AName.cbegin(), AName.cend(), [](QChar c) {
        return c.unicode() <= 0x20 || c == u',' || c == u'"';
    });
    if (!quote)
        return AName;
    QString quoted = AName;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Percent-encodes the UTF-8 bytes outside 0x21..0x7E; an existing "%XX" stays as it is,
// so the link's own : / ? = & and # keep their meaning.
QString EncodeLink(const QString &ALink)
{
    const QByteArray bytes = ALink.toUtf8();
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        // The bound check makes sure both hex digits exist; a lone "%" falls through and is copied
        // as it is, because it lies inside 0x21..0x7E.
        if (b == '%' && i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2))) {
            out.append(bytes.mid(i, 3));
            i += 2;
        } else if (b < 0x21 || b > 0x7E) {
            out.append('%');
            // Each byte is written as two uppercase hex digits: 0x0A gives "a", padded to "0a",
            // then "0A"; the two UTF-8 bytes of "é" become "%C3%A9".
            out.append(QByteArray::number(b, 16).rightJustified(2, '0').toUpper());
        } else {
            out.append(static_cast<char>(b));
        }
    }
    // The output holds only ASCII bytes, so reading it as Latin-1 gives it back exactly.
    return QString::fromLatin1(out);
}

} // namespace

TTavroEvernoteItem::TTavroEvernoteItem(TTavroEvernote *ARootEvernote, INoteMetadata ANoteMetadata,
                                       std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
    : FRootEvernote(ARootEvernote)
    , FNoteMetadata(std::move(ANoteMetadata))
    , FLinkedNotebook(std::move(ALinkedNotebook))
{
    // Either this constructor or the one below is always used, so every accessor can read the
    // metadata whenever there is no full note.
    if (!FNoteMetadata)
        throw std::invalid_argument("a note item needs its note metadata");
    FGuid = EdamToQString(FNoteMetadata->guid);
    FUpdateSequenceNum = FNoteMetadata->updateSequenceNum;
    FTitle = EdamToQString(FNoteMetadata->title);
    // For a linked notebook's note the item's notebook GUID is the linked notebook's own GUID, not
    // the note's notebookGuid.
    FNotebookGuid = FLinkedNotebook ? FLinkedNotebook->Guid() : SourceNotebookGuid();
}

TTavroEvernoteItem::TTavroEvernoteItem(TTavroEvernote *ARootEvernote, INote ANote,
                                       std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
    : FRootEvernote(ARootEvernote)
    , FNote(std::move(ANote))
    , FLinkedNotebook(std::move(ALinkedNotebook))
{
    if (!FNote)
        throw std::invalid_argument("a note item needs its note");
    FGuid = EdamToQString(FNote->guid);
    FUpdateSequenceNum = FNote->updateSequenceNum;
    FTitle = EdamToQString(FNote->title);
    FNotebookGuid = FLinkedNotebook ? FLinkedNotebook->Guid() : SourceNotebookGuid();
}

TTavroEvernoteItem::~TTavroEvernoteItem() = default;

// ---- The note source: the full note when there is one, else the metadata --------------

QString TTavroEvernoteItem::SourceGuid() const
{
    return EdamToQString(FNote ? FNote->guid : FNoteMetadata->guid);
}

QString TTavroEvernoteItem::SourceNotebookGuid() const
{
    return EdamToQString(FNote ? FNote->notebookGuid : FNoteMetadata->notebookGuid);
}

TTavroEvernoteItem::TSourceTimes TTavroEvernoteItem::SourceTimes() const
{
    // Thrift leaves an unsent field at 0, which reads as the epoch.
    if (FNote)
        return {FNote->created, FNote->updated, FNote->deleted};
    return {FNoteMetadata->created, FNoteMetadata->updated, FNoteMetadata->deleted};
}

const std::vector<std::string> *TTavroEvernoteItem::SourceTagGuids() const
{
    // Null when the field was not sent, which keeps an unsent tag list apart from an empty one.
    if (FNote)
        return FNote->__isset.tagGuids ? &FNote->tagGuids : nullptr;
    return FNoteMetadata->__isset.tagGuids ? &FNoteMetadata->tagGuids : nullptr;
}

// ---- Dates, notebook, tags ------------------------------------------------------------

QDateTime TTavroEvernoteItem::Created() const
{
    return EdamTimeToDateTime(SourceTimes().Created, false);
}

QDateTime TTavroEvernoteItem::Updated() const
{
    return EdamTimeToDateTime(SourceTimes().Updated, false);
}

QDateTime TTavroEvernoteItem::Deleted() const
{
    return EdamTimeToDateTime(SourceTimes().Deleted, false);
}

bool TTavroEvernoteItem::IsDeleted() const
{
    // Only a positive deletion time counts; the 0 of an unsent field means the note is not
    // deleted.
    return SourceTimes().Deleted > 0;
}

QString TTavroEvernoteItem::NotebookName()
{
    if (FNotebookName.isEmpty()) {
        // One blank marks a name that was looked up, so a missing notebook is searched once.
        FNotebookName = QStringLiteral(" ");
        if (FLinkedNotebook) {
            // A linked notebook is named by its shareName, without looking at the account's list.
            FNotebookName = EdamToQString(FLinkedNotebook->LinkedNotebook().shareName);
        } else {
            const QString notebookGuid = SourceNotebookGuid();
            // NotebookList may build the account's list on its first read. When no entry matches,
            // the blank marker stays and the trimmed result is "".
            for (const auto &item : FRootEvernote->NotebookList())
                if (item->Guid() == notebookGuid) {
                    FNotebookName = item->Value();
                    break;
                }
        }
    }
    return TrimText(FNotebookName);
}

const TGuidValueList &TTavroEvernoteItem::TagList()
{
    const std::vector<std::string> *tagGuids = SourceTagGuids();
    // Filled only when the note has tag GUIDs and nothing has been found yet. A note whose tags
    // all miss keeps an empty list and is searched again on each call.
    if (tagGuids && FTagList.empty()) {
        // Tags of a linked notebook's note are looked up in that notebook's own list, because the
        // account's list does not hold them.
        const TGuidValueList &source = FLinkedNotebook ? FLinkedNotebook->TagList() : FRootEvernote->TagList();
        for (const std::string &tagGuid : *tagGuids) {
            const QString guid = EdamToQString(tagGuid);
            // The order follows the note's tag GUIDs, and every matching entry is cloned, so the
            // item owns its copies.
            for (const auto &item : source)
                if (item->Guid() == guid)
                    FTagList.push_back(item->Clone());
        }
    }
    return FTagList;
}

QString TTavroEvernoteItem::TagString()
{
    if (FTagString.isEmpty()) {
        // Example: tags Work and A, B give Work,"A, B". With no tags the blank marker stays, and
        // the call returns "" without building the string again.
        FTagString = QStringLiteral(" ");
        QStringList names;
        for (const auto &item : TagList())
            names.append(CommaTextItem(item->Value()));
        if (!names.isEmpty())
            FTagString = names.join(u',');
    }
    return TrimText(FTagString);
}

bool TTavroEvernoteItem::InTag(const QString &AGuid)
{
    const TGuidValueList &tags = TagList();
    // A plain linear scan over the cached tags; the direction does not change the result.
    return std::any_of(tags.crbegin(), tags.crend(), [&](const auto &item) { return item->Guid() == AGuid; });
}

QString TTavroEvernoteItem::TabData()
{
    const QString pattern = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    // One tab-separated line of six fields: GUID, created, updated, title, notebook name and tag
    // string. The last two may trigger list look-ups.
    return QStringList{FGuid,
                       FormatDateTimeText(pattern, Created()),
                       FormatDateTimeText(pattern, Updated()),
                       FTitle,
                       NotebookName(),
                       TagString()}
        .join(u'\t');
}

// ---- Links ------------------------------------------------------------------------------

QString TTavroEvernoteItem::AppLink() const
{
    // The account's own user id and shard, also for a linked notebook's note.
    QString link = QStringLiteral("evernote:///view/%USER%/%SHARD%/%NOTE%/%NOTEBOOK%");
    link = StringReplaceEx(link, QStringLiteral("%USER%"), QString::number(FRootEvernote->UserId()));
    link = StringReplaceEx(link, QStringLiteral("%SHARD%"), FRootEvernote->Shard());
    link = StringReplaceEx(link, QStringLiteral("%NOTE%"), FGuid);
    return StringReplaceEx(link, QStringLiteral("%NOTEBOOK%"), FNotebookGuid);
}

QString TTavroEvernoteItem::WebLink() const
{
    // The user, shard and note placeholders are filled first, then the title, and the whole link
    // is percent-encoded at the end.
    QString link = QStringLiteral("https://") + EvernoteServiceHost() +
                   QStringLiteral("/shard/%SHARD%/nl/%USER%/%NOTE%?title=%TITLE%");
    link = StringReplaceEx(link, QStringLiteral("%USER%"), QString::number(FRootEvernote->UserId()));
    link = StringReplaceEx(link, QStringLiteral("%SHARD%"), FRootEvernote->Shard());
    link = StringReplaceEx(link, QStringLiteral("%NOTE%"), FGuid);
    // The title goes in last, so a title holding a placeholder stays as it is.
    link = StringReplaceEx(link, QStringLiteral("%TITLE%"), FTitle);
    // Blanks and non-ASCII characters in the title become percent escapes, while the link's own
    // "/", "?" and "=" stay literal.
    return EncodeLink(link);
}

QString TTavroEvernoteItem::ThumbnailShard() const
{
    // A note of the account itself uses the account's shard.
    if (!FLinkedNotebook)
        return FRootEvernote->Shard();
    // The owner's shard from the shared-notebook sign-in, else the link's own record.
    if (const edam::User *owner = FLinkedNotebook->UserStoreUser(); owner && !owner->shardId.empty())
        return EdamToQString(owner->shardId);
    return EdamToQString(FLinkedNotebook->LinkedNotebook().shardId);
}

QString TTavroEvernoteItem::ThumbnailUrl(int ASize) const
{
    const QString shard = ThumbnailShard();
    // Both checks make sure that only "s"+digits and a lower-case hex GUID go into the URL. Any
    // other value gives "", and ThumbnailPath then requests nothing.
    if (!IsShardText(shard) || !IsGuidText(FGuid))
        return {};
    // The host that serves the account's NoteStore, so the token travels only to it.
    QString url = FRootEvernote->BaseUrl() + QStringLiteral("shard/%SHARD%/thm/note/%GUID%.bmp?size=%SIZE%");
    // Example: shard s1 and size 150 give BaseUrl + "shard/s1/thm/note/<guid>.bmp?size=150".
    url = StringReplaceEx(url, QStringLiteral("%SHARD%"), shard);
    url = StringReplaceEx(url, QStringLiteral("%GUID%"), FGuid);
    return StringReplaceEx(url, QStringLiteral("%SIZE%"), QString::number(ASize));
}

// ---- Cache paths ------------------------------------------------------------------------

bool TTavroEvernoteItem::IsGuidText(const QString &AText)
{
    // Compiled once. Only lower-case hex in 8-4-4-4-12 groups matches, so an upper-case GUID has
    // no cache paths.
    static const QRegularExpression guid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return guid.match(AText).hasMatch();
}

bool TTavroEvernoteItem::IsShardText(const QString &AText)
{
    // "s" and at least one digit: "s12" matches, "S12" and "s" do not.
    static const QRegularExpression shard(QStringLiteral("^s[0-9]+$"));
    return shard.match(AText).hasMatch();
}

QString TTavroEvernoteItem::UserFolderName() const
{
    // A linked notebook's notes lie under their owner's id.
    if (FLinkedNotebook)
        return QStringLiteral("User") + QString::number(FLinkedNotebook->UserId());
    return FRootEvernote->UserDirName();
}

QString TTavroEvernoteItem::NoteFolder(const QString &ABaseDir) const
{
    // Only a GUID in canonical form becomes a folder name. Any other GUID gives an empty folder,
    // and so every cache file path of this item is empty too.
    if (!IsGuidText(FGuid))
        return {};
    return JoinPathParts({ABaseDir, UserFolderName(), FGuid});
}

QString TTavroEvernoteItem::InContentCache(const QString &AFileName) const
{
    // Callers treat an empty path as "no cache file" and then neither read nor request anything.
    const QString dir = ContentCacheDir();
    return dir.isEmpty() ? QString() : JoinPathParts({dir, AFileName});
}

QString TTavroEvernoteItem::ContentCacheDir() const
{
    return NoteFolder(FRootEvernote->ContentCacheDir());
}

QString TTavroEvernoteItem::ResourceCacheDir() const
{
    return NoteFolder(FRootEvernote->ResourceCacheDir());
}

QString TTavroEvernoteItem::EvernoteResourceCacheDir() const
{
    return NoteFolder(FRootEvernote->OfficialEvernoteResourceCacheDir());
}

QString TTavroEvernoteItem::ContentFilePath() const
{
    return InContentCache(QStringLiteral("content.xml"));
}

QString TTavroEvernoteItem::UpdateSequenceNumFilePath() const
{
    return InContentCache(QStringLiteral("updateSequenceNum.txt"));
}

QString TTavroEvernoteItem::ContentSummaryFilePath() const
{
    return InContentCache(QStringLiteral("summary.txt"));
}

QString TTavroEvernoteItem::ThumbnailFilePath(int ASize) const
{
    // One file per size: size 150 gives "thumbnail150.bmp".
    return InContentCache(QStringLiteral("thumbnail") + QString::number(ASize) + QStringLiteral(".bmp"));
}

QString TTavroEvernoteItem::NoteItemJsonCachePath() const
{
    return InContentCache(QStringLiteral("note.json"));
}

QString TTavroEvernoteItem::NoteItemJsCachePath() const
{
    return InContentCache(QStringLiteral("note.js"));
}

QString TTavroEvernoteItem::ContentScrollPosPath() const
{
    return InContentCache(QStringLiteral("scroll.json"));
}

// ---- Summary and thumbnail ----------------------------------------------------------------

QString TTavroEvernoteItem::ContentSummary()
{
    // A summary read from the file stays in memory for the item's life; the file is not read
    // again.
    if (!FContentSummary.isEmpty())
        return FContentSummary;
    const QString file = ContentSummaryFilePath();
    if (file.isEmpty())
        return {};
    QString text;
    // When the file is missing or cannot be read, the download is queued and "" is returned. A
    // later call finds the file once the downloader has written it.
    if (QFileInfo(file).isFile() && LoadTextFromFile(file, text, TTextEncoding::Utf8)) {
        // The trailing blank keeps an empty summary from being read again.
        FContentSummary = SummaryCut(text) + u' ';
        return FContentSummary;
    }
    RequestSummary(file);
    return {};
}

QString TTavroEvernoteItem::ThumbnailPath(int ASize)
{
    // The search asks for largestResourceSize: 0 means a note without resources.
    if (FNoteMetadata && FNoteMetadata->largestResourceSize == 0)
        return {};
    const QString file = ThumbnailFilePath(ASize);
    const QString url = ThumbnailUrl(ASize);
    if (file.isEmpty() || url.isEmpty())
        return {};
    // An existing file is used as it is; otherwise the download is queued and "" tells the caller
    // to ask again later.
    if (QFileInfo(file).isFile())
        return file;
    RequestThumbnail(url, file);
    return {};
}

// ---- Service calls ------------------------------------------------------------------------

std::shared_ptr<TNoteStoreClient> TTavroEvernoteItem::ServiceClient() const
{
    // A linked notebook's notes are served by that notebook's own client and token; downloads use
    // the same pair.
    return FLinkedNotebook ? FLinkedNotebook->NoteStore() : FRootEvernote->NoteStore();
}

QString TTavroEvernoteItem::ServiceToken() const
{
    return FLinkedNotebook ? FLinkedNotebook->Token() : FRootEvernote->Token();
}

namespace {

// Runs one NoteStore call under the account's service lock; the failure is logged and
// passed to the rate-limit check after the lock is released.
bool GuardedCall(TTavroEvernote &ARootEvernote, const std::shared_ptr<TNoteStoreClient> &AClient,
                 const QString &AOperation, const QString &AGuid, const QString &AErrorHeaderPrefix,
                 const std::function<void(edam::NoteStoreIf &)> &ACall)
{
    // Example label: "NoteStore.updateNote(<guid>)", used in the debug lines and as the header of
    // the error log.
    const QString what = AOperation + u'(' + AGuid + u')';
    ARootEvernote.AddLogDebug(QStringLiteral("call ") + what);
    QString error;
    try {
        // A missing client is thrown inside the try block, so it is logged and rate-checked like
        // any failed call.
        if (!AClient)
            throw std::runtime_error("no NoteStore client: not signed in");
        // The lock covers only the call itself and is released when the try block ends, before the
        // log line and before the rate-limit trigger run.
        QMutexLocker lock(&ARootEvernote.ServiceLock());
        ACall(AClient->Client());
    } catch (const std::exception &) {
        error = EdamErrorFrom(std::current_exception()).Message();
    }
    // error stays null only when no exception was caught.
    if (!error.isNull()) {
        ARootEvernote.AddLog(error, AErrorHeaderPrefix + what + u':');
        ARootEvernote.CallExceptTrigger(error);
        return false;
    }
    ARootEvernote.AddLogDebug(QStringLiteral("done ") + what);
    return true;
}

} // namespace

std::shared_ptr<edam::Note> TTavroEvernoteItem::FetchNote(TTavroEvernote &ARootEvernote,
                                                          ITavroLinkedNotebook *ALinkedNotebook,
                                                          const QString &AGuid, const edam::NoteResultSpec &ASpec,
                                                          const QString &AErrorHeaderPrefix)
{
    // Static, so callers without an item can fetch a note; a linked notebook supplies its own
    // client and token.
    const auto client = ALinkedNotebook ? ALinkedNotebook->NoteStore() : ARootEvernote.NoteStore();
    const std::string token = QStringToEdam(ALinkedNotebook ? ALinkedNotebook->Token() : ARootEvernote.Token());
    const std::string guid = QStringToEdam(AGuid);
    // Made before the call so that the lambda can fill it; on failure nullptr is returned instead.
    auto note = std::make_shared<edam::Note>();
    if (!GuardedCall(ARootEvernote, client, QStringLiteral("NoteStore.getNoteWithResultSpec"), AGuid,
                     AErrorHeaderPrefix,
                     [&](edam::NoteStoreIf &noteStore) { noteStore.getNoteWithResultSpec(*note, token, guid, ASpec); }))
        return nullptr;
    return note;
}

std::shared_ptr<edam::Note> TTavroEvernoteItem::GetNote(bool withContent, bool withResourcesData,
                                                        bool withResourcesRecognition,
                                                        bool withResourcesAlternateData)
{
    edam::NoteResultSpec spec;
    spec.__set_includeContent(withContent);
    spec.__set_includeResourcesData(withResourcesData);
    spec.__set_includeResourcesRecognition(withResourcesRecognition);
    spec.__set_includeResourcesAlternateData(withResourcesAlternateData);
    // Shared notes are always asked for, whatever the caller's flags.
    spec.__set_includeSharedNotes(true);
    auto note = FetchNote(*FRootEvernote, FLinkedNotebook.get(), FGuid, spec, QString());
    if (!note)
        return nullptr;
    // Keeps the item's update count equal to the one the service just returned.
    FUpdateSequenceNum = note->updateSequenceNum;
    // The flag describes the last content fetched: a fetch without content leaves it.
    if (withContent) {
        // The content is scanned for an "<en-crypt " start tag to set FIncludeCrypto, then stored
        // in the content cache.
        FIncludeCrypto = EdamToQString(note->content).contains(QStringLiteral("<en-crypt "));
        StoreFetchedContent(*note);
    }
    // Resources are stored only when their data was asked for and the note has at least one.
    if (withResourcesData && note->__isset.resources && !note->resources.empty())
        StoreFetchedResources(*note);
    return note;
}

bool TTavroEvernoteItem::UpdateNote(edam::Note &ANote)
{
    // Resources stay unset: resending the fetched list (without bodies) could drop
    // attachments added meanwhile, and the service asks for them only when they change.
    // Shares, restrictions and limits are the service's own and are not ours to send.
    ANote.resources.clear();
    ANote.__isset.resources = false;
    ANote.sharedNotes.clear();
    ANote.__isset.sharedNotes = false;
    ANote.__isset.restrictions = false;
    ANote.__isset.limits = false;
    const std::string token = QStringToEdam(ServiceToken());
    edam::Note updated;
    return GuardedCall(*FRootEvernote, ServiceClient(), QStringLiteral("NoteStore.updateNote"), FGuid, QString(),
                       [&](edam::NoteStoreIf &noteStore) { noteStore.updateNote(updated, token, ANote); });
}

bool TTavroEvernoteItem::MoveTrash(bool AActive)
{
    // Fetches a copy without content or resources, with the service's current fields, and flips
    // only active.
    const auto note = GetNote(false, false, false, false);
    // False both on failure and when the note is already in the wanted state; e.g.
    // MoveTrash(false) on a note already in the trash makes no update call.
    if (!note || note->active == AActive)
        return false;
    note->__set_active(AActive);
    // Restoring also sets the deletion time to 0, which IsDeleted reads as not deleted.
    if (AActive)
        note->__set_deleted(0);
    return UpdateNote(*note);
}

bool TTavroEvernoteItem::UpdateNotebookTags(const QString &ANotebookGuid, const std::optional<QStringList> &ATagGuidList,
                                            const std::optional<QStringList> &AShownTagGuids)
{
    const auto note = GetNote(false, false, false, false);
    if (!note)
        return false;
    // A blank or empty notebook GUID leaves the note in its notebook.
    const QString notebookGuid = ANotebookGuid.trimmed();
    if (!notebookGuid.isEmpty())
        note->__set_notebookGuid(QStringToEdam(notebookGuid));
    // Without a list the note's tags stay untouched; an empty list drops every tag except the kept
    // unseen ones.
    if (ATagGuidList) {
        std::vector<std::string> tagGuids;
        // The note as fetched now may carry tags the caller never saw.
        if (AShownTagGuids)
            for (const std::string &guid : note->tagGuids)
                if (!AShownTagGuids->contains(EdamToQString(guid)))
                    tagGuids.push_back(guid);
        // Added in reverse order, skipping duplicates. Example: the note has A,B,C, the caller was
        // shown A,B and passes B,D; C is kept, then D and B follow, giving C,D,B.
        for (auto it = ATagGuidList->crbegin(); it != ATagGuidList->crend(); ++it) {
            std::string guid = QStringToEdam(*it);
            if (std::find(tagGuids.cbegin(), tagGuids.cend(), guid) == tagGuids.cend())
                tagGuids.push_back(std::move(guid));
        }
        note->__set_tagGuids(std::move(tagGuids));
    }
    return UpdateNote(*note);
}

bool TTavroEvernoteItem::UpdateNoteTimes(const edam::Note &AFetched, qint64 ACreated, qint64 AUpdated)
{
    // A copy, so the caller's fetched note is not changed by UpdateNote clearing its resources,
    // shares, restrictions and limits.
    edam::Note note = AFetched;
    note.__set_created(ACreated);
    note.__set_updated(AUpdated);
    return UpdateNote(note);
}

void TTavroEvernoteItem::RequestSummary(const QString &AFileName)
{
    // The client and token are passed along, so the downloader fetches a linked notebook's summary
    // through that notebook.
    FRootEvernote->SummaryDownload().AddDownload(ServiceClient(), ServiceToken(), FGuid, AFileName);
}

void TTavroEvernoteItem::RequestThumbnail(const QString &AUrl, const QString &AFileName)
{
    // Only the token goes along; ThumbnailUrl has already pointed the URL at the account's
    // NoteStore host.
    FRootEvernote->ThmbnailDownload().AddDownload(AUrl, ServiceToken(), AFileName);
}
