#pragma once

#include "EvernoteResourceItem.h"
#include "GuidValue.h"
#include "LinkedNotebookIntf.h"

#include "NoteStore.h"
#include "NoteStore_types.h"
#include "Types_types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TTavroEvernote;

using INote = std::shared_ptr<const evernote::edam::Note>;
using INoteMetadata = std::shared_ptr<const evernote::edam::NoteMetadata>;

// One note of one account as the windows see it: identity, title, dates, notebook
// name, tags, links, summary and thumbnail, and where the note's cache files lie.
// It moves its note to the trash and back and changes its notebook and tags.
//
// An item has no lock: one thread at a time uses it. Its service calls run under the
// account's service lock, on the linked notebook's client and token for a note of a
// linked notebook, else on the account's. The account must outlive the item.
class TTavroEvernoteItem {
public:
    TTavroEvernoteItem(TTavroEvernote *ARootEvernote, INoteMetadata ANoteMetadata,
                       std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook = nullptr);
    TTavroEvernoteItem(TTavroEvernote *ARootEvernote, INote ANote,
                       std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook = nullptr);
    virtual ~TTavroEvernoteItem();
    TTavroEvernoteItem(const TTavroEvernoteItem &) = delete;
    TTavroEvernoteItem &operator=(const TTavroEvernoteItem &) = delete;

    // ---- Identity -------------------------------------------------------------------
    QString Guid() const { return FGuid; }
    qint32 UpdateSequenceNum() const { return FUpdateSequenceNum; }
    QString Title() const { return FTitle; }
    QString SourceURL() const { return FSourceURL; }
    INoteMetadata NoteMetadata() const { return FNoteMetadata; }
    INote Note() const { return FNote; }
    TTavroEvernote *RootEvernote() const { return FRootEvernote; }
    QString NotebookGuid() const { return FNotebookGuid; }
    const std::shared_ptr<ITavroLinkedNotebook> &LinkedNotebook() const { return FLinkedNotebook; }
    bool IncludeCrypto() const { return FIncludeCrypto; }

    // ---- Texts worked out once per item --------------------------------------------------
    // Local date-times in whole seconds; a time the service did not send reads as the epoch.
    QDateTime Created() const;
    QDateTime Updated() const;
    QDateTime Deleted() const;
    bool IsDeleted() const;
    QString NotebookName();
    const TGuidValueList &TagList();
    // The tag names as comma text (names with blanks, commas or quotes quoted).
    QString TagString();
    bool InTag(const QString &AGuid);
    // GUID, created, updated, title, notebook name and tag text, TAB-separated.
    QString TabData();
    QString AppLink() const;
    QString WebLink() const;
    // The text summary: from the cache, or empty text and a queued download.
    QString ContentSummary();
    // The cached thumbnail file, or empty text and a queued download.
    QString ThumbnailPath(int ASize);
    // Empty when the shard or GUID is not in its expected form.
    QString ThumbnailUrl(int ASize) const;

    // ---- Cache paths (only names; empty for a note GUID not in its expected form) ----------
    QString ContentCacheDir() const;
    QString ResourceCacheDir() const;
    QString EvernoteResourceCacheDir() const;
    QString ContentFilePath() const;
    QString UpdateSequenceNumFilePath() const;
    QString ContentSummaryFilePath() const;
    QString ThumbnailFilePath(int ASize) const;
    QString NoteItemJsonCachePath() const;
    QString NoteItemJsCachePath() const;
    QString ContentScrollPosPath() const;

    // ---- Service operations ------------------------------------------------------------
    // The note as the service has it now, or none on failure. The item's own Note stays.
    std::shared_ptr<evernote::edam::Note> GetNote(bool withContent, bool withResourcesData,
                                                  bool withResourcesRecognition, bool withResourcesAlternateData);
    // False moves the note to the trash, true restores it; true when the service took it.
    bool MoveTrash(bool AActive);
    // A blank notebook GUID keeps the notebook; no list keeps the tags, an empty list
    // removes them all. With AShownTagGuids the list replaces only those tags: the
    // note's other tags (ones the caller could not show) stay.
    bool UpdateNotebookTags(const QString &ANotebookGuid, const std::optional<QStringList> &ATagGuidList,
                            const std::optional<QStringList> &AShownTagGuids = std::nullopt);
    // Sends the fetched note back with only its created and updated times (milliseconds
    // since the epoch) changed; resources and shares are left as the service has them.
    bool UpdateNoteTimes(const evernote::edam::Note &AFetched, qint64 ACreated, qint64 AUpdated);

    // ---- Content cache, resources and the HTML page -----------------------------------------
    const TResourceItemList &ResourceItemList() const { return FResourceItemList; }
    TTavroEvernoteResourceItem *GetResourceItemByHash(const QString &AHash) const;
    QString GetFilenameByHash(const QString &AHash) const;
    // True when every listed resource's body is in the resource cache (or the service
    // does not know it any more); false when a service call failed.
    bool GetResource(bool AForceUpdate);
    // The cached content is valid for the number the search reported.
    bool SameUpdateSequenceNum(qint32 AMetadataUpdateSequenceNum) const;
    bool GetNoteContent(qint32 AMetadataUpdateSequenceNum, QString &varContent, bool &varIsCache);
    // The path of the note's rendered "content.html", or empty text on failure; -1 forces
    // a fetch. Runs on a worker thread with an item no other thread uses.
    QString GetNoteHtmlFile(qint32 AMetadataUpdateSequenceNum);

    // Fetches a note with getNoteWithResultSpec on the linked notebook's client and token
    // when ALinkedNotebook is given, else on the account's. A failure is logged with
    // AErrorHeaderPrefix + "NoteStore.getNoteWithResultSpec(" + GUID + "):" and passed to the
    // account's rate-limit check; the result is then none.
    static std::shared_ptr<evernote::edam::Note>
    FetchNote(TTavroEvernote &ARootEvernote, ITavroLinkedNotebook *ALinkedNotebook, const QString &AGuid,
              const evernote::edam::NoteResultSpec &ASpec, const QString &AErrorHeaderPrefix);

    // The forms a name from the service must have before it goes into a path or URL.
    static bool IsGuidText(const QString &AText);
    static bool IsShardText(const QString &AText);

private:
    QString SourceGuid() const;
    QString SourceNotebookGuid() const;
    struct TSourceTimes {
        qint64 Created = 0;
        qint64 Updated = 0;
        qint64 Deleted = 0;
    };
    TSourceTimes SourceTimes() const;
    const std::vector<std::string> *SourceTagGuids() const;
    QString UserFolderName() const;
    QString NoteFolder(const QString &ABaseDir) const;
    QString InContentCache(const QString &AFileName) const;
    QString ThumbnailShard() const;
    std::shared_ptr<TNoteStoreClient> ServiceClient() const;
    QString ServiceToken() const;
    bool UpdateNote(evernote::edam::Note &ANote);
    void RequestSummary(const QString &AFileName);
    void RequestThumbnail(const QString &AUrl, const QString &AFileName);

    bool HasResourceHash(const QString &AHash) const;
    TTavroEvernoteResourceItem *AddResourceItem(const QString &AHash, const QString &AMime);
    void ContentFailed(const QString &AMessage);
    // A negative number leaves "updateSequenceNum.txt" alone.
    bool WriteContentFiles(const QString &AContent, qint32 AUpdateSequenceNum);
    void StoreFetchedContent(const evernote::edam::Note &ANote);
    void MatchResourcesByMime();
    void MatchResourcesByEvernoteCache();
    qint32 ReadEvernoteCacheMetaUsn(const QString &AHash) const;
    void MatchResourcesByPreviousJson();
    void TrimSurplusResources();
    void RemoveUnmatchedResources();
    bool LoadNoteItemJson();
    bool SaveNoteItemJson();
    int CountMissingResources();
    // Stores the resource's body under its MD5 name (AHash); false when it has none.
    bool StoreResourceData(const evernote::edam::Resource &AResource, bool AOverwrite, QString &AHash);
    bool DownloadResourcesByHash(bool AForceUpdate);
    bool DownloadAllResources();
    void StoreFetchedResources(const evernote::edam::Note &ANote);

    QString FGuid;
    qint32 FUpdateSequenceNum = 0;
    QString FTitle;
    QString FSourceURL;
    TTavroEvernote *const FRootEvernote; // not owned: the account outlives its items
    INoteMetadata FNoteMetadata;
    INote FNote;
    std::shared_ptr<ITavroLinkedNotebook> FLinkedNotebook;
    QString FContentSummary;
    QString FTagString;
    QString FNotebookName;
    bool FIncludeCrypto = false;
    QString FNotebookGuid;
    TResourceItemList FResourceItemList;
    TGuidValueList FTagList;
};
