/*
 * Implements the account object that signs in with a token, keeps the NoteStore client, the sync
 * state and the signed-in user, and runs the service calls for lists, notes and searches.
 * Authentication comes first. It publishes the client and sync state, takes the user from a JSON
 * cache or the UserStore, sets FEnable and opens the search page cache. Until then, the list and
 * search methods return nothing and Guarded calls fail. FServiceLock serialises service calls, the
 * sync state, the note cache and the page cache; FStateLock guards identity and expiry;
 * FClientLock guards the client pointer; FOwnerLock guards linked-notebook owners. Failures are
 * logged and checked for a rate-limit notice, then become false, null or nullopt.
 */
#include "Evernote.h"

#include "EdamErrors.h"
#include "EdamText.h"
#include "EvernoteItem.h"
#include "FindNoteThread.h"
#include "JsonRecords.h"
#include "LinkedNotebook.h"
#include "SummaryDownload.h"
#include "ThumbnailDownload.h"
#include "foundation/CommonLib.h"
#include "foundation/LogThread.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <stdexcept>

namespace edam = evernote::edam;

namespace {

// Local shorthands for the UTF-8 conversions used throughout this file.
QString FromService(const std::string &AText)
{
    return EdamToQString(AText);
}

std::string ToService(const QString &AText)
{
    return QStringToEdam(AText);
}

// Accepts only "s" followed by digits, for example "s12". The shard becomes part of a cache file
// name, so a value such as "../x" is refused.
bool IsShardName(const QString &AText)
{
    static const QRegularExpression shard(QStringLiteral("^s[0-9]+$"));
    return shard.match(AText).hasMatch();
}

// Only ASCII digits; an empty string fails because + needs at least one.
bool IsUserIdText(const QString &AText)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(AText).hasMatch();
}

} // namespace

// Makes no service call. It fixes the folders and the base URL that sign-in needs later, and
// creates the thumbnail and summary downloaders with this object and the clock.
TTavroEvernote::TTavroEvernote(const QString &AToken, const QString &AStoreUrl, const QString &ADataDir,
                               std::shared_ptr<platform::IClock> AClock)
    : FToken(AToken)
    , FStoreUrl(AStoreUrl)
    , FClock(std::move(AClock))
    , FLinkedNotebookFactory(TTavroLinkedNotebook::Factory())
{
    // Defaults to an Evernote/resource-cache folder under the application-data folder; the setter
    // expands environment variables in it.
    SetOfficialEvernoteResourceCacheDir(
        JoinPathParts({SpecialFolderPath(CSIDL_APPDATA), QStringLiteral("Evernote"), QStringLiteral("resource-cache")}));

    // An empty ADataDir selects a per-user application-data subfolder instead.
    FDataDir = ADataDir.isEmpty() ? AppDataSubDir(QStringLiteral("Dralmoxen/Evernote"), true) : ADataDir;
    if (!FDataDir.endsWith(u'/'))
        FDataDir += u'/';

    // The port stays: real NoteStore URLs have none, a local service needs it.
    const QUrl url(AStoreUrl);
    // Only scheme, host and port are kept and the NoteStore path is dropped, so Authentication can
    // append the UserStore path "edam/user" to it.
    FBaseUrl = url.scheme() + QStringLiteral("://") + url.host();
    if (url.port() >= 0)
        FBaseUrl += u':' + QString::number(url.port());
    FBaseUrl += u'/';

    FThmbnailDownload = std::make_unique<TQoThmbnailDownload>(*this, FClock);
    FSummaryDownload = std::make_unique<TQoSummaryDownload>(*this, FClock);
}

TTavroEvernote::~TTavroEvernote()
{
    // Released explicitly at the start of destruction, before any other member goes, because both
    // were given this object when they were built.
    FThmbnailDownload.reset();
    FSummaryDownload.reset();
}

// ---- Paths ------------------------------------------------------------------------

QString TTavroEvernote::ContentCacheDir() const
{
    // The cache folders all sit under FDataDir; none of these path methods creates a folder.
    return JoinPathParts({FDataDir, QStringLiteral("content-cache")});
}

QString TTavroEvernote::ResourceCacheDir() const
{
    return JoinPathParts({FDataDir, QStringLiteral("resource-cache")});
}

QString TTavroEvernote::UserCacheDir() const
{
    return JoinPathParts({FDataDir, QStringLiteral("user-cache")});
}

QString TTavroEvernote::UserCacheFile(const QString &AShard, const QString &AUserIdStr) const
{
    // Both parts come from the token and form a file name, so a bad one gives an empty path, which
    // the callers treat as having no cache. Shard "s1" with id "123" gives user-cache/s1-123.json.
    if (!IsShardName(AShard) || !IsUserIdText(AUserIdStr))
        return {};
    return JoinPathParts({UserCacheDir(), AShard + u'-' + AUserIdStr + QStringLiteral(".json")});
}

QString TTavroEvernote::FindNotesMetadataCacheFile() const
{
    // Shard() and UserId() give empty and -1 while the account is disabled, so before sign-in the
    // path is empty; when signed in as s1 user 123 it is user-cache/s1-123.sqlite.
    const QString shard = Shard();
    const qint32 userId = UserId();
    if (!IsShardName(shard) || userId < 0)
        return {};
    return JoinPathParts({UserCacheDir(), shard + u'-' + QString::number(userId) + QStringLiteral(".sqlite")});
}

QString TTavroEvernote::FindNotesMetadataCacheBaseFile() const
{
    // Passed with the per-user file when Authentication opens the page cache.
    return JoinPathParts({BesideProgramDir(), QStringLiteral("null.sqlite")});
}

QString TTavroEvernote::HtmlTemplateFile() const
{
    const QString own = JoinPathParts({FDataDir, QStringLiteral("base.html")});
    // A copy in the data folder takes precedence over the one beside the program.
    return QFileInfo::exists(own) ? own : JoinPathParts({BesideProgramDir(), QStringLiteral("base.html")});
}

QString TTavroEvernote::MimeTemplateFile() const
{
    const QString own = JoinPathParts({FDataDir, QStringLiteral("mime.ini")});
    return QFileInfo::exists(own) ? own : JoinPathParts({BesideProgramDir(), QStringLiteral("mime.ini")});
}

QString TTavroEvernote::UserDirName() const
{
    // Gives "User-1" when the account is not enabled, because UserId() then returns -1.
    return QStringLiteral("User") + QString::number(UserId());
}

QString TTavroEvernote::NotebookExclusionFile() const
{
    return JoinPathParts({FDataDir, QStringLiteral("notebook.exclusion.txt")});
}

void TTavroEvernote::SetOfficialEvernoteResourceCacheDir(const QString &AValue)
{
    FOfficialEvernoteResourceCacheDir = ExpandEnvText(AValue);
}

// ---- Identity ---------------------------------------------------------------------

bool TTavroEvernote::Enable() const
{
    QMutexLocker lock(&FStateLock);
    return FEnable;
}

// Like Shard and Username, this fills its field from FUserStoreUser on the first read after
// sign-in and keeps it. A value of 0 or less counts as unset. While disabled, it returns -1
// without touching the stored value.
qint32 TTavroEvernote::UserId() const
{
    QMutexLocker lock(&FStateLock);
    if (!FEnable)
        return -1;
    if (FUserId <= 0)
        FUserId = FUserStoreUser.id;
    return FUserId;
}

QString TTavroEvernote::Shard() const
{
    QMutexLocker lock(&FStateLock);
    if (!FEnable)
        return {};
    if (FShard.isEmpty())
        FShard = FromService(FUserStoreUser.shardId);
    return FShard;
}

QString TTavroEvernote::Username() const
{
    QMutexLocker lock(&FStateLock);
    if (!FEnable)
        return {};
    if (FUsername.isEmpty())
        FUsername = FromService(FUserStoreUser.username);
    return FUsername;
}

// Expired until Authentication stores a valid expiry time, so an account that never signed in, or
// whose token gave no readable time, counts as expired.
bool TTavroEvernote::Expired() const
{
    QMutexLocker lock(&FStateLock);
    return !FLocalExpireTime.isValid() || FClock->Now() > FLocalExpireTime;
}

std::shared_ptr<ITavroTokenAnalysis> TTavroEvernote::TokenAnalysis() const
{
    // Builds a new analysis object on each call from the token in query form.
    return std::make_shared<TTavroTokenAnalysis>(QStringLiteral("oauth_token=") + FToken);
}

edam::SyncState TTavroEvernote::NoteStoreSyncState() const
{
    // Returns a copy taken under FServiceLock, so it may wait for a running service call.
    QMutexLocker lock(&FServiceLock);
    return FNoteStoreSyncState;
}

std::shared_ptr<TNoteStoreClient> TTavroEvernote::NoteStore() const
{
    // Authentication holds FServiceLock and FClientLock while replacing the pointer, so reading
    // under either lock sees a whole pointer; this one does not wait for service calls.
    QMutexLocker lock(&FClientLock);
    return FNoteStore;
}

// ---- Sign-in ----------------------------------------------------------------------

bool TTavroEvernote::Authentication(bool AShowErrorDialog)
{
    // The expiry is stored before any check, so Expired() reflects this token even when sign-in
    // stops at the next step.
    const auto analysis = TokenAnalysis();
    const QDateTime expiry = analysis->ExpirationTime(false);
    {
        QMutexLocker lock(&FStateLock);
        FLocalExpireTime = expiry;
    }
    // An expired token ends sign-in with only a debug log line and no service call; FEnable keeps
    // its earlier value.
    if (expiry < FClock->Now()) {
        AddLogDebug(QStringLiteral("Token expiration"));
        return false;
    }

    const QString header = QStringLiteral("NoteStore.getSyncState(") + FStoreUrl + QStringLiteral("):");
    const QString shard = analysis->Shard();
    const QString userIdStr = analysis->UserId();
    const std::string token = ToService(FToken);
    QString error;
    AddLogDebug(QStringLiteral("call NoteStore.getSyncState"));
    // Any exception from the client, the user cache or the page cache below is turned into a
    // message by the catch.
    try {
        edam::SyncState state;
        // A new client is made for each sign-in and published only after getSyncState succeeds, so
        // a failed attempt leaves the previous client in place.
        auto noteStore = std::make_shared<TNoteStoreClient>(FStoreUrl, FServiceOptions);
        {
            QMutexLocker lock(&FServiceLock);
            // Made under FServiceLock, serialised with every other NoteStore call of this account.
            noteStore->Client().getSyncState(state, token);
            {
                QMutexLocker client(&FClientLock);
                FNoteStore = noteStore;
            }
            FNoteStoreSyncState = state;
            FHasSyncState = true;
        }

        edam::User user;
        // The cached user is used only when its stored userLastUpdated equals the service's. A
        // cache written at 40 while the service now reports 41 forces a fresh getUser.
        if (!UserCacheLoad(user, shard, userIdStr, state.userLastUpdated)) {
            // The UserStore lives at edam/user under the NoteStore's scheme, host and port.
            auto userStore = std::make_shared<TUserStoreClient>(FBaseUrl + QStringLiteral("edam/user"), FServiceOptions);
            {
                QMutexLocker lock(&FServiceLock);
                userStore->Client().getUser(user, token);
                FUserStore = userStore;
            }
            UserCacheSave(user, shard, userIdStr, state.userLastUpdated);
        }
        {
            // FEnable is set only after the user is known, so while enabled the identity getters
            // never read an empty user.
            QMutexLocker lock(&FStateLock);
            FUserStoreUser = user;
            FEnable = true;
        }

        // A shard that cannot be a file name gets no page store: searches still work.
        const QString cacheFile = FindNotesMetadataCacheFile();
        QMutexLocker lock(&FServiceLock);
        // The previous cache is closed before the new one is opened.
        FSqliteCache.reset();
        FSqliteCache = cacheFile.isEmpty() ? std::make_unique<TNullSearchCache>()
                                           : OpenTavroSearchCache(cacheFile, FindNotesMetadataCacheBaseFile());
        return true;
    } catch (const std::exception &) {
        // EdamErrorFrom reads the current exception, so the message reflects its actual type, not
        // just std::exception.
        error = EdamErrorFrom(std::current_exception()).Message();
    }

    {
        QMutexLocker lock(&FStateLock);
        // Any failure after the token check leaves the account disabled, even if it was enabled
        // before.
        FEnable = false;
    }
    AddLog(error, header);
    // Reports a rate-limit wait to the listener if the message carries one.
    CallExceptTrigger(error);
    // A sign-in ended by a stop is no failure to report.
    if (AShowErrorDialog && !ServiceCallsStopped())
        ShowAuthenticationError(QStringLiteral("Authentication Failed: ") + userIdStr + u'/' + shard
                                + QStringLiteral("; Error: ") + error);
    return false;
}

void TTavroEvernote::ShowAuthenticationError(const QString &AMessage) const
{
    // Sign-in may run on a worker; the box belongs to the main thread.
    auto *app = QCoreApplication::instance();
    // Without a QApplication, for example when only a QCoreApplication exists, there is no GUI and
    // nothing is shown.
    if (!qobject_cast<QApplication *>(app))
        return;
    // The service's error text is shown as it is, never read as mark-up.
    const auto show = [AMessage] {
        QMessageBox box(QMessageBox::Critical, QString(), AMessage, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    // On the main thread the box opens directly and blocks; from a worker it is queued to the main
    // thread's event loop, and this function returns at once.
    QMetaObject::invokeMethod(app, show,
                              QThread::currentThread() == app->thread() ? Qt::DirectConnection
                                                                        : Qt::QueuedConnection);
}

bool TTavroEvernote::SyncState(bool &varUpdate)
{
    QString error;
    try {
        QMutexLocker lock(&FServiceLock);
        // Needs a prior successful getSyncState. Without one it returns false with varUpdate
        // untouched, and logs nothing.
        if (!FHasSyncState || !FNoteStore)
            return false;
        const qint32 oldCount = FNoteStoreSyncState.updateCount;
        edam::SyncState state;
        FNoteStore->Client().getSyncState(state, ToService(FToken));
        FNoteStoreSyncState = state;
        // varUpdate tells whether the account changed: 120 then 125 gives true and the page cache
        // is cleared against 125, while 125 then 125 gives false. The service call runs with
        // FServiceLock held.
        varUpdate = oldCount < state.updateCount;
        if (varUpdate && FSqliteCache)
            FSqliteCache->Clear(state.updateCount, false);
        return true;
    } catch (const std::exception &) {
        error = EdamErrorFrom(std::current_exception()).Message();
    }
    AddLog(error, QStringLiteral("NoteStore.getSyncState(") + FStoreUrl + QStringLiteral("):"));
    CallExceptTrigger(error);
    return false;
}

// ---- User cache -------------------------------------------------------------------

bool TTavroEvernote::UserCacheLoad(edam::User &AUserStoreUser, const QString &AShard, const QString &AUserIdStr,
                                   qint64 userLastUpdated) const
{
    // An empty path, from an invalid shard or id, or an unreadable file counts as a miss.
    const QString file = UserCacheFile(AShard, AUserIdStr);
    QString text;
    if (file.isEmpty() || !LoadTextFromFile(file, text))
        return false;
    TSimpleUserStoreUser record;
    // A record that does not parse, or was saved under another userLastUpdated, is a miss too, so
    // the caller asks the service.
    if (!RecordFromJsonText(text, record) || record.userLastUpdated != userLastUpdated)
        return false;
    // Only id, username, name, timezone and shardId are cached, so the rebuilt User has just those
    // fields marked as set.
    edam::User user;
    user.__set_id(record.id);
    user.__set_username(ToService(record.username));
    user.__set_name(ToService(record.name));
    user.__set_timezone(ToService(record.timezone));
    user.__set_shardId(ToService(record.shardId));
    AUserStoreUser = user;
    return true;
}

void TTavroEvernote::UserCacheSave(const edam::User &AUserStoreUser, const QString &AShard,
                                   const QString &AUserIdStr, qint64 userLastUpdated) const
{
    // An invalid shard or id gives no path, and nothing is written.
    const QString file = UserCacheFile(AShard, AUserIdStr);
    if (file.isEmpty())
        return;
    TSimpleUserStoreUser record;
    record.id = AUserStoreUser.id;
    record.username = FromService(AUserStoreUser.username);
    record.name = FromService(AUserStoreUser.name);
    record.timezone = FromService(AUserStoreUser.timezone);
    record.shardId = FromService(AUserStoreUser.shardId);
    record.userLastUpdated = userLastUpdated;
    // The cache is only an optimisation: a failed write means the next sign-in asks again.
    MakePrivateFolder(UserCacheDir());
    SaveTextToFile(file, RecordToJsonText(record));
}

// ---- Guarded service calls ----------------------------------------------------------

bool TTavroEvernote::Guarded(const QString &AHeader, const std::function<void(edam::NoteStoreIf &)> &ACall,
                             QString *AErrorMsg)
{
    // Runs one NoteStore call under FServiceLock against the signed-in client. The log receives
    // EdamErrorFrom's full message, while AErrorMsg receives EdamErrorUserText's form. The result
    // is true only when ACall returns normally.
    QString error;
    QString shown;
    try {
        QMutexLocker lock(&FServiceLock);
        // A missing client is thrown so it goes through the same logging and return path as a
        // service failure.
        if (!FNoteStore)
            throw std::runtime_error("no NoteStore client: the account is not signed in");
        ACall(FNoteStore->Client());
        return true;
    } catch (const std::exception &) {
        const TEdamError failure = EdamErrorFrom(std::current_exception());
        error = failure.Message();
        shown = EdamErrorUserText(failure);
    }
    AddLog(error, AHeader);
    CallExceptTrigger(error);
    // AErrorMsg is optional and left unchanged on success.
    if (AErrorMsg)
        *AErrorMsg = shown;
    return false;
}

// ---- Lists ------------------------------------------------------------------------

QStringList TTavroEvernote::ReadNotebookExclusion()
{
    // Reads the GUIDs of notebooks to hide, one per line. A missing file is created empty so it
    // exists for editing, and it yields no exclusions; an open failure is only logged.
    const QString file = NotebookExclusionFile();
    const QFileInfo info(file);
    if (!info.exists()) {
        QFile empty(file);
        if (!empty.open(QIODevice::WriteOnly))
            AddLog(file + QStringLiteral(": ") + empty.errorString(), QStringLiteral("error notebook.exclusion.txt:"));
        return {};
    }
    // Shorter than a byte-order-mark probe: cannot hold a GUID.
    if (info.isFile() && info.size() < 4)
        return {};
    QString text;
    if (!LoadTextFromFile(file, text)) {
        AddLog(file + QStringLiteral(": cannot be read"), QStringLiteral("error notebook.exclusion.txt:"));
        return {};
    }
    // Accepts Windows, old Mac and Unix line ends, even mixed in one file.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // A final line end would leave an empty last entry, which is dropped: "a\nb\n" gives ["a",
    // "b"]. Lines are not trimmed.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TTavroEvernote::UpdateNotebookList()
{
    // The list is emptied or created first, so after any failure NotebookList() returns an empty
    // list and fetches nothing again until this method runs.
    if (FNotebookList)
        FNotebookList->clear();
    else
        FNotebookList.emplace();
    if (!Enable())
        return false;

    // Read before the service call, on every refresh, so edits to the file take effect at the next
    // update.
    const QStringList exclusion = ReadNotebookExclusion();
    const std::string token = ToService(FToken);
    std::vector<edam::Notebook> notebooks;
    AddLogDebug(QStringLiteral("call NoteStore.listNotebooks"));
    if (!Guarded(QStringLiteral("error NoteStore.listNotebooks:"),
                 [&](edam::NoteStoreIf &noteStore) { noteStore.listNotebooks(notebooks, token); }))
        return false;
    AddLogDebug(QStringLiteral("done NoteStore.listNotebooks"));

    for (const edam::Notebook &notebook : notebooks) {
        const QString guid = FromService(notebook.guid);
        // Compared without regard to case, so a GUID written in capitals still hides the notebook.
        if (exclusion.contains(guid, Qt::CaseInsensitive))
            continue;
        auto item = std::make_unique<TGuidValue>(this, QStringLiteral("Notebook"), guid, FromService(notebook.name),
                                                 std::make_shared<edam::Notebook>(notebook));
        // A notebook without a stack gets an empty stack, not the default value of an unset field.
        item->SetStack(notebook.__isset.stack ? FromService(notebook.stack) : QString());
        FNotebookList->push_back(std::move(item));
    }
    SortGuidValuList(*FNotebookList);
    return true;
}

std::optional<edam::User> TTavroEvernote::LinkedNotebookOwner(qint32 AOwnerId) const
{
    QMutexLocker lock(&FOwnerLock);
    // Linear search; the first owner with a set id equal to AOwnerId wins, and records without an
    // id never match.
    for (const edam::User &owner : FLinkedNotebookOwners)
        if (owner.__isset.id && owner.id == AOwnerId)
            return owner;
    return std::nullopt;
}

void TTavroEvernote::RememberLinkedNotebookOwner(const edam::User &AOwner)
{
    // Lookup is by id, so an owner without one is not kept. Duplicates are not checked; lookup
    // returns the first one stored.
    if (!AOwner.__isset.id)
        return;
    QMutexLocker lock(&FOwnerLock);
    FLinkedNotebookOwners.push_back(AOwner);
}

bool TTavroEvernote::UpdateLinkedNotebookList()
{
    {
        QMutexLocker lock(&FOwnerLock);
        // Cleared first, so the owner records reflect only this listing.
        FLinkedNotebookOwners.clear();
    }
    if (FLinkedNotebookList)
        FLinkedNotebookList->clear();
    else
        FLinkedNotebookList.emplace();
    if (!Enable())
        return false;

    const std::string token = ToService(FToken);
    std::vector<edam::LinkedNotebook> linkedNotebooks;
    AddLogDebug(QStringLiteral("call NoteStore.listLinkedNotebooks"));
    if (!Guarded(QStringLiteral("error NoteStore.listLinkedNotebooks:"),
                 [&](edam::NoteStoreIf &noteStore) { noteStore.listLinkedNotebooks(linkedNotebooks, token); }))
        return false;
    AddLogDebug(QStringLiteral("done NoteStore.listLinkedNotebooks"));

    for (const edam::LinkedNotebook &record : linkedNotebooks) {
        const QString stack = FromService(record.stack);
        const QString shareName = FromService(record.shareName);
        // Stack "Work" with share "Plans" shows as "Work/Plans"; an empty stack shows just
        // "Plans".
        const QString display = stack.isEmpty() ? shareName : stack + u'/' + shareName;
        // Signs in to the shared notebook; one that cannot is left out.
        std::shared_ptr<ITavroLinkedNotebook> linked =
            FLinkedNotebookFactory ? FLinkedNotebookFactory(*this, record) : nullptr;
        if (!linked || !linked->Enable())
            continue;
        FLinkedNotebookList->push_back(std::make_unique<TGuidValue>(
            this, QStringLiteral("LinkedNotebook"), FromService(record.guid), display, std::move(linked)));
    }
    SortGuidValuList(*FLinkedNotebookList);
    return true;
}

bool TTavroEvernote::UpdateTagList()
{
    if (FTagList)
        FTagList->clear();
    else
        FTagList.emplace();
    if (!Enable())
        return false;

    const std::string token = ToService(FToken);
    std::vector<edam::Tag> tags;
    AddLogDebug(QStringLiteral("call NoteStore.listTags"));
    if (!Guarded(QStringLiteral("error NoteStore.listTags:"),
                 [&](edam::NoteStoreIf &noteStore) { noteStore.listTags(tags, token); }))
        return false;
    AddLogDebug(QStringLiteral("done NoteStore.listTags"));

    // Tags have no exclusion file; every tag the service returns is listed, then sorted.
    for (const edam::Tag &tag : tags)
        FTagList->push_back(std::make_unique<TGuidValue>(this, QStringLiteral("Tag"), FromService(tag.guid),
                                                         FromService(tag.name), std::make_shared<edam::Tag>(tag)));
    SortGuidValuList(*FTagList);
    return true;
}

const TGuidValueList &TTavroEvernote::NotebookList()
{
    // Fetches only on the first call. Later calls return the stored list, even one left empty by a
    // failed fetch, until UpdateNotebookList runs again; the other two list getters work the same
    // way.
    if (!FNotebookList)
        UpdateNotebookList();
    return *FNotebookList;
}

const TGuidValueList &TTavroEvernote::LinkedNotebookList()
{
    if (!FLinkedNotebookList)
        UpdateLinkedNotebookList();
    return *FLinkedNotebookList;
}

const TGuidValueList &TTavroEvernote::TagList()
{
    if (!FTagList)
        UpdateTagList();
    return *FTagList;
}

QString TTavroEvernote::GuidToValue(const TGuidValueList &AGuidValueList, const QString &AGuid)
{
    // Exact, case-sensitive GUID match; the first match wins, and no match or an empty list gives
    // an empty string.
    for (const auto &item : AGuidValueList)
        if (item->Guid() == AGuid)
            return item->Value();
    return {};
}

QString TTavroEvernote::NotebookNameFromGuid(const QString &AGuid)
{
    // May make a service call on first use, through NotebookList().
    return GuidToValue(NotebookList(), AGuid);
}

QString TTavroEvernote::LinkedNotebookNameFromGuid(const QString &AGuid)
{
    return GuidToValue(LinkedNotebookList(), AGuid);
}

// ---- Notes ------------------------------------------------------------------------

std::shared_ptr<const edam::Note> TTavroEvernote::GetNote(const QString &AGuid, bool withContent,
                                                          bool withResourcesData, bool withResourcesRecognition,
                                                          bool withResourcesAlternateData)
{
    const std::string token = ToService(FToken);
    const std::string guid = ToService(AGuid);
    // Allocated before the call so the lambda can fill it in place and the same shared pointer can
    // be returned as const.
    auto note = std::make_shared<edam::Note>();
    AddLogDebug(QStringLiteral("call NoteStore.GetNote(") + AGuid + u')');
    // Any failure, including no signed-in client, gives nullptr after logging.
    if (!Guarded(QStringLiteral("NoteStore.GetNote(") + AGuid + QStringLiteral("):"),
                 [&](edam::NoteStoreIf &noteStore) {
                     noteStore.getNote(*note, token, guid, withContent, withResourcesData, withResourcesRecognition,
                                       withResourcesAlternateData);
                 }))
        return nullptr;
    AddLogDebug(QStringLiteral("done NoteStore.GetNote(") + AGuid + u')');
    return note;
}

std::unique_ptr<TTavroEvernoteItem> TTavroEvernote::CreateNoteItemFromMetadata(
    std::shared_ptr<const edam::NoteMetadata> ANoteMetadata, std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
{
    // Null metadata gives a null item instead of an item without data.
    if (!ANoteMetadata)
        return nullptr;
    return std::make_unique<TTavroEvernoteItem>(this, std::move(ANoteMetadata), std::move(ALinkedNotebook));
}

std::unique_ptr<TTavroEvernoteItem> TTavroEvernote::CreateNoteItemFromGuid(const QString &AGuid,
                                                                           std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
{
    // The in-memory note cache is checked first. A miss fetches content and shared notes but no
    // resource data, recognition or alternate data, and the fetched note is cached.
    std::shared_ptr<const edam::Note> note = FindNoteCache(AGuid);
    if (!note) {
        edam::NoteResultSpec spec;
        spec.__set_includeContent(true);
        spec.__set_includeResourcesData(false);
        spec.__set_includeResourcesRecognition(false);
        spec.__set_includeResourcesAlternateData(false);
        spec.__set_includeSharedNotes(true);
        note = TTavroEvernoteItem::FetchNote(*this, ALinkedNotebook.get(), AGuid, spec, QStringLiteral("error "));
        if (!note)
            return nullptr;
        AddNoteCache(note);
    }
    return std::make_unique<TTavroEvernoteItem>(this, std::move(note), std::move(ALinkedNotebook));
}

void TTavroEvernote::AddNoteCache(std::shared_ptr<const edam::Note> ANote)
{
    if (!ANote)
        return;
    // Keeps one entry per GUID: a newer copy removes the older one and goes to the end, where
    // FindNoteCache starts looking.
    QMutexLocker lock(&FServiceLock);
    for (auto it = FNoteCacheList.rbegin(); it != FNoteCacheList.rend(); ++it) {
        if ((*it)->guid == ANote->guid) {
            // std::next(it).base() is the forward iterator of the same element; erase invalidates
            // the loop iterator, hence the break.
            FNoteCacheList.erase(std::next(it).base());
            break;
        }
    }
    FNoteCacheList.push_back(std::move(ANote));
}

std::shared_ptr<const edam::Note> TTavroEvernote::FindNoteCache(const QString &AGuid) const
{
    // Converted before locking so the lock covers only the search, which runs from the newest
    // entry back.
    const std::string guid = ToService(AGuid);
    QMutexLocker lock(&FServiceLock);
    for (auto it = FNoteCacheList.rbegin(); it != FNoteCacheList.rend(); ++it)
        if ((*it)->guid == guid)
            return *it;
    return nullptr;
}

std::optional<edam::Notebook> TTavroEvernote::DefaultNotebook()
{
    const std::string token = ToService(FToken);
    edam::Notebook notebook;
    // Any failure gives nullopt after logging; a nullopt therefore does not say whether the
    // account has a default notebook.
    if (!Guarded(QStringLiteral("error NoteStore.getDefaultNotebook:"),
                 [&](edam::NoteStoreIf &noteStore) { noteStore.getDefaultNotebook(notebook, token); }))
        return std::nullopt;
    return notebook;
}

std::optional<edam::Note> TTavroEvernote::CreateNote(const edam::Note &ANote, QString &AErrorMsg)
{
    const std::string token = ToService(FToken);
    edam::Note created;
    AddLogDebug(QStringLiteral("call NoteStore.createNote"));
    // On failure AErrorMsg receives the user-facing text; on success it keeps whatever the caller
    // passed in.
    if (!Guarded(QStringLiteral("error NoteStore.createNote:"),
                 [&](edam::NoteStoreIf &noteStore) { noteStore.createNote(created, token, ANote); }, &AErrorMsg))
        return std::nullopt;
    AddLogDebug(QStringLiteral("done NoteStore.createNote"));
    return created;
}

// ---- Logging and failures -------------------------------------------------------------

void TTavroEvernote::AddLog(const QString &S, const QString &AHeader) const
{
    ITavroLogging *logger = FTavroLogging;
    // Errors need FLogLevel 1 or more, while debug lines below need 2 or more; level 0 or no
    // logger silences both.
    if (FLogLevel <= 0 || !logger)
        return;
    // When enabled, each line starts with shard and user id, for example "s1-123 "; Enable, Shard
    // and UserId each take FStateLock in turn.
    const QString prefix = Enable() ? Shard() + u'-' + QString::number(UserId()) + u' ' : QString();
    logger->AddLog(prefix + AHeader + S, true, true);
}

void TTavroEvernote::AddLogDebug(const QString &S) const
{
    ITavroLogging *logger = FTavroLogging;
    if (FLogLevel <= 1 || !logger)
        return;
    const QString prefix = Enable() ? Shard() + u'-' + QString::number(UserId()) + u' ' : QString();
    logger->AddLog(prefix + S, true, true);
}

void TTavroEvernote::CallExceptTrigger(const QString &AErrorMsg)
{
    // A plain substring test skips the regular expression for the usual messages without a rate
    // limit.
    if (!AErrorMsg.contains(QLatin1String("RateLimitDuration")))
        return;
    // A message containing "ErrorCode: 19, RateLimitDuration: 300" yields 300 seconds. Text with
    // RateLimitDuration but another code or layout does not match and is ignored.
    static const QRegularExpression rateLimit(QStringLiteral("ErrorCode: 19, RateLimitDuration: ([0-9]+)"));
    const QRegularExpressionMatch m = rateLimit.match(AErrorMsg);
    if (!m.hasMatch())
        return;
    bool ok = false;
    // A value beyond qint32, such as 99999999999, fails toInt, and -1 is passed instead.
    const qint32 seconds = m.captured(1).toInt(&ok);
    if (FOnRateLimitException)
        FOnRateLimitException(this, AErrorMsg, ok ? seconds : -1);
}

void TTavroEvernote::SetTavroLogging(ITavroLogging *AValue)
{
    // The token is registered through AddSecret only when the logger is the concrete
    // TTavroLogging; any other ITavroLogging is stored without it.
    if (auto *logging = dynamic_cast<TTavroLogging *>(AValue))
        logging->AddSecret(FToken);
    FTavroLogging = AValue;
}

// ---- Search -------------------------------------------------------------------------

std::optional<edam::NotesMetadataList> TTavroEvernote::FindNote(const edam::NoteFilter &ANoteFilter,
                                                                const edam::NotesMetadataResultSpec &ANotesResultSpec,
                                                                qint32 AMaxCount, qint32 AOffset,
                                                                const std::shared_ptr<ITavroLinkedNotebook> &ALinkedNotebook)
{
    // A linked notebook changes in its owner's account, so this account's update count
    // cannot tell when its pages go stale: those always come from the service.
    const bool useCache = !ALinkedNotebook;
    qint32 updateCount = 0;
    QString cacheError;
    {
        QMutexLocker lock(&FServiceLock);
        // The page is stored under the count it was looked up with: a count that grows
        // meanwhile drops it rather than keeping an older page under the newer count.
        updateCount = FNoteStoreSyncState.updateCount;
        if (useCache && FSqliteCache) {
            try {
                // A hit answers the search without any service call.
                if (auto page = FSqliteCache->Find(updateCount, ANoteFilter, ANotesResultSpec, AMaxCount, AOffset, {}))
                    return page;
            } catch (const std::exception &e) {
                // The message is kept and logged only after FServiceLock is released.
                cacheError = QString::fromStdString(e.what());
            }
        }
    }
    // A cache that cannot answer is a miss: the service still answers the search.
    if (!cacheError.isEmpty())
        AddLog(cacheError, QStringLiteral("error SqliteCache.Find:"));

    // For example "NoteStore.findNotesMetadata(offset=0, limit=50)"; the same text heads the debug
    // lines and the error log.
    const QString operation =
        QStringLiteral("NoteStore.findNotesMetadata(offset=%1, limit=%2)").arg(AOffset).arg(AMaxCount);
    edam::NotesMetadataList page;
    QString error;
    bool failed = false;
    AddLogDebug(QStringLiteral("call ") + operation);
    try {
        QMutexLocker lock(&FServiceLock);
        // A linked notebook supplies its own client and token; otherwise this account's client and
        // token are used.
        const std::shared_ptr<TNoteStoreClient> client = ALinkedNotebook ? ALinkedNotebook->NoteStore() : FNoteStore;
        const std::string token = ToService(ALinkedNotebook ? ALinkedNotebook->Token() : FToken);
        if (!client)
            throw std::runtime_error("no NoteStore client: not signed in");
        client->Client().findNotesMetadata(page, token, ANoteFilter, AOffset, AMaxCount, ANotesResultSpec);
        if (useCache && FSqliteCache)
            FSqliteCache->Add(updateCount, ANoteFilter, ANotesResultSpec, AMaxCount, AOffset, {}, page);
    } catch (const std::exception &) {
        error = EdamErrorFrom(std::current_exception()).Message();
        failed = true;
    }
    // A failed service call, or a throwing page cache while storing, gives nullopt after logging
    // and the rate-limit check.
    if (failed) {
        AddLog(error, QStringLiteral("error ") + operation + u':');
        CallExceptTrigger(error);
        return std::nullopt;
    }
    AddLogDebug(QStringLiteral("done ") + operation);
    return page;
}

std::optional<edam::NotesMetadataList> TTavroEvernote::FindNote(const QString &AWords, const QString &ANotebookGuid,
                                                                const QStringList &ATagGuidList, qint32 AMaxCount,
                                                                qint32 AOffset,
                                                                const std::shared_ptr<ITavroLinkedNotebook> &ALinkedNotebook)
{
    // A disabled account, or words that are empty or all whitespace, give nullopt without any
    // call.
    if (!Enable() || AWords.trimmed().isEmpty())
        return std::nullopt;
    // Uses the account-wide sort settings and excludes the trash.
    return FindNote(MakeFindNoteFilter(FFindSortOrder, FFindSortAsc, AWords, ANotebookGuid, ATagGuidList, false),
                    MakeFindNotesResultSpec(false), AMaxCount, AOffset, ALinkedNotebook);
}

TTavroEvernoteFindNoteThread *TTavroEvernote::FindNoteThread(quint32 AGlobalIndex, const QString &AWords,
                                                             const QString &ANotebookGuid,
                                                             const QStringList &ATagGuidList, qint32 AMaxCount,
                                                             qint32 AOffset,
                                                             std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook,
                                                             bool AOverrideSort, quint8 ASortOrder, bool AAscending,
                                                             bool ATrash)
{
    // With AOverrideSort the given order and direction are used; otherwise the account-wide atomic
    // settings are read once.
    const qint32 order = AOverrideSort ? ASortOrder : FFindSortOrder.load();
    const bool ascending = AOverrideSort ? AAscending : FFindSortAsc.load();
    // Filter and spec are wrapped in shared pointers to const, so the thread receives them and
    // cannot change them.
    return FindNoteThread(AGlobalIndex,
                          std::make_shared<const edam::NoteFilter>(
                              MakeFindNoteFilter(order, ascending, AWords, ANotebookGuid, ATagGuidList, ATrash)),
                          std::make_shared<const edam::NotesMetadataResultSpec>(MakeFindNotesResultSpec(ATrash)),
                          AMaxCount, AOffset, std::move(ALinkedNotebook));
}

TTavroEvernoteFindNoteThread *
TTavroEvernote::FindNoteThread(quint32 AGlobalIndex, std::shared_ptr<const edam::NoteFilter> ANoteFilter,
                               std::shared_ptr<const edam::NotesMetadataResultSpec> ANotesResultSpec,
                               qint32 AMaxCount, qint32 AOffset, std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
{
    // The thread owner is created on the first request and then shared by every later thread of
    // this account.
    if (!FFindNoteThreads)
        FFindNoteThreads = std::make_unique<TFindNoteThreadOwner>();
    return new TTavroEvernoteFindNoteThread(this, FFindNoteThreads.get(), AGlobalIndex, std::move(ANoteFilter),
                                            std::move(ANotesResultSpec), AMaxCount, AOffset,
                                            std::move(ALinkedNotebook));
}

std::optional<edam::NoteCollectionCounts> TTavroEvernote::FindNoteCount()
{
    const std::string token = ToService(FToken);
    edam::NoteCollectionCounts counts;
    AddLogDebug(QStringLiteral("call NoteStore.findNoteCounts"));
    if (!Guarded(QStringLiteral("error NoteStore.findNoteCounts:"), [&](edam::NoteStoreIf &noteStore) {
            // A default-constructed NoteFilter places no restriction, so the counts cover the
            // whole account.
            noteStore.findNoteCounts(counts, token, edam::NoteFilter(), true);
        }))
        return std::nullopt;
    AddLogDebug(QStringLiteral("done NoteStore.findNoteCounts"));
    return counts;
}

void TTavroEvernote::FindNoteMetadataCacheCleanSqlite(bool AForceClear, bool AVacuum)
{
    QMutexLocker lock(&FServiceLock);
    // Forcing passes -1; otherwise the current update count is passed, the same count FindNote
    // stores pages under.
    if (FSqliteCache)
        FSqliteCache->Clear(AForceClear ? -1 : FNoteStoreSyncState.updateCount, AVacuum);
}
