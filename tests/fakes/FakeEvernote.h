#pragma once

// An in-memory Evernote service for tests and the local sandbox.
//
// It speaks the EDAM Thrift binary protocol over HTTP on 127.0.0.1:
//   UserStore   POST /edam/user
//   NoteStore   POST /shard/<shard>/notestore
//   thumbnails  GET  /shard/<shard>/thm/note/<guid>.bmp?size=N   (token in header "auth")
//
// Filling it from a test:
//
//   TFakeEvernote fake;
//   const int32_t alice = fake.AddUser("alice", "s1");
//   const std::string token = TFakeEvernote::MakeToken("s1", alice);
//   fake.AddToken(alice, token);
//   const auto inbox = fake.AddNotebook(alice, "Inbox", "Work");          // stack "Work"
//   const auto tag = fake.AddTag(alice, "todo");
//   evernote::edam::Note n = TFakeEvernote::MakeNote("Title", "<p>body</p>", inbox);
//   n.__set_tagGuids({tag});
//   n.__set_resources({TFakeEvernote::MakeResource("image/png", pngBytes, "a.png")});
//   const auto guid = fake.AddNote(alice, n);
//   ASSERT_TRUE(fake.Start());
//   ... a client on fake.NoteStoreUrl("s1") ...
//
// Every method is thread-safe and may be called while the server runs.
//
// Search (findNotesMetadata, findNoteCounts): the words are read as FakeSearch.h says (a
// subset of Evernote's search grammar: words, phrases, "-", "any:", intitle:, tag:,
// notebook:, stack:, created: and updated:). The filter's notebookGuid, tagGuids (all of
// them) and inactive (true: only the trash, else only active notes) apply too; results are
// sorted by the filter's order (CREATED, UPDATED, TITLE, UPDATE_SEQUENCE_NUMBER; RELEVANCE
// sorts as UPDATED) and ascending, and paged by offset and maxNotes (at most 250).
//
// createNote and updateNote check the title against the service's title pattern and the
// content as ENML: well-formed, root "en-note", no forbidden elements (script, form, iframe,
// ...), no id, class, data-* or on* attributes, and en-media with type and hash.
//
// Linked notebooks: ShareNotebook() lets one user's notebook appear in another user's
// listLinkedNotebooks; authenticateToSharedNotebook (on the owner's NoteStore) then hands out a
// token that reaches only that notebook.

#include <NoteStore_types.h>
#include <Types_types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TFakeFaultKind {
    None,
    RateLimit,      // EDAMSystemException RATE_LIMIT_REACHED with Value seconds
    AuthExpired,    // EDAMUserException AUTH_EXPIRED
    InvalidAuth,    // EDAMUserException INVALID_AUTH
    NotFound,       // EDAMNotFoundException (only operations that declare it)
    Slow,           // waits Value milliseconds before answering (ended early by Stop())
    CutConnection,  // sends half of the reply and closes the connection
    MalformedReply, // answers 200 with bytes that are no Thrift message
    HttpError       // answers HTTP status Value (default 503)
};

struct TFakeFault {
    TFakeFault(TFakeFaultKind AKind = TFakeFaultKind::None, int AValue = 0, int ATimes = -1,
               std::string AOperation = {})
        : Kind(AKind), Value(AValue), Times(ATimes), Operation(std::move(AOperation))
    {
    }

    TFakeFaultKind Kind = TFakeFaultKind::None;
    int Value = 0;
    // How many calls it hits; -1 for every call until cleared.
    int Times = -1;
    // Only calls of this Thrift operation ("findNotesMetadata"); empty for every call.
    std::string Operation;
};

class TFakeEvernote {
public:
    TFakeEvernote();
    ~TFakeEvernote();

    TFakeEvernote(const TFakeEvernote &) = delete;
    TFakeEvernote &operator=(const TFakeEvernote &) = delete;

    // Serves on 127.0.0.1; port 0 picks a free one. False when the port cannot be bound.
    bool Start(int APort = 0);
    void Stop();
    int Port() const;
    std::string BaseUrl() const;                               // "http://127.0.0.1:<port>"
    std::string UserStoreUrl() const;                          // BaseUrl + "/edam/user"
    std::string NoteStoreUrl(const std::string &AShard) const; // BaseUrl + "/shard/<shard>/notestore"

    // Users. Ids count from 1. A user's first notebook becomes the default one.
    int32_t AddUser(const std::string &AUsername, const std::string &AShard, const std::string &AName = {},
                    const std::string &ATimezone = "Europe/Berlin");
    void AddToken(int32_t AUserId, const std::string &AToken);
    // Later calls with this token fail with AUTH_EXPIRED.
    void ExpireToken(const std::string &AToken);
    // A token in the service's form "S=<shard>:U=<hex id>:E=<hex ms>:C=<hex ms>:P=1cd:A=...:V=2:H=...".
    static std::string MakeToken(const std::string &AShard, int32_t AUserId, int64_t ACreatedMs = 0,
                                 int64_t AExpiresMs = 0);

    std::string AddNotebook(int32_t AUserId, const std::string &AName, const std::string &AStack = {},
                            bool ADefault = false);
    std::string AddTag(int32_t AUserId, const std::string &AName, const std::string &AParentGuid = {});
    // Stores the note as given, filling guid, updateSequenceNum, created/updated (now),
    // active (true), notebookGuid (default notebook), contentLength, contentHash and for each
    // resource its guid, noteGuid, data hash and size. No ENML check. Returns the guid.
    std::string AddNote(int32_t AUserId, evernote::edam::Note ANote);
    // Makes the owner's notebook a linked notebook of the recipient. Returns the linked
    // notebook's guid; the shared notebook's global id is LinkedNotebook.sharedNotebookGlobalId.
    std::string ShareNotebook(int32_t AOwnerId, const std::string &ANotebookGuid, int32_t ARecipientId,
                              const std::string &AShareName, const std::string &AStack = {});

    // Builders for test data.
    static std::string MakeEnml(const std::string &ABodyXhtml);
    static evernote::edam::Note MakeNote(const std::string &ATitle, const std::string &ABodyXhtml,
                                         const std::string &ANotebookGuid = {});
    // Hash and size are filled; attachment marks a file shown as an attachment.
    static evernote::edam::Resource MakeResource(const std::string &AMime, const std::string &ABody,
                                                 const std::string &AFileName = {}, bool AAttachment = false);
    static std::string Md5(const std::string &AData);
    // <en-media type=".." hash=".."/> for a resource made by MakeResource.
    static std::string MediaTag(const evernote::edam::Resource &AResource);

    // The sign-in page at OAuthPageUrl(): GET lists the users offered there, GET with
    // "?user=NAME" answers with a redirect to the program's URL protocol that carries the
    // sign-in result of that user and token (SignInResult), as the maker's page does.
    void AddSignInUser(int32_t AUserId, const std::string &AToken);
    std::string OAuthPageUrl() const; // BaseUrl + "/oauth/"
    // "dralmoxensorvanel://oauth?oauth_token=...&edam_shard=...&edam_userId=...
    // &edam_noteStoreUrl=...&edam_webApiUrlPrefix=...", values percent-encoded.
    std::string SignInResult(int32_t AUserId, const std::string &AToken) const;

    // Inspection.
    std::optional<evernote::edam::Note> FindNote(const std::string &AGuid) const;
    int32_t UpdateCount(int32_t AUserId) const;
    // Thrift calls answered (faults included), thumbnails not counted.
    int CallCount() const;

    // The moment relative dates in search words ("created:day-1") count from, in ms since
    // the epoch; 0 (the default) for the time of each search.
    void SetSearchTime(int64_t AMs);

    void SetFault(const TFakeFault &AFault);
    void ClearFault();
    // Answers every call that a Slow fault holds now at once, so a test can keep a call
    // in flight for as long as it checks and then let it go.
    void ReleaseSlowCalls();
    // How many calls a Slow fault holds now.
    int HeldCalls() const;

    struct TImpl; // the service's state and request handling, private to the implementation

private:
    std::unique_ptr<TImpl> FImpl;
};
