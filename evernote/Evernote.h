#pragma once

#include "EdamTime.h"
#include "GuidValue.h"
#include "HashHex.h"
#include "LinkedNotebookIntf.h"
#include "NoteLink.h"
#include "SearchCache.h"
#include "TokenAnalysis.h"

#include "EvernoteClient.h"
#include "NoteStore.h"
#include "UserStore.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ITavroLogging;
class TQoThmbnailDownload;
class TQoSummaryDownload;
class TTavroEvernoteItem;
class TFindNoteThreadOwner;
class TTavroEvernoteFindNoteThread;

// One signed-in Evernote account: its service clients, sync state and user record,
// its notebook, linked-notebook and tag lists, its search cache and its in-memory
// cache of full notes.
//
// Service calls may come from any thread. Every call on the account's clients, every
// use of the note cache and of the search cache runs under the account's service
// lock; the lock is released before log lines are written and before
// OnRateLimitException is raised. The lists are built on one thread (the tree build)
// before workers read them.
class TTavroEvernote {
public:
    using TOnRateLimitException = std::function<void(TTavroEvernote *Sender, const QString &Msg, qint32 ASec)>;

    // An empty ADataDir means the user's "Dralmoxen/Evernote" folder (created).
    TTavroEvernote(const QString &AToken, const QString &AStoreUrl, const QString &ADataDir,
                   std::shared_ptr<platform::IClock> AClock = platform::DefaultClock());
    virtual ~TTavroEvernote();
    TTavroEvernote(const TTavroEvernote &) = delete;
    TTavroEvernote &operator=(const TTavroEvernote &) = delete;

    // ---- Sign-in ------------------------------------------------------------------
    // Reads the token's expiry (an expired token makes no call and changes nothing),
    // then getSyncState, the user record (from the user cache when its
    // userLastUpdated is unchanged, else getUser) and opens the search cache.
    bool Authentication(bool AShowErrorDialog);
    // Refreshes the sync state; varUpdate tells whether the update count grew (then
    // the search cache drops older pages). False without a sign-in or on failure.
    bool SyncState(bool &varUpdate);
    bool Expired() const;
    std::shared_ptr<ITavroTokenAnalysis> TokenAnalysis() const;

    // The user cache. Shard and user id become a file name only in their expected
    // form ("s" + digits, digits); otherwise there is no cache file. A missing,
    // unreadable or corrupt file, or another userLastUpdated, is a miss.
    bool UserCacheLoad(evernote::edam::User &AUserStoreUser, const QString &AShard, const QString &AUserIdStr,
                       qint64 userLastUpdated) const;
    void UserCacheSave(const evernote::edam::User &AUserStoreUser, const QString &AShard,
                       const QString &AUserIdStr, qint64 userLastUpdated) const;

    // ---- Lists and look-ups -------------------------------------------------------
    bool UpdateNotebookList();
    bool UpdateLinkedNotebookList();
    bool UpdateTagList();
    // Each list is built on first read and afterwards only by its update.
    const TGuidValueList &NotebookList();
    const TGuidValueList &LinkedNotebookList();
    const TGuidValueList &TagList();
    // The lists as they stand, without a service call: none before their first read.
    const TGuidValueList *FetchedLinkedNotebookList() const { return FLinkedNotebookList ? &*FLinkedNotebookList : nullptr; }
    const TGuidValueList *FetchedTagList() const { return FTagList ? &*FTagList : nullptr; }

    static QString GuidToValue(const TGuidValueList &AGuidValueList, const QString &AGuid);
    QString NotebookNameFromGuid(const QString &AGuid);
    QString LinkedNotebookNameFromGuid(const QString &AGuid);

    // Makes the object of each linked notebook (signed in at once); a linked notebook
    // whose object is missing or not enabled is left out of the list.
    void SetLinkedNotebookFactory(TLinkedNotebookFactory AFactory) { FLinkedNotebookFactory = std::move(AFactory); }
    // The owners of linked notebooks met while the list is built: several notebooks of
    // one owner ask the service for that owner once. Forgotten when the list is built anew.
    std::optional<evernote::edam::User> LinkedNotebookOwner(qint32 AOwnerId) const;
    void RememberLinkedNotebookOwner(const evernote::edam::User &AOwner);

    // ---- Notes ----------------------------------------------------------------------
    // A note item of the search result; no service call. ALinkedNotebook for its notes.
    std::unique_ptr<TTavroEvernoteItem> CreateNoteItemFromMetadata(
        std::shared_ptr<const evernote::edam::NoteMetadata> ANoteMetadata,
        std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook = nullptr);
    // A note item of the full note: from the note cache, else fetched (with its content)
    // and cached. None on failure.
    std::unique_ptr<TTavroEvernoteItem> CreateNoteItemFromGuid(const QString &AGuid,
                                                               std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook = nullptr);
    std::shared_ptr<const evernote::edam::Note> GetNote(const QString &AGuid, bool withContent,
                                                        bool withResourcesData, bool withResourcesRecognition,
                                                        bool withResourcesAlternateData);
    // One entry per GUID, newest last; unbounded for the account's lifetime.
    void AddNoteCache(std::shared_ptr<const evernote::edam::Note> ANote);
    std::shared_ptr<const evernote::edam::Note> FindNoteCache(const QString &AGuid) const;
    // The account's default notebook, or none on failure.
    std::optional<evernote::edam::Notebook> DefaultNotebook();
    // createNote; the returned note, or none with the failure's message for the user in
    // AErrorMsg.
    std::optional<evernote::edam::Note> CreateNote(const evernote::edam::Note &ANote, QString &AErrorMsg);

    // ---- Search -----------------------------------------------------------------------
    // One page of results: from the search cache when it holds the page for the current
    // update count, else from findNotesMetadata (and then stored). Pages of a linked
    // notebook always come from the service. None on failure.
    std::optional<evernote::edam::NotesMetadataList>
    FindNote(const evernote::edam::NoteFilter &ANoteFilter, const evernote::edam::NotesMetadataResultSpec &ANotesResultSpec,
             qint32 AMaxCount, qint32 AOffset, const std::shared_ptr<ITavroLinkedNotebook> &ALinkedNotebook = nullptr);
    // The same by words in the account's sort order; none when not signed in or the words
    // are blank.
    std::optional<evernote::edam::NotesMetadataList>
    FindNote(const QString &AWords, const QString &ANotebookGuid, const QStringList &ATagGuidList, qint32 AMaxCount,
             qint32 AOffset, const std::shared_ptr<ITavroLinkedNotebook> &ALinkedNotebook = nullptr);
    // A page thread, not started; the account owns it until it has reported. Call on the
    // thread that is to run the completion handler (the main thread).
    TTavroEvernoteFindNoteThread *FindNoteThread(quint32 AGlobalIndex, const QString &AWords,
                                                 const QString &ANotebookGuid, const QStringList &ATagGuidList,
                                                 qint32 AMaxCount, qint32 AOffset,
                                                 std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook,
                                                 bool AOverrideSort, quint8 ASortOrder, bool AAscending, bool ATrash);
    TTavroEvernoteFindNoteThread *
    FindNoteThread(quint32 AGlobalIndex, std::shared_ptr<const evernote::edam::NoteFilter> ANoteFilter,
                   std::shared_ptr<const evernote::edam::NotesMetadataResultSpec> ANotesResultSpec, qint32 AMaxCount,
                   qint32 AOffset, std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook);
    // Counts of all the account's notes, trash included; none on failure.
    std::optional<evernote::edam::NoteCollectionCounts> FindNoteCount();
    // Deletes every stored page (AForceClear) or those of older update counts.
    void FindNoteMetadataCacheCleanSqlite(bool AForceClear, bool AVacuum);

    // ---- Logging and failures -------------------------------------------------------
    void AddLog(const QString &S, const QString &AHeader) const;
    void AddLogDebug(const QString &S) const;
    // Raises OnRateLimitException when the message reports the service's rate limit.
    void CallExceptTrigger(const QString &AErrorMsg);

    // ---- Properties -----------------------------------------------------------------
    evernote::edam::SyncState NoteStoreSyncState() const;
    std::shared_ptr<TNoteStoreClient> NoteStore() const;
    QString Token() const { return FToken; }
    QString StoreUrl() const { return FStoreUrl; }
    QString BaseUrl() const { return FBaseUrl; }
    QString DataDir() const { return FDataDir; }
    bool Enable() const;
    QStringList &OptionList() { return FOptionList; }
    // Use only under ServiceLock().
    ITavroSearchCache *SqliteCache() const { return FSqliteCache.get(); }
    QMutex &ServiceLock() const { return FServiceLock; }
    // The transport settings of every client of this account, linked notebooks' too.
    const platform::TThriftHttpOptions &ServiceOptions() const { return FServiceOptions; }
    // Ends the account's service calls in progress at once and refuses later ones: for an
    // account that is let go, so that no worker waits on the service meanwhile.
    void StopServiceCalls() { FServiceOptions.StopFlag->store(true); }
    bool ServiceCallsStopped() const { return FServiceOptions.StopFlag->load(); }
    // The background downloaders of thumbnails and summaries, running from construction
    // until the account is freed.
    TQoThmbnailDownload &ThmbnailDownload() const { return *FThmbnailDownload; }
    TQoSummaryDownload &SummaryDownload() const { return *FSummaryDownload; }

    // -1 / empty until signed in.
    qint32 UserId() const;
    QString Shard() const;
    QString Username() const;

    quint8 FindSortOrder() const { return FFindSortOrder; }
    void SetFindSortOrder(quint8 AValue) { FFindSortOrder = AValue; }
    bool FindSortAsc() const { return FFindSortAsc; }
    void SetFindSortAsc(bool AValue) { FFindSortAsc = AValue; }
    bool UseEvernoteCache() const { return FUseEvernoteCache; }
    void SetUseEvernoteCache(bool AValue) { FUseEvernoteCache = AValue; }
    QString OfficialEvernoteResourceCacheDir() const { return FOfficialEvernoteResourceCacheDir; }
    // Expands %NAME% variables and trims blanks.
    void SetOfficialEvernoteResourceCacheDir(const QString &AValue);
    ITavroLogging *TavroLogging() const { return FTavroLogging; }
    // Not owned. A TTavroLogging is told the token, so that it never reaches the file.
    void SetTavroLogging(ITavroLogging *AValue);
    qint32 Loglevel() const { return FLogLevel; }
    void SetLoglevel(qint32 AValue) { FLogLevel = AValue; }
    TOnRateLimitException OnRateLimitException() const { return FOnRateLimitException; }
    void SetOnRateLimitException(TOnRateLimitException AValue) { FOnRateLimitException = std::move(AValue); }

    // ---- Paths ------------------------------------------------------------------------
    QString ContentCacheDir() const;
    QString ResourceCacheDir() const;
    QString UserCacheDir() const;
    // Empty when shard or user id are not in their expected form.
    QString UserCacheFile(const QString &AShard, const QString &AUserIdStr) const;
    QString FindNotesMetadataCacheFile() const;
    QString FindNotesMetadataCacheBaseFile() const;
    QString HtmlTemplateFile() const;
    QString MimeTemplateFile() const;
    QString UserDirName() const;
    QString NotebookExclusionFile() const;

private:
    // Runs ACall on the NoteStore client under the service lock. A failure (any
    // std::exception, or no client) is logged with AHeader after the lock is released and passed
    // to the rate-limit check; AErrorMsg receives its message as a user reads it
    // (EdamErrorUserText).
    bool Guarded(const QString &AHeader, const std::function<void(evernote::edam::NoteStoreIf &)> &ACall,
                 QString *AErrorMsg = nullptr);
    QStringList ReadNotebookExclusion();
    void ShowAuthenticationError(const QString &AMessage) const;

    const QString FToken;
    const QString FStoreUrl;
    QString FBaseUrl;
    QString FDataDir;
    const std::shared_ptr<platform::IClock> FClock;

    // Identity and sign-in state, guarded by FStateLock.
    mutable QMutex FStateLock;
    bool FEnable = false;
    mutable qint32 FUserId = -1;
    mutable QString FShard;
    mutable QString FUsername;
    evernote::edam::User FUserStoreUser;
    QDateTime FLocalExpireTime;

    // Clients, sync state, caches: guarded by FServiceLock.
    mutable QMutex FServiceLock;
    // Guards the client pointers too, but is never held across a call, so the main thread can
    // read them while a call of the account runs; they change under both locks.
    mutable QMutex FClientLock;
    evernote::edam::SyncState FNoteStoreSyncState;
    bool FHasSyncState = false;
    std::shared_ptr<TNoteStoreClient> FNoteStore;
    std::shared_ptr<TUserStoreClient> FUserStore;
    std::unique_ptr<ITavroSearchCache> FSqliteCache;
    std::vector<std::shared_ptr<const evernote::edam::Note>> FNoteCacheList;

    std::optional<TGuidValueList> FNotebookList;
    std::optional<TGuidValueList> FLinkedNotebookList;
    std::optional<TGuidValueList> FTagList;
    TLinkedNotebookFactory FLinkedNotebookFactory;
    mutable QMutex FOwnerLock;
    std::vector<evernote::edam::User> FLinkedNotebookOwners;
    // One stop flag shared by all clients of the account.
    platform::TThriftHttpOptions FServiceOptions{.StopFlag = std::make_shared<std::atomic_bool>(false)};

    std::atomic<quint8> FFindSortOrder{2};
    std::atomic<bool> FFindSortAsc{false};
    std::atomic<bool> FUseEvernoteCache{true};
    QString FOfficialEvernoteResourceCacheDir;
    std::atomic<ITavroLogging *> FTavroLogging{nullptr};
    std::atomic<qint32> FLogLevel{0};
    QStringList FOptionList;
    TOnRateLimitException FOnRateLimitException;

    // Their workers log through the account and call its clients: they are stopped first
    // when the account goes.
    std::unique_ptr<TQoThmbnailDownload> FThmbnailDownload;
    std::unique_ptr<TQoSummaryDownload> FSummaryDownload;

    // Keep last: freed first, it waits for the page threads while the rest still lives.
    std::unique_ptr<TFindNoteThreadOwner> FFindNoteThreads;
};
