#include "FakeEvernote.h"

#include "FakeEnml.h"
#include "FakeSearch.h"

#include <Limits_constants.h>
#include <NoteStore.h>
#include <UserStore.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace evernote::edam;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

namespace {

constexpr int kMaxMessageSize = 209715200;
constexpr int32_t kMaxNotesPerPage = 250;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QString Lower(const std::string &AText)
{
    return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())).toLower();
}

[[noreturn]] void ThrowUser(EDAMErrorCode::type ACode, const std::string &AParameter)
{
    EDAMUserException e;
    e.errorCode = ACode;
    e.__set_parameter(AParameter);
    throw e;
}

[[noreturn]] void ThrowNotFound(const std::string &AIdentifier, const std::string &AKey)
{
    EDAMNotFoundException e;
    e.__set_identifier(AIdentifier);
    if (!AKey.empty())
        e.__set_key(AKey);
    throw e;
}

std::string GuidFromCounter(uint64_t ACounter)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-5a7e-4f00-8000-%012llx", 0xfa4e0000u + static_cast<unsigned>(ACounter >> 48),
                  static_cast<unsigned long long>(ACounter & 0xffffffffffffULL));
    return buf;
}

// A solid 24-bit BMP, the colour taken from the note's guid.
std::string MakeBmp(int ASize, const std::string &ASeed)
{
    const uint32_t rowBytes = (static_cast<uint32_t>(ASize) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(ASize);
    std::string bmp(54 + pixelBytes, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(ASize));
    put32(22, static_cast<uint32_t>(ASize));
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, pixelBytes);
    const size_t seed = std::hash<std::string>{}(ASeed);
    for (int y = 0; y < ASize; ++y)
        for (int x = 0; x < ASize; ++x) {
            const size_t at = 54 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 3;
            bmp[at] = static_cast<char>(seed & 0xff);
            bmp[at + 1] = static_cast<char>((seed >> 8) & 0xff);
            bmp[at + 2] = static_cast<char>((seed >> 16) & 0xff);
        }
    return bmp;
}

std::string PeekOperation(const std::string &ABody)
{
    try {
        auto buf = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(ABody.data())),
                                                   static_cast<uint32_t>(ABody.size()));
        TBinaryProtocol proto(buf);
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t seq = 0;
        proto.readMessageBegin(name, type, seq);
        return name;
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

struct TFakeEvernote::TImpl {
    struct TUserData {
        User Info;
        std::vector<Notebook> Notebooks;
        std::vector<Tag> Tags;
        std::vector<LinkedNotebook> Linked;
        int32_t UpdateCount = 0;
        std::string DefaultNotebook;
    };
    struct TTokenData {
        int32_t UserId = 0;
        bool Expired = false;
        std::string Notebook; // set for shared-notebook tokens: the only notebook they reach
    };
    struct TShare {
        int64_t Id = 0;
        int32_t Owner = 0;
        int32_t Recipient = 0;
        std::string NotebookGuid;
        std::string Token; // handed out by authenticateToSharedNotebook
    };
    struct TStoredNote {
        int32_t Owner = 0;
        Note Data;
        QString Text; // lower-case title and content text, for search
    };

    mutable std::mutex Mutex;
    std::map<int32_t, TUserData> Users;
    std::map<std::string, TTokenData> Tokens;
    std::map<std::string, TShare> Shares; // by global id
    std::map<std::string, TStoredNote> Notes;
    std::vector<std::pair<int32_t, std::string>> SignInUsers; // offered on the sign-in page
    uint64_t Counter = 0;
    TFakeFault Fault;
    std::atomic<int> Calls{0};
    std::atomic<int> Held{0}; // calls a Slow fault holds now

    httplib::Server Server;
    std::thread Thread;
    int Port = 0;
    std::mutex StopMutex;
    std::condition_variable StopCv;
    bool Stopping = false;
    bool SlowReleased = false; // set by ReleaseSlowCalls until the next fault is set
    int64_t SearchTime = 0;    // what relative dates in search words count from; 0: now

    std::shared_ptr<TConfiguration> Config = std::make_shared<TConfiguration>(kMaxMessageSize, kMaxMessageSize);

    std::string NewGuid() { return GuidFromCounter(++Counter); }

    TUserData &UserOf(int32_t AId)
    {
        auto it = Users.find(AId);
        if (it == Users.end())
            throw std::invalid_argument("unknown fake user");
        return it->second;
    }

    std::optional<TFakeFault> TakeFault(const std::string &AOperation)
    {
        std::lock_guard lock(Mutex);
        if (Fault.Kind == TFakeFaultKind::None || Fault.Times == 0)
            return std::nullopt;
        if (!Fault.Operation.empty() && Fault.Operation != AOperation)
            return std::nullopt;
        if (Fault.Times > 0)
            --Fault.Times;
        return Fault;
    }

    // Waits, or returns early when the server stops.
    void Sleep(int AMs)
    {
        std::unique_lock lock(StopMutex);
        StopCv.wait_for(lock, std::chrono::milliseconds(AMs), [this] { return Stopping || SlowReleased; });
    }

    // Resolves a token; throws as the service does. An empty shard skips the shard check.
    TTokenData Auth(const std::string &AToken, const std::string &AShard) const
    {
        auto it = Tokens.find(AToken);
        if (it == Tokens.end())
            ThrowUser(EDAMErrorCode::INVALID_AUTH, "authenticationToken");
        if (it->second.Expired)
            ThrowUser(EDAMErrorCode::AUTH_EXPIRED, "authenticationToken");
        if (!AShard.empty() && Users.at(it->second.UserId).Info.shardId != AShard)
            ThrowUser(EDAMErrorCode::INVALID_AUTH, "authenticationToken");
        return it->second;
    }

    void IndexNote(TStoredNote &ANote)
    {
        ANote.Text = Lower(ANote.Data.title + " " + EnmlPlainText(ANote.Data.content));
    }

    TStoredNote &AccessNote(const TTokenData &AAuth, const std::string &AGuid)
    {
        auto it = Notes.find(AGuid);
        if (it == Notes.end() || it->second.Owner != AAuth.UserId ||
            (!AAuth.Notebook.empty() && it->second.Data.notebookGuid != AAuth.Notebook))
            ThrowNotFound("Note.guid", AGuid);
        return it->second;
    }

    const Notebook *FindNotebook(const TUserData &AUser, const std::string &AGuid) const
    {
        for (const auto &nb : AUser.Notebooks)
            if (nb.guid == AGuid)
                return &nb;
        return nullptr;
    }

    // The search words as the user's service reads them. Call with Mutex held.
    TFakeSearch ParseWords(const TTokenData &AAuth, const std::string &AWords) const
    {
        const QTimeZone zone(QByteArray::fromStdString(Users.at(AAuth.UserId).Info.timezone));
        return ParseFakeSearch(AWords, zone, SearchTime != 0 ? SearchTime : NowMs());
    }

    bool Matches(const TTokenData &AAuth, const TStoredNote &ANote, const NoteFilter &AFilter,
                 const TFakeSearch &ASearch, bool AIgnoreActive) const
    {
        const Note &n = ANote.Data;
        if (ANote.Owner != AAuth.UserId)
            return false;
        if (!AAuth.Notebook.empty() && n.notebookGuid != AAuth.Notebook)
            return false;
        if (!AIgnoreActive && (AFilter.__isset.inactive && AFilter.inactive) == n.active)
            return false;
        if (AFilter.__isset.notebookGuid && !AFilter.notebookGuid.empty() && n.notebookGuid != AFilter.notebookGuid)
            return false;
        if (AFilter.__isset.tagGuids)
            for (const auto &t : AFilter.tagGuids)
                if (std::find(n.tagGuids.begin(), n.tagGuids.end(), t) == n.tagGuids.end())
                    return false;
        const TUserData &user = Users.at(ANote.Owner);
        TFakeSearchNote seen;
        seen.Title = Lower(n.title);
        seen.Text = ANote.Text;
        for (const Tag &t : user.Tags)
            if (std::find(n.tagGuids.begin(), n.tagGuids.end(), t.guid) != n.tagGuids.end())
                seen.Tags.push_back(Lower(t.name));
        if (const Notebook *nb = FindNotebook(user, n.notebookGuid)) {
            seen.Notebook = Lower(nb->name);
            seen.Stack = Lower(nb->stack);
        }
        seen.Created = n.created;
        seen.Updated = n.updated;
        return FakeSearchMatches(ASearch, seen);
    }

    std::vector<const TStoredNote *> Search(const TTokenData &AAuth, const NoteFilter &AFilter) const
    {
        const TFakeSearch query = ParseWords(AAuth, AFilter.words);
        std::vector<const TStoredNote *> found;
        for (const auto &[guid, note] : Notes)
            if (Matches(AAuth, note, AFilter, query, false))
                found.push_back(&note);
        const int order = AFilter.__isset.order ? AFilter.order : NoteSortOrder::UPDATED;
        const bool ascending = AFilter.__isset.ascending && AFilter.ascending;
        auto key = [order](const Note &n) -> std::pair<QString, int64_t> {
            switch (order) {
            case NoteSortOrder::CREATED: return {{}, n.created};
            case NoteSortOrder::TITLE: return {Lower(n.title), 0};
            case NoteSortOrder::UPDATE_SEQUENCE_NUMBER: return {{}, n.updateSequenceNum};
            default: return {{}, n.updated};
            }
        };
        std::stable_sort(found.begin(), found.end(), [&](const TStoredNote *a, const TStoredNote *b) {
            const auto ka = key(a->Data);
            const auto kb = key(b->Data);
            return ascending ? ka < kb : kb < ka;
        });
        return found;
    }

    void PrepareResources(Note &ANote)
    {
        for (auto &r : ANote.resources) {
            if (!r.__isset.guid || r.guid.empty())
                r.__set_guid(NewGuid());
            r.__set_noteGuid(ANote.guid);
            if (r.data.__isset.body) {
                r.data.__set_bodyHash(TFakeEvernote::Md5(r.data.body));
                r.data.__set_size(static_cast<int32_t>(r.data.body.size()));
                r.__isset.data = true;
            }
            r.__set_active(true);
        }
    }

    void Bump(TUserData &AUser, Note &ANote, bool AIsNew)
    {
        ANote.__set_updateSequenceNum(++AUser.UpdateCount);
        for (auto &r : ANote.resources)
            if (AIsNew || !r.__isset.updateSequenceNum)
                r.__set_updateSequenceNum(AUser.UpdateCount);
    }

    void FillContentFields(Note &ANote)
    {
        ANote.__set_contentLength(static_cast<int32_t>(ANote.content.size()));
        ANote.__set_contentHash(TFakeEvernote::Md5(ANote.content));
    }

    std::vector<std::string> ResolveTags(TUserData &AUser, const Note &ANote)
    {
        std::vector<std::string> guids;
        if (ANote.__isset.tagGuids)
            for (const auto &g : ANote.tagGuids) {
                if (std::none_of(AUser.Tags.begin(), AUser.Tags.end(), [&](const Tag &t) { return t.guid == g; }))
                    ThrowNotFound("Tag.guid", g);
                guids.push_back(g);
            }
        if (ANote.__isset.tagNames)
            for (const auto &name : ANote.tagNames) {
                auto it = std::find_if(AUser.Tags.begin(), AUser.Tags.end(),
                                       [&](const Tag &t) { return Lower(t.name) == Lower(name); });
                std::string g;
                if (it != AUser.Tags.end()) {
                    g = it->guid;
                } else {
                    Tag t;
                    t.__set_guid(NewGuid());
                    t.__set_name(name);
                    t.__set_updateSequenceNum(++AUser.UpdateCount);
                    AUser.Tags.push_back(t);
                    g = t.guid;
                }
                if (std::find(guids.begin(), guids.end(), g) == guids.end())
                    guids.push_back(g);
            }
        return guids;
    }

    void CheckNoteForWrite(const Note &ANote, bool ARequireContent)
    {
        if (!ANote.__isset.title)
            ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Note.title");
        if (!IsValidNoteTitle(ANote.title))
            ThrowUser(EDAMErrorCode::BAD_DATA_FORMAT, "Note.title");
        if (ARequireContent && !ANote.__isset.content)
            ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Note.content");
        if (ANote.__isset.content &&
            ANote.content.size() > size_t(evernote::limits::g_Limits_constants.EDAM_NOTE_CONTENT_LEN_MAX))
            ThrowUser(EDAMErrorCode::BAD_DATA_FORMAT, "Note.content");
        if (ANote.__isset.content) {
            const std::string problem = CheckEnml(ANote.content);
            if (!problem.empty())
                ThrowUser(EDAMErrorCode::ENML_VALIDATION, problem);
        }
        for (const auto &r : ANote.resources) {
            if (!r.__isset.mime || r.mime.empty())
                ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Resource.mime");
            // A hash sent with the body must be the body's.
            if (r.data.__isset.body && r.data.__isset.bodyHash && r.data.bodyHash != TFakeEvernote::Md5(r.data.body))
                ThrowUser(EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.bodyHash");
        }
    }

    static Note WithoutBodies(Note ANote)
    {
        ANote.content.clear();
        ANote.__isset.content = false;
        for (auto &r : ANote.resources) {
            r.data.body.clear();
            r.data.__isset.body = false;
        }
        return ANote;
    }

    std::string Serve(const std::string &ABody, const std::shared_ptr<apache::thrift::TProcessor> &AProcessor)
    {
        auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(ABody.data())),
                                                  static_cast<uint32_t>(ABody.size()), TMemoryBuffer::OBSERVE, Config);
        auto out = std::make_shared<TMemoryBuffer>(Config);
        auto inProto = std::make_shared<TBinaryProtocol>(in);
        auto outProto = std::make_shared<TBinaryProtocol>(out);
        AProcessor->process(inProto, outProto, nullptr);
        return out->getBufferAsString();
    }
};

namespace {

// Shared by both stores: the fault of this call and the service's state.
class THandlerBase {
public:
    THandlerBase(TFakeEvernote::TImpl &AImpl, std::string AShard, std::optional<TFakeFault> AFault)
        : FImpl(AImpl), FShard(std::move(AShard)), FFault(std::move(AFault))
    {
    }

protected:
    // Raises the EDAM fault of this call, if any; the caller holds the lock.
    void Begin(bool ADeclaresNotFound) const
    {
        if (!FFault)
            return;
        switch (FFault->Kind) {
        case TFakeFaultKind::RateLimit: {
            EDAMSystemException e;
            e.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
            e.__set_rateLimitDuration(FFault->Value);
            throw e;
        }
        case TFakeFaultKind::AuthExpired: ThrowUser(EDAMErrorCode::AUTH_EXPIRED, "authenticationToken");
        case TFakeFaultKind::InvalidAuth: ThrowUser(EDAMErrorCode::INVALID_AUTH, "authenticationToken");
        case TFakeFaultKind::NotFound:
            if (ADeclaresNotFound)
                ThrowNotFound("Note.guid", "");
            break;
        default: break;
        }
    }

    TFakeEvernote::TImpl &FImpl;
    std::string FShard;
    std::optional<TFakeFault> FFault;
};

class TUserStoreHandler final : public UserStoreIf, THandlerBase {
public:
    using THandlerBase::THandlerBase;

    void getUser(User &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(false);
        const auto auth = FImpl.Auth(AToken, {});
        AResult = FImpl.UserOf(auth.UserId).Info;
    }
};

class TNoteStoreHandler final : public NoteStoreIf, THandlerBase {
public:
    using THandlerBase::THandlerBase;

    void getSyncState(SyncState &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(false);
        const auto &user = FImpl.UserOf(FImpl.Auth(AToken, FShard).UserId);
        AResult.currentTime = NowMs();
        AResult.fullSyncBefore = 0;
        AResult.updateCount = user.UpdateCount;
        AResult.__set_userLastUpdated(user.Info.updated);
    }

    void listNotebooks(std::vector<Notebook> &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(false);
        const auto auth = FImpl.Auth(AToken, FShard);
        for (const auto &nb : FImpl.UserOf(auth.UserId).Notebooks)
            if (auth.Notebook.empty() || nb.guid == auth.Notebook)
                AResult.push_back(nb);
    }

    void listLinkedNotebooks(std::vector<LinkedNotebook> &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        for (auto ln : FImpl.UserOf(auth.UserId).Linked) {
            ln.__set_noteStoreUrl(BaseUrl() + "/shard/" + ln.shardId + "/notestore");
            ln.__set_webApiUrlPrefix(BaseUrl() + "/shard/" + ln.shardId + "/");
            AResult.push_back(ln);
        }
    }

    void listTags(std::vector<Tag> &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(false);
        AResult = FImpl.UserOf(FImpl.Auth(AToken, FShard).UserId).Tags;
    }

    void listTagsByNotebook(std::vector<Tag> &AResult, const std::string &AToken, const Guid &ANotebook) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        const auto &user = FImpl.UserOf(auth.UserId);
        if (!FImpl.FindNotebook(user, ANotebook) || (!auth.Notebook.empty() && auth.Notebook != ANotebook))
            ThrowNotFound("Notebook.guid", ANotebook);
        std::set<std::string> used;
        for (const auto &[guid, note] : FImpl.Notes)
            if (note.Owner == auth.UserId && note.Data.notebookGuid == ANotebook)
                used.insert(note.Data.tagGuids.begin(), note.Data.tagGuids.end());
        for (const auto &t : user.Tags)
            if (used.count(t.guid))
                AResult.push_back(t);
    }

    void getDefaultNotebook(Notebook &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(false);
        const auto &user = FImpl.UserOf(FImpl.Auth(AToken, FShard).UserId);
        const Notebook *nb = FImpl.FindNotebook(user, user.DefaultNotebook);
        if (!nb)
            ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Notebook");
        AResult = *nb;
    }

    void findNotesMetadata(NotesMetadataList &AResult, const std::string &AToken, const NoteFilter &AFilter,
                           const int32_t AOffset, const int32_t AMaxNotes,
                           const NotesMetadataResultSpec &ASpec) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        if (AOffset < 0)
            ThrowUser(EDAMErrorCode::BAD_DATA_FORMAT, "offset");
        if (AMaxNotes < 1)
            ThrowUser(EDAMErrorCode::BAD_DATA_FORMAT, "maxNotes");
        if (AFilter.__isset.notebookGuid && !AFilter.notebookGuid.empty() &&
            !FImpl.FindNotebook(FImpl.UserOf(auth.UserId), AFilter.notebookGuid))
            ThrowNotFound("Notebook.guid", AFilter.notebookGuid);
        const auto found = FImpl.Search(auth, AFilter);
        AResult.startIndex = AOffset;
        AResult.totalNotes = static_cast<int32_t>(found.size());
        AResult.__set_updateCount(FImpl.UserOf(auth.UserId).UpdateCount);
        const size_t end = std::min(found.size(), static_cast<size_t>(AOffset) +
                                                      static_cast<size_t>(std::min(AMaxNotes, kMaxNotesPerPage)));
        for (size_t i = static_cast<size_t>(AOffset); i < end; ++i)
            AResult.notes.push_back(Metadata(found[i]->Data, ASpec));
    }

    void findNoteCounts(NoteCollectionCounts &AResult, const std::string &AToken, const NoteFilter &AFilter,
                        const bool AWithTrash) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        const TFakeSearch query = FImpl.ParseWords(auth, AFilter.words);
        std::map<Guid, int32_t> notebooks;
        std::map<Guid, int32_t> tags;
        int32_t trash = 0;
        for (const auto &[guid, note] : FImpl.Notes) {
            if (!FImpl.Matches(auth, note, AFilter, query, true))
                continue;
            if (!note.Data.active) {
                ++trash;
                continue;
            }
            ++notebooks[note.Data.notebookGuid];
            for (const auto &t : note.Data.tagGuids)
                ++tags[t];
        }
        AResult.__set_notebookCounts(notebooks);
        AResult.__set_tagCounts(tags);
        if (AWithTrash)
            AResult.__set_trashCount(trash);
    }

    void getNoteWithResultSpec(Note &AResult, const std::string &AToken, const Guid &AGuid,
                               const NoteResultSpec &ASpec) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        AResult = Shape(FImpl.AccessNote(auth, AGuid).Data, ASpec.__isset.includeContent && ASpec.includeContent,
                        ASpec.__isset.includeResourcesData && ASpec.includeResourcesData,
                        ASpec.__isset.includeSharedNotes && ASpec.includeSharedNotes,
                        ASpec.__isset.includeResourcesRecognition && ASpec.includeResourcesRecognition);
    }

    void getNote(Note &AResult, const std::string &AToken, const Guid &AGuid, const bool AWithContent,
                 const bool AWithResourcesData, const bool AWithResourcesRecognition, const bool) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        AResult = Shape(FImpl.AccessNote(auth, AGuid).Data, AWithContent, AWithResourcesData, false,
                        AWithResourcesRecognition);
    }

    void getNoteSearchText(std::string &AResult, const std::string &AToken, const Guid &AGuid, const bool,
                           const bool) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        AResult = EnmlPlainText(FImpl.AccessNote(auth, AGuid).Data.content);
    }

    void getResourceByHash(Resource &AResult, const std::string &AToken, const Guid &ANoteGuid,
                           const std::string &AHash, const bool AWithData, const bool, const bool) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        const Note &note = FImpl.AccessNote(auth, ANoteGuid).Data;
        for (const auto &r : note.resources)
            if (r.data.bodyHash == AHash) {
                AResult = r;
                if (!AWithData) {
                    AResult.data.body.clear();
                    AResult.data.__isset.body = false;
                }
                return;
            }
        ThrowNotFound("Resource.hash", {});
    }

    void createNote(Note &AResult, const std::string &AToken, const Note &ANote) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        auto &user = FImpl.UserOf(auth.UserId);
        FImpl.CheckNoteForWrite(ANote, true);
        Note n = ANote;
        std::string notebook = ANote.__isset.notebookGuid ? ANote.notebookGuid : std::string();
        if (notebook.empty())
            notebook = auth.Notebook.empty() ? user.DefaultNotebook : auth.Notebook;
        if (!FImpl.FindNotebook(user, notebook) || (!auth.Notebook.empty() && notebook != auth.Notebook))
            ThrowNotFound("Note.notebookGuid", notebook);
        for (const auto &r : n.resources)
            if (!r.data.__isset.body)
                ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Resource.data");
        n.__set_tagGuids(FImpl.ResolveTags(user, ANote));
        n.tagNames.clear();
        n.__isset.tagNames = false;
        n.__set_guid(FImpl.NewGuid());
        n.__set_notebookGuid(notebook);
        const int64_t now = NowMs();
        if (!n.__isset.created)
            n.__set_created(now);
        if (!n.__isset.updated)
            n.__set_updated(now);
        n.__set_active(true);
        n.__isset.deleted = false;
        FImpl.PrepareResources(n);
        FImpl.FillContentFields(n);
        FImpl.Bump(user, n, true);
        auto &stored = FImpl.Notes[n.guid];
        stored.Owner = auth.UserId;
        stored.Data = n;
        FImpl.IndexNote(stored);
        AResult = TFakeEvernote::TImpl::WithoutBodies(n);
    }

    void updateNote(Note &AResult, const std::string &AToken, const Note &ANote) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        auto &user = FImpl.UserOf(auth.UserId);
        if (!ANote.__isset.guid)
            ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Note.guid");
        auto &stored = FImpl.AccessNote(auth, ANote.guid);
        FImpl.CheckNoteForWrite(ANote, false);
        Note n = stored.Data;
        n.title = ANote.title;
        if (ANote.__isset.content)
            n.content = ANote.content;
        if (ANote.__isset.notebookGuid && ANote.notebookGuid != n.notebookGuid) {
            if (!FImpl.FindNotebook(user, ANote.notebookGuid) || !auth.Notebook.empty())
                ThrowNotFound("Note.notebookGuid", ANote.notebookGuid);
            n.notebookGuid = ANote.notebookGuid;
        }
        if (ANote.__isset.tagGuids || ANote.__isset.tagNames)
            n.__set_tagGuids(FImpl.ResolveTags(user, ANote));
        if (ANote.__isset.attributes)
            n.__set_attributes(ANote.attributes);
        // Like the real service: resources sent with an update replace the note's list and
        // must carry their bodies; a client that does not change them leaves them unset.
        if (ANote.__isset.resources) {
            for (const auto &r : ANote.resources)
                if (!r.data.__isset.body)
                    ThrowUser(EDAMErrorCode::DATA_REQUIRED, "Resource.data");
            n.__set_resources(ANote.resources);
        }
        if (ANote.__isset.created)
            n.__set_created(ANote.created);
        n.__set_updated(ANote.__isset.updated ? ANote.updated : NowMs());
        if (ANote.__isset.active) {
            n.__set_active(ANote.active);
            if (ANote.active)
                n.__isset.deleted = false;
            else
                n.__set_deleted(ANote.__isset.deleted ? ANote.deleted : NowMs());
        }
        FImpl.PrepareResources(n);
        FImpl.FillContentFields(n);
        FImpl.Bump(user, n, false);
        stored.Data = n;
        FImpl.IndexNote(stored);
        AResult = TFakeEvernote::TImpl::WithoutBodies(n);
    }

    void authenticateToSharedNotebook(AuthenticationResult &AResult, const std::string &AGlobalId,
                                      const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, {});
        auto it = FImpl.Shares.find(AGlobalId);
        if (it == FImpl.Shares.end() || FImpl.UserOf(it->second.Owner).Info.shardId != FShard)
            ThrowNotFound("SharedNotebook.id", AGlobalId);
        if (it->second.Recipient != auth.UserId)
            ThrowUser(EDAMErrorCode::PERMISSION_DENIED, "authenticationToken");
        const int64_t now = NowMs();
        AResult.currentTime = now;
        AResult.authenticationToken = it->second.Token;
        AResult.expiration = now + 365LL * 24 * 3600 * 1000;
    }

    void getSharedNotebookByAuth(SharedNotebook &AResult, const std::string &AToken) override
    {
        std::lock_guard lock(FImpl.Mutex);
        Begin(true);
        const auto auth = FImpl.Auth(AToken, FShard);
        if (auth.Notebook.empty())
            ThrowNotFound("SharedNotebook.id", {});
        for (const auto &[globalId, share] : FImpl.Shares)
            if (share.Token == AToken) {
                const auto &owner = FImpl.UserOf(share.Owner);
                AResult.__set_id(share.Id);
                AResult.__set_userId(share.Owner);
                AResult.__set_notebookGuid(share.NotebookGuid);
                AResult.__set_globalId(globalId);
                AResult.__set_username(owner.Info.username);
                AResult.__set_sharerUserId(share.Owner);
                AResult.__set_recipientUserId(share.Recipient);
                AResult.__set_recipientUsername(FImpl.UserOf(share.Recipient).Info.username);
                AResult.__set_privilege(SharedNotebookPrivilegeLevel::FULL_ACCESS);
                return;
            }
        ThrowNotFound("SharedNotebook.id", {});
    }

private:
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FImpl.Port); }

    static NoteMetadata Metadata(const Note &ANote, const NotesMetadataResultSpec &ASpec)
    {
        auto on = [](bool AIsSet, bool AValue) { return AIsSet && AValue; };
        NoteMetadata m;
        m.guid = ANote.guid;
        if (on(ASpec.__isset.includeTitle, ASpec.includeTitle))
            m.__set_title(ANote.title);
        if (on(ASpec.__isset.includeContentLength, ASpec.includeContentLength))
            m.__set_contentLength(ANote.contentLength);
        if (on(ASpec.__isset.includeCreated, ASpec.includeCreated))
            m.__set_created(ANote.created);
        if (on(ASpec.__isset.includeUpdated, ASpec.includeUpdated))
            m.__set_updated(ANote.updated);
        if (on(ASpec.__isset.includeDeleted, ASpec.includeDeleted) && ANote.__isset.deleted)
            m.__set_deleted(ANote.deleted);
        if (on(ASpec.__isset.includeUpdateSequenceNum, ASpec.includeUpdateSequenceNum))
            m.__set_updateSequenceNum(ANote.updateSequenceNum);
        if (on(ASpec.__isset.includeNotebookGuid, ASpec.includeNotebookGuid))
            m.__set_notebookGuid(ANote.notebookGuid);
        if (on(ASpec.__isset.includeTagGuids, ASpec.includeTagGuids) && !ANote.tagGuids.empty())
            m.__set_tagGuids(ANote.tagGuids);
        if (on(ASpec.__isset.includeAttributes, ASpec.includeAttributes) && ANote.__isset.attributes)
            m.__set_attributes(ANote.attributes);
        const Resource *largest = nullptr;
        for (const auto &r : ANote.resources)
            if (!largest || r.data.size > largest->data.size)
                largest = &r;
        if (largest && on(ASpec.__isset.includeLargestResourceMime, ASpec.includeLargestResourceMime))
            m.__set_largestResourceMime(largest->mime);
        if (largest && on(ASpec.__isset.includeLargestResourceSize, ASpec.includeLargestResourceSize))
            m.__set_largestResourceSize(largest->data.size);
        return m;
    }

    static Note Shape(Note ANote, bool AContent, bool AResourceData, bool ASharedNotes, bool ARecognition)
    {
        if (!ARecognition)
            for (auto &r : ANote.resources) {
                r.recognition = {};
                r.__isset.recognition = false;
            }
        if (!AContent) {
            ANote.content.clear();
            ANote.__isset.content = false;
        }
        if (!AResourceData)
            for (auto &r : ANote.resources) {
                r.data.body.clear();
                r.data.__isset.body = false;
            }
        if (!ASharedNotes) {
            ANote.sharedNotes.clear();
            ANote.__isset.sharedNotes = false;
        }
        return ANote;
    }
};

} // namespace

TFakeEvernote::TFakeEvernote() : FImpl(std::make_unique<TImpl>())
{
    FImpl->Server.set_keep_alive_max_count(1000);
    FImpl->Server.set_keep_alive_timeout(1);
    FImpl->Server.set_tcp_nodelay(true);

    using TMakeProcessor = std::function<std::shared_ptr<apache::thrift::TProcessor>(std::optional<TFakeFault>)>;
    auto thriftEndpoint = [impl = FImpl.get()](const httplib::Request &req, httplib::Response &res,
                                               const TMakeProcessor &makeProcessor) {
        ++impl->Calls;
        const auto fault = impl->TakeFault(PeekOperation(req.body));
        const auto kind = fault ? fault->Kind : TFakeFaultKind::None;
        if (kind == TFakeFaultKind::Slow) {
            ++impl->Held;
            impl->Sleep(fault->Value);
            --impl->Held;
        }
        if (kind == TFakeFaultKind::MalformedReply) {
            res.set_content(std::string("\x80\x7f\x00\x02garbage", 11), "application/x-thrift");
            return;
        }
        if (kind == TFakeFaultKind::HttpError) {
            res.status = fault->Value > 0 ? fault->Value : 503;
            return;
        }
        std::string reply;
        try {
            reply = impl->Serve(req.body, makeProcessor(fault));
        } catch (const std::exception &) {
            res.status = 400;
            return;
        }
        if (kind == TFakeFaultKind::CutConnection) {
            auto body = std::make_shared<std::string>(std::move(reply));
            res.set_content_provider(body->size(), "application/x-thrift",
                                     [body](size_t, size_t, httplib::DataSink &sink) {
                                         sink.write(body->data(), body->size() / 2);
                                         return false; // drops the connection mid-body
                                     });
            return;
        }
        res.set_content(reply, "application/x-thrift");
    };

    FImpl->Server.Post("/edam/user", [impl = FImpl.get(), thriftEndpoint](const httplib::Request &req,
                                                                           httplib::Response &res) {
        thriftEndpoint(req, res, [impl](std::optional<TFakeFault> fault) {
            return std::make_shared<UserStoreProcessor>(
                std::make_shared<TUserStoreHandler>(*impl, std::string(), std::move(fault)));
        });
    });
    FImpl->Server.Post(R"(/shard/([^/]+)/notestore)", [impl = FImpl.get(), thriftEndpoint](
                                                          const httplib::Request &req, httplib::Response &res) {
        const std::string shard = req.matches[1];
        thriftEndpoint(req, res, [impl, shard](std::optional<TFakeFault> fault) {
            return std::make_shared<NoteStoreProcessor>(
                std::make_shared<TNoteStoreHandler>(*impl, shard, std::move(fault)));
        });
    });
    FImpl->Server.Get(R"(/shard/([^/]+)/thm/note/([^/]+)\.bmp)", [impl = FImpl.get()](const httplib::Request &req,
                                                                                      httplib::Response &res) {
        const std::string shard = req.matches[1];
        const std::string guid = req.matches[2];
        int size = 300;
        if (req.has_param("size"))
            size = std::clamp(std::atoi(req.get_param_value("size").c_str()), 1, 300);
        std::lock_guard lock(impl->Mutex);
        try {
            impl->AccessNote(impl->Auth(req.get_header_value("auth"), shard), guid);
        } catch (const EDAMUserException &) {
            res.status = 401;
            return;
        } catch (const EDAMNotFoundException &) {
            res.status = 404;
            return;
        }
        res.set_content(MakeBmp(size, guid), "image/bmp");
    });
    FImpl->Server.Get("/oauth/", [this](const httplib::Request &req, httplib::Response &res) {
        std::vector<std::pair<std::string, std::pair<int32_t, std::string>>> offered;
        {
            std::lock_guard lock(FImpl->Mutex);
            for (const auto &[id, token] : FImpl->SignInUsers)
                offered.push_back({FImpl->Users.at(id).Info.username, {id, token}});
        }
        if (req.has_param("user")) {
            const std::string wanted = req.get_param_value("user");
            for (const auto &[name, user] : offered) {
                if (name == wanted) {
                    res.set_redirect(SignInResult(user.first, user.second), 302);
                    return;
                }
            }
            res.status = 404;
            res.set_content("No such user.\n", "text/plain");
            return;
        }
        std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sorvanel sandbox sign-in"
                           "</title></head><body><h1>Sorvanel sandbox sign-in</h1><ul>";
        for (const auto &entry : offered) {
            const std::string name =
                QString::fromStdString(entry.first).toHtmlEscaped().toStdString();
            const std::string query = QUrl::toPercentEncoding(QString::fromStdString(entry.first)).toStdString();
            page += "<li><a href=\"/oauth/?user=" + query + "\">Sign in as " + name + "</a></li>";
        }
        page += "</ul></body></html>";
        res.set_content(page, "text/html; charset=utf-8");
    });
}

TFakeEvernote::~TFakeEvernote()
{
    Stop();
}

bool TFakeEvernote::Start(int APort)
{
    if (FImpl->Thread.joinable())
        return true;
    {
        std::lock_guard lock(FImpl->StopMutex);
        FImpl->Stopping = false;
    }
    int port = APort;
    if (APort == 0)
        port = FImpl->Server.bind_to_any_port("127.0.0.1");
    else if (!FImpl->Server.bind_to_port("127.0.0.1", APort))
        port = -1;
    if (port <= 0)
        return false;
    FImpl->Port = port;
    FImpl->Thread = std::thread([this] { FImpl->Server.listen_after_bind(); });
    // Stop() only reaches a server that has started listening.
    while (!FImpl->Server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void TFakeEvernote::Stop()
{
    {
        std::lock_guard lock(FImpl->StopMutex);
        FImpl->Stopping = true;
    }
    FImpl->StopCv.notify_all();
    if (FImpl->Thread.joinable()) {
        FImpl->Server.stop();
        FImpl->Thread.join();
    }
}

int TFakeEvernote::Port() const
{
    return FImpl->Port;
}

std::string TFakeEvernote::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(FImpl->Port);
}

std::string TFakeEvernote::UserStoreUrl() const
{
    return BaseUrl() + "/edam/user";
}

std::string TFakeEvernote::NoteStoreUrl(const std::string &AShard) const
{
    return BaseUrl() + "/shard/" + AShard + "/notestore";
}

int32_t TFakeEvernote::AddUser(const std::string &AUsername, const std::string &AShard, const std::string &AName,
                               const std::string &ATimezone)
{
    std::lock_guard lock(FImpl->Mutex);
    const int32_t id = static_cast<int32_t>(FImpl->Users.size()) + 1;
    auto &user = FImpl->Users[id];
    user.Info.__set_id(id);
    user.Info.__set_username(AUsername);
    user.Info.__set_name(AName.empty() ? AUsername : AName);
    user.Info.__set_timezone(ATimezone);
    user.Info.__set_shardId(AShard);
    user.Info.__set_privilege(PrivilegeLevel::NORMAL);
    user.Info.__set_active(true);
    user.Info.__set_created(NowMs());
    user.Info.__set_updated(user.Info.created);
    return id;
}

void TFakeEvernote::AddToken(int32_t AUserId, const std::string &AToken)
{
    std::lock_guard lock(FImpl->Mutex);
    FImpl->UserOf(AUserId);
    FImpl->Tokens[AToken] = TImpl::TTokenData{AUserId, false, {}};
}

void TFakeEvernote::ExpireToken(const std::string &AToken)
{
    std::lock_guard lock(FImpl->Mutex);
    auto it = FImpl->Tokens.find(AToken);
    if (it != FImpl->Tokens.end())
        it->second.Expired = true;
}

std::string TFakeEvernote::MakeToken(const std::string &AShard, int32_t AUserId, int64_t ACreatedMs,
                                     int64_t AExpiresMs)
{
    const int64_t created = ACreatedMs > 0 ? ACreatedMs : NowMs();
    const int64_t expires = AExpiresMs > 0 ? AExpiresMs : created + 365LL * 24 * 3600 * 1000;
    char buf[256];
    std::snprintf(buf, sizeof buf, "S=%s:U=%x:E=%llx:C=%llx:P=1cd:A=sorvanel-fake:V=2:H=", AShard.c_str(),
                  static_cast<unsigned>(AUserId), static_cast<unsigned long long>(expires),
                  static_cast<unsigned long long>(created));
    const std::string head = buf;
    // Real tokens are plain ASCII; raw digest bytes would not survive a trip through text.
    return head + QByteArray::fromStdString(Md5(head)).toHex().toStdString();
}

std::string TFakeEvernote::AddNotebook(int32_t AUserId, const std::string &AName, const std::string &AStack,
                                       bool ADefault)
{
    std::lock_guard lock(FImpl->Mutex);
    auto &user = FImpl->UserOf(AUserId);
    Notebook nb;
    nb.__set_guid(FImpl->NewGuid());
    nb.__set_name(AName);
    if (!AStack.empty())
        nb.__set_stack(AStack);
    nb.__set_updateSequenceNum(++user.UpdateCount);
    nb.__set_serviceCreated(NowMs());
    nb.__set_serviceUpdated(nb.serviceCreated);
    if (ADefault || user.DefaultNotebook.empty()) {
        for (auto &other : user.Notebooks)
            other.__set_defaultNotebook(false);
        user.DefaultNotebook = nb.guid;
        nb.__set_defaultNotebook(true);
    } else {
        nb.__set_defaultNotebook(false);
    }
    user.Notebooks.push_back(nb);
    return nb.guid;
}

std::string TFakeEvernote::AddTag(int32_t AUserId, const std::string &AName, const std::string &AParentGuid)
{
    std::lock_guard lock(FImpl->Mutex);
    auto &user = FImpl->UserOf(AUserId);
    Tag t;
    t.__set_guid(FImpl->NewGuid());
    t.__set_name(AName);
    if (!AParentGuid.empty())
        t.__set_parentGuid(AParentGuid);
    t.__set_updateSequenceNum(++user.UpdateCount);
    user.Tags.push_back(t);
    return t.guid;
}

std::string TFakeEvernote::AddNote(int32_t AUserId, Note ANote)
{
    std::lock_guard lock(FImpl->Mutex);
    auto &user = FImpl->UserOf(AUserId);
    ANote.__set_guid(FImpl->NewGuid());
    const int64_t now = NowMs();
    if (!ANote.__isset.created)
        ANote.__set_created(now);
    if (!ANote.__isset.updated)
        ANote.__set_updated(ANote.created);
    if (!ANote.__isset.active)
        ANote.__set_active(true);
    if (!ANote.active && !ANote.__isset.deleted)
        ANote.__set_deleted(now);
    if (!ANote.__isset.notebookGuid || ANote.notebookGuid.empty())
        ANote.__set_notebookGuid(user.DefaultNotebook);
    if (!ANote.__isset.content)
        ANote.__set_content(MakeEnml({}));
    FImpl->PrepareResources(ANote);
    FImpl->FillContentFields(ANote);
    FImpl->Bump(user, ANote, true);
    auto &stored = FImpl->Notes[ANote.guid];
    stored.Owner = AUserId;
    stored.Data = ANote;
    FImpl->IndexNote(stored);
    return ANote.guid;
}

std::string TFakeEvernote::ShareNotebook(int32_t AOwnerId, const std::string &ANotebookGuid, int32_t ARecipientId,
                                         const std::string &AShareName, const std::string &AStack)
{
    std::lock_guard lock(FImpl->Mutex);
    auto &owner = FImpl->UserOf(AOwnerId);
    auto &recipient = FImpl->UserOf(ARecipientId);
    if (!FImpl->FindNotebook(owner, ANotebookGuid))
        throw std::invalid_argument("unknown fake notebook");
    TImpl::TShare share;
    share.Id = static_cast<int64_t>(FImpl->Shares.size()) + 1;
    share.Owner = AOwnerId;
    share.Recipient = ARecipientId;
    share.NotebookGuid = ANotebookGuid;
    share.Token = MakeToken(owner.Info.shardId, AOwnerId) + ":shared-" + std::to_string(share.Id);
    const std::string globalId = "sn-" + FImpl->NewGuid();
    FImpl->Tokens[share.Token] = TImpl::TTokenData{AOwnerId, false, ANotebookGuid};
    FImpl->Shares[globalId] = share;

    LinkedNotebook ln;
    ln.__set_guid(FImpl->NewGuid());
    ln.__set_shareName(AShareName);
    ln.__set_username(owner.Info.username);
    ln.__set_shardId(owner.Info.shardId);
    ln.__set_sharedNotebookGlobalId(globalId);
    ln.__set_updateSequenceNum(++recipient.UpdateCount);
    if (!AStack.empty())
        ln.__set_stack(AStack);
    recipient.Linked.push_back(ln);
    return ln.guid;
}

std::string TFakeEvernote::MakeEnml(const std::string &ABodyXhtml)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
           "<en-note>" +
           ABodyXhtml + "</en-note>";
}

Note TFakeEvernote::MakeNote(const std::string &ATitle, const std::string &ABodyXhtml,
                             const std::string &ANotebookGuid)
{
    Note n;
    n.__set_title(ATitle);
    n.__set_content(MakeEnml(ABodyXhtml));
    if (!ANotebookGuid.empty())
        n.__set_notebookGuid(ANotebookGuid);
    return n;
}

Resource TFakeEvernote::MakeResource(const std::string &AMime, const std::string &ABody,
                                     const std::string &AFileName, bool AAttachment)
{
    Resource r;
    r.__set_mime(AMime);
    Data d;
    d.__set_body(ABody);
    d.__set_bodyHash(Md5(ABody));
    d.__set_size(static_cast<int32_t>(ABody.size()));
    r.__set_data(d);
    ResourceAttributes attrs;
    if (!AFileName.empty())
        attrs.__set_fileName(AFileName);
    attrs.__set_attachment(AAttachment);
    attrs.__set_timestamp(NowMs());
    r.__set_attributes(attrs);
    return r;
}

std::string TFakeEvernote::Md5(const std::string &AData)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(AData.data(), static_cast<qsizetype>(AData.size())), QCryptographicHash::Md5);
    return digest.toStdString();
}

std::string TFakeEvernote::MediaTag(const Resource &AResource)
{
    const QByteArray hex = QByteArray::fromStdString(AResource.data.bodyHash).toHex();
    return "<en-media type=\"" + AResource.mime + "\" hash=\"" + hex.toStdString() + "\"/>";
}

std::optional<Note> TFakeEvernote::FindNote(const std::string &AGuid) const
{
    std::lock_guard lock(FImpl->Mutex);
    auto it = FImpl->Notes.find(AGuid);
    if (it == FImpl->Notes.end())
        return std::nullopt;
    return it->second.Data;
}

int32_t TFakeEvernote::UpdateCount(int32_t AUserId) const
{
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->UserOf(AUserId).UpdateCount;
}

int TFakeEvernote::CallCount() const
{
    return FImpl->Calls.load();
}

void TFakeEvernote::SetFault(const TFakeFault &AFault)
{
    {
        std::lock_guard lock(FImpl->StopMutex);
        FImpl->SlowReleased = false;
    }
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Fault = AFault;
}

void TFakeEvernote::ClearFault()
{
    SetFault({});
}

void TFakeEvernote::ReleaseSlowCalls()
{
    {
        std::lock_guard lock(FImpl->StopMutex);
        FImpl->SlowReleased = true;
    }
    FImpl->StopCv.notify_all();
}

void TFakeEvernote::SetSearchTime(int64_t AMs)
{
    std::lock_guard lock(FImpl->Mutex);
    FImpl->SearchTime = AMs;
}

int TFakeEvernote::HeldCalls() const
{
    return FImpl->Held.load();
}

void TFakeEvernote::AddSignInUser(int32_t AUserId, const std::string &AToken)
{
    std::lock_guard lock(FImpl->Mutex);
    FImpl->UserOf(AUserId);
    FImpl->SignInUsers.emplace_back(AUserId, AToken);
}

std::string TFakeEvernote::OAuthPageUrl() const
{
    return BaseUrl() + "/oauth/";
}

std::string TFakeEvernote::SignInResult(int32_t AUserId, const std::string &AToken) const
{
    std::string shard;
    {
        std::lock_guard lock(FImpl->Mutex);
        shard = FImpl->UserOf(AUserId).Info.shardId;
    }
    const auto encode = [](const std::string &AText) {
        return QUrl::toPercentEncoding(QString::fromStdString(AText)).toStdString();
    };
    return "dralmoxensorvanel://oauth?oauth_token=" + encode(AToken) + "&edam_shard=" + encode(shard) +
           "&edam_userId=" + std::to_string(AUserId) + "&edam_noteStoreUrl=" + encode(NoteStoreUrl(shard)) +
           "&edam_webApiUrlPrefix=" + encode(BaseUrl() + "/shard/" + shard + "/");
}
