/*
 * Round-trips note-store and user-store calls against the fixture's fake service and checks what
 * comes back. It covers user and sync data, searches with filters, sort orders, paging and result
 * specs, counts, content and resources, and the rules on creating and updating notes.
 * Linked-notebook tokens and the thumbnail HTTP endpoint are covered too. The Thrift clients are
 * called directly, without EdamCall, so service refusals surface as raw EDAMUserException. Titles
 * reduces a result page to its titles in order for comparison.
 */
#include "EdamFixture.h"

#include "evernote/EdamErrors.h"
#include "evernote/EdamText.h"

#include <httplib.h>

#include <algorithm>

using namespace evernote::edam;

namespace {

std::vector<std::string> Titles(const NotesMetadataList &AList)
{
    std::vector<std::string> out;
    for (const auto &n : AList.notes)
        out.push_back(n.title);
    return out;
}

// Every include flag is set, so metadata replies carry all fields;
// NoteMetadataCarriesWhatTheSpecAsks contrasts this with a title-only spec.
NotesMetadataResultSpec FullSpec()
{
    NotesMetadataResultSpec spec;
    spec.__set_includeTitle(true);
    spec.__set_includeContentLength(true);
    spec.__set_includeCreated(true);
    spec.__set_includeUpdated(true);
    spec.__set_includeDeleted(true);
    spec.__set_includeUpdateSequenceNum(true);
    spec.__set_includeNotebookGuid(true);
    spec.__set_includeTagGuids(true);
    spec.__set_includeAttributes(true);
    spec.__set_includeLargestResourceMime(true);
    spec.__set_includeLargestResourceSize(true);
    return spec;
}

} // namespace

using EdamRoundTrip = EdamFixture;

TEST_F(EdamRoundTrip, GetUserOnUserStoreDerivedFromNoteStoreUrl)
{
    // The user-store URL is derived from the note-store URL alone and must equal the fake's own.
    // The user fields must match what SetUp passed to AddUser for alice, including shard s1.
    const QString userStoreUrl = UserStoreUrlFromNoteStoreUrl(noteStore->Url());
    EXPECT_EQ(userStoreUrl.toStdString(), fake.UserStoreUrl());
    TUserStoreClient userStore(userStoreUrl);
    User user;
    userStore->getUser(user, aliceToken);
    EXPECT_EQ(user.id, alice);
    EXPECT_EQ(user.username, "alice");
    EXPECT_EQ(user.name, "Alice Archer");
    EXPECT_EQ(user.timezone, "Asia/Tokyo");
    EXPECT_EQ(user.shardId, "s1");
}

TEST_F(EdamRoundTrip, SyncStateNotebooksAndTags)
{
    SyncState state;
    (*noteStore)->getSyncState(state, aliceToken);
    // updateCount must equal the fake's counter for alice, and userLastUpdated must be present and
    // positive.
    EXPECT_EQ(state.updateCount, fake.UpdateCount(alice));
    EXPECT_TRUE(state.__isset.userLastUpdated);
    EXPECT_GT(state.userLastUpdated, 0);

    std::vector<Notebook> notebooks;
    (*noteStore)->listNotebooks(notebooks, aliceToken);
    // Notebooks come back in the order SetUp added them: Inbox, Projects, Archive. Inbox was added
    // without a stack, so its stack is unset rather than empty.
    ASSERT_EQ(notebooks.size(), 3u);
    EXPECT_EQ(notebooks[1].guid, projects);
    EXPECT_EQ(notebooks[1].name, "Projects");
    EXPECT_EQ(notebooks[1].stack, "Work");
    EXPECT_FALSE(notebooks[0].__isset.stack);

    Notebook def;
    (*noteStore)->getDefaultNotebook(def, aliceToken);
    // Inbox is the default notebook, which notes created without a notebook also land in, as
    // CreateNoteChecksTitleAndEnml shows.
    EXPECT_EQ(def.guid, inbox);

    std::vector<Tag> tags;
    (*noteStore)->listTags(tags, aliceToken);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].guid, tagUrgent);
    EXPECT_EQ(tags[1].name, "urgent");
    EXPECT_EQ(tags[1].parentGuid, tagTodo);
}

TEST_F(EdamRoundTrip, FindNotesMetadataFiltersSortsAndPages)
{
    struct TCase {
        const char *Words;
        std::string Notebook;
        std::vector<std::string> Tags;
        bool Inactive;
        int Order;
        bool Ascending;
        std::vector<std::string> Expected;
    };
    // Traced against SetUp's data. TITLE ascending puts "beta notes" before "Delta", so titles
    // compare without case. "rocket" matches Alpha's and Gamma's bodies but not the inactive "Old
    // rocket". "-fuel" drops Gamma, and ROCKET shows words ignore case. stack:Work selects
    // Projects and Archive, and rocket* matches by prefix. tag:* keeps any tagged note. Two tag
    // guids require both, so only Gamma matches. notebook:archive finds Archive despite its case.
    const std::vector<TCase> cases{
        {"", "", {}, false, NoteSortOrder::UPDATED, false, {"Alpha plan", "beta notes", "Gamma", "Delta"}},
        {"", "", {}, false, NoteSortOrder::CREATED, true, {"Alpha plan", "beta notes", "Gamma", "Delta"}},
        {"", "", {}, false, NoteSortOrder::TITLE, true, {"Alpha plan", "beta notes", "Delta", "Gamma"}},
        {"rocket", "", {}, false, NoteSortOrder::TITLE, true, {"Alpha plan", "Gamma"}},
        {"ROCKET -fuel", "", {}, false, NoteSortOrder::TITLE, true, {"Alpha plan"}},
        {"stack:Work", "", {}, false, NoteSortOrder::TITLE, true, {"Alpha plan", "Gamma"}},
        {"stack:Work rocket*", "", {}, false, NoteSortOrder::TITLE, false, {"Gamma", "Alpha plan"}},
        {"tag:* ", "", {}, false, NoteSortOrder::TITLE, true, {"Alpha plan", "Gamma"}},
        {"tag:urgent", "", {}, false, NoteSortOrder::TITLE, true, {"Gamma"}},
        {"", inbox, {}, false, NoteSortOrder::TITLE, true, {"beta notes", "Delta"}},
        {"", "", {tagTodo, tagUrgent}, false, NoteSortOrder::TITLE, true, {"Gamma"}},
        {"", "", {}, true, NoteSortOrder::TITLE, true, {"Old rocket"}},
        {"\"shopping list\"", "", {}, false, NoteSortOrder::TITLE, true, {"beta notes"}},
        {"notebook:archive", "", {}, false, NoteSortOrder::TITLE, true, {"Gamma"}},
    };
    for (const auto &c : cases) {
        NoteFilter filter;
        filter.__set_order(c.Order);
        filter.__set_ascending(c.Ascending);
        // Words is a C string, and an empty one leaves the filter's words unset rather than
        // sending an empty search.
        if (*c.Words)
            filter.__set_words(c.Words);
        if (!c.Notebook.empty())
            filter.__set_notebookGuid(c.Notebook);
        if (!c.Tags.empty())
            filter.__set_tagGuids(c.Tags);
        if (c.Inactive)
            filter.__set_inactive(true);
        // Offset 0 with up to 250 notes covers every match, so each case returns them all and
        // totalNotes equals the expected count.
        NotesMetadataList list;
        (*noteStore)->findNotesMetadata(list, aliceToken, filter, 0, 250, FullSpec());
        EXPECT_EQ(Titles(list), c.Expected) << "words: " << c.Words;
        EXPECT_EQ(list.totalNotes, static_cast<int32_t>(c.Expected.size())) << "words: " << c.Words;
    }

    NoteFilter byTitle;
    byTitle.__set_order(NoteSortOrder::TITLE);
    byTitle.__set_ascending(true);
    // Offset 1 with at most 2 notes in title order skips "Alpha plan" and returns the next two,
    // while totalNotes still counts all four.
    NotesMetadataList page;
    (*noteStore)->findNotesMetadata(page, aliceToken, byTitle, 1, 2, FullSpec());
    EXPECT_EQ(page.startIndex, 1);
    EXPECT_EQ(page.totalNotes, 4);
    EXPECT_EQ(Titles(page), (std::vector<std::string>{"beta notes", "Delta"}));

    // An offset past the end returns no notes but still reports the total.
    NotesMetadataList past;
    (*noteStore)->findNotesMetadata(past, aliceToken, byTitle, 10, 2, FullSpec());
    EXPECT_TRUE(past.notes.empty());
    EXPECT_EQ(past.totalNotes, 4);
}

TEST_F(EdamRoundTrip, NoteMetadataCarriesWhatTheSpecAsks)
{
    NoteFilter filter;
    // "Gamma" appears only in that note's title, so exactly one note matches.
    filter.__set_words("Gamma");
    NotesMetadataList list;
    (*noteStore)->findNotesMetadata(list, aliceToken, filter, 0, 10, FullSpec());
    ASSERT_EQ(list.notes.size(), 1u);
    const auto &m = list.notes[0];
    EXPECT_EQ(m.guid, noteGamma);
    // The times are those SetUp gave; content length and update number are only checked as
    // positive since the fake computes them.
    EXPECT_EQ(m.created, 3000);
    EXPECT_EQ(m.updated, 3000);
    EXPECT_EQ(m.notebookGuid, archive);
    EXPECT_EQ(m.tagGuids, (std::vector<std::string>{tagTodo, tagUrgent}));
    EXPECT_GT(m.contentLength, 0);
    EXPECT_GT(m.updateSequenceNum, 0);

    // With only includeTitle asked for, the other fields must come back with their __isset flags
    // clear.
    NotesMetadataResultSpec titleOnly;
    titleOnly.__set_includeTitle(true);
    NotesMetadataList bare;
    (*noteStore)->findNotesMetadata(bare, aliceToken, filter, 0, 10, titleOnly);
    ASSERT_EQ(bare.notes.size(), 1u);
    EXPECT_EQ(bare.notes[0].title, "Gamma");
    EXPECT_FALSE(bare.notes[0].__isset.created);
    EXPECT_FALSE(bare.notes[0].__isset.notebookGuid);
}

TEST_F(EdamRoundTrip, FindNoteCounts)
{
    NoteCollectionCounts counts;
    (*noteStore)->findNoteCounts(counts, aliceToken, NoteFilter(), true);
    EXPECT_EQ(counts.notebookCounts[inbox], 2);
    EXPECT_EQ(counts.notebookCounts[projects], 1);
    EXPECT_EQ(counts.notebookCounts[archive], 1);
    EXPECT_EQ(counts.tagCounts[tagTodo], 2);
    EXPECT_EQ(counts.tagCounts[tagUrgent], 1);
    EXPECT_EQ(counts.trashCount, 1);

    NoteFilter rocket;
    rocket.__set_words("rocket");
    NoteCollectionCounts some;
    (*noteStore)->findNoteCounts(some, aliceToken, rocket, false);
    // No inbox note mentions rocket, so Inbox gets no entry at all rather than a zero. count() is
    // used here because operator[] would insert one. Without trash included, trashCount stays
    // unset.
    EXPECT_EQ(some.notebookCounts.count(inbox), 0u);
    EXPECT_EQ(some.notebookCounts[projects], 1);
    EXPECT_FALSE(some.__isset.trashCount);
}

TEST_F(EdamRoundTrip, NoteContentResourcesAndSearchText)
{
    // The PNG bytes contain a zero, so the length 11 is passed to std::string explicitly; the pdf
    // resource is made as an attachment.
    const auto image = TFakeEvernote::MakeResource("image/png", std::string("\x89PNG\r\n\x1a\n\0\1\2", 11), "a.png");
    const auto file = TFakeEvernote::MakeResource("application/pdf", std::string(5000, 'p'), "report.pdf", true);
    auto n = TFakeEvernote::MakeNote("With files", "<p>see</p>" + TFakeEvernote::MediaTag(image) +
                                                      TFakeEvernote::MediaTag(file), inbox);
    n.__set_resources({image, file});
    NoteAttributes attrs;
    attrs.__set_sourceURL("https://example.org/page");
    n.__set_attributes(attrs);
    const auto guid = fake.AddNote(alice, n);

    // A spec with only includeContent returns the content and each resource's hash and size, but
    // no resource bodies.
    NoteResultSpec spec;
    spec.__set_includeContent(true);
    Note got;
    (*noteStore)->getNoteWithResultSpec(got, aliceToken, guid, spec);
    EXPECT_EQ(got.title, "With files");
    EXPECT_EQ(got.content, n.content);
    EXPECT_EQ(got.attributes.sourceURL, "https://example.org/page");
    ASSERT_EQ(got.resources.size(), 2u);
    EXPECT_EQ(got.resources[0].mime, "image/png");
    EXPECT_EQ(got.resources[0].data.bodyHash, image.data.bodyHash);
    EXPECT_EQ(got.resources[0].data.size, 11);
    EXPECT_FALSE(got.resources[0].data.__isset.body);
    EXPECT_FALSE(got.resources[0].guid.empty());
    EXPECT_EQ(got.resources[1].attributes.fileName, "report.pdf");
    EXPECT_TRUE(got.resources[1].attributes.attachment);
    EXPECT_GT(got.resources[1].attributes.timestamp, 0);

    // getNote's second flag asks for resource data, so the 5000-byte pdf body comes back. With the
    // first flag false, the next call leaves content unset.
    Note full;
    (*noteStore)->getNote(full, aliceToken, guid, true, true, false, false);
    ASSERT_EQ(full.resources.size(), 2u);
    EXPECT_EQ(full.resources[1].data.body, std::string(5000, 'p'));
    Note noContent;
    (*noteStore)->getNote(noContent, aliceToken, guid, false, false, false, false);
    EXPECT_FALSE(noContent.__isset.content);

    // The resource is looked up by its body hash within the note, and withData true returns its
    // bytes.
    Resource res;
    (*noteStore)->getResourceByHash(res, aliceToken, guid, image.data.bodyHash, true, false, false);
    EXPECT_EQ(res.data.body, image.data.body);
    EXPECT_EQ(res.mime, "image/png");

    // Search text is the note's words without markup: Gamma's <div> body yields just "rocket fuel
    // numbers".
    std::string text;
    (*noteStore)->getNoteSearchText(text, aliceToken, noteGamma, true, false);
    EXPECT_EQ(text, "rocket fuel numbers");
}

TEST_F(EdamRoundTrip, InvalidUtf8FromTheServiceDecodesLeniently)
{
    // Bytes 0xff and 0xfe are not valid UTF-8. EdamToQString must replace them with U+FFFD and
    // keep the surrounding text, while valid UTF-8 such as umlauts and CJK passes unchanged.
    auto n = TFakeEvernote::MakeNote(std::string("Bad \xff\xfe title"), "<p>x</p>", inbox);
    const auto guid = fake.AddNote(alice, n);
    Note got;
    (*noteStore)->getNote(got, aliceToken, guid, false, false, false, false);
    const QString title = EdamToQString(got.title);
    EXPECT_TRUE(title.startsWith("Bad "));
    EXPECT_TRUE(title.contains(QChar(0xFFFD)));
    EXPECT_TRUE(title.endsWith(" title"));
    EXPECT_EQ(EdamToQString("Grüße 日本").toStdString(), "Grüße 日本");
}

TEST_F(EdamRoundTrip, CreateAndUpdateNote)
{
    const auto image = TFakeEvernote::MakeResource("image/png", "png-bytes", "pic.png");
    Note n = TFakeEvernote::MakeNote("Created", "<p>hello</p>" + TFakeEvernote::MediaTag(image), projects);
    n.__set_resources({image});
    n.__set_tagNames({"todo", "brand-new"});
    Note created;
    (*noteStore)->createNote(created, aliceToken, n);
    ASSERT_FALSE(created.guid.empty());
    EXPECT_EQ(created.notebookGuid, projects);
    ASSERT_EQ(created.tagGuids.size(), 2u);
    EXPECT_EQ(created.tagGuids[0], tagTodo);
    ASSERT_EQ(created.resources.size(), 1u);
    EXPECT_EQ(created.resources[0].data.bodyHash, TFakeEvernote::Md5("png-bytes"));

    std::vector<Tag> tags;
    (*noteStore)->listTags(tags, aliceToken);
    EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [](const Tag &t) { return t.name == "brand-new"; }));

    // Resources sent back without their bodies are refused.
    Note update;
    (*noteStore)->getNote(update, aliceToken, created.guid, false, false, false, false);
    ASSERT_EQ(update.resources.size(), 1u);
    // getNote with every flag false returns the resource without its body, so sending this note
    // back as is offers the resource with no data.
    ASSERT_FALSE(update.resources[0].data.__isset.body);
    Note refused;
    try {
        (*noteStore)->updateNote(refused, aliceToken, update);
        ADD_FAILURE() << "an update with resources lacking their data was accepted";
    } catch (const EDAMUserException &e) {
        EXPECT_EQ(e.errorCode, EDAMErrorCode::DATA_REQUIRED);
        EXPECT_EQ(e.parameter, "Resource.data");
    }

    // Move, retag, re-date and trash with the resources left unset: they stay.
    update.resources.clear();
    // Both the vector and its __isset flag are cleared so the field is left out of the request;
    // the stored resource then survives, as checked below.
    update.__isset.resources = false;
    update.__set_notebookGuid(archive);
    update.__set_tagGuids({tagUrgent});
    update.__set_created(11000);
    update.__set_updated(12000);
    update.__set_active(false);
    Note updated;
    (*noteStore)->updateNote(updated, aliceToken, update);
    // An accepted update must raise the note's update sequence number.
    EXPECT_GT(updated.updateSequenceNum, created.updateSequenceNum);

    // FindNote reads the fake's stored copy directly to see what the update kept. Setting active
    // to false also set deleted, while content and resource body stay as created.
    const auto stored = fake.FindNote(created.guid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->notebookGuid, archive);
    EXPECT_EQ(stored->tagGuids, std::vector<std::string>{tagUrgent});
    EXPECT_EQ(stored->created, 11000);
    EXPECT_EQ(stored->updated, 12000);
    EXPECT_FALSE(stored->active);
    EXPECT_TRUE(stored->__isset.deleted);
    EXPECT_EQ(stored->content, n.content);
    ASSERT_EQ(stored->resources.size(), 1u);
    EXPECT_EQ(stored->resources[0].data.body, "png-bytes");

    NoteFilter trash;
    trash.__set_inactive(true);
    NotesMetadataList list;
    (*noteStore)->findNotesMetadata(list, aliceToken, trash, 0, 10, FullSpec());
    // Two notes are now in the trash: the fixture's "Old rocket" and this one.
    EXPECT_EQ(list.totalNotes, 2);
}

TEST_F(EdamRoundTrip, CreateNoteChecksTitleAndEnml)
{
    struct TCase {
        std::string Title;
        std::string Body;
        std::string Parameter;
    };
    // Each case must be refused with ENML_VALIDATION or BAD_DATA_FORMAT and a parameter naming the
    // offender. The cases are script elements, class, id, data- and on- attributes, en-media
    // without hash or type, markup that is not well-formed, and a title with a leading blank,
    // which reports Note.title.
    const std::vector<TCase> cases{
        {"Script", "<script>alert(1)</script>", "script"},
        {"Class", "<p class=\"x\">a</p>", "class"},
        {"Id", "<div id=\"a\">a</div>", "id"},
        {"Data", "<p data-role=\"x\">a</p>", "data-role"},
        {"Handler", "<p onclick=\"x()\">a</p>", "onclick"},
        {"No hash", "<en-media type=\"image/png\"/>", "hash"},
        {"No type", "<en-media hash=\"0123456789abcdef0123456789abcdef\"/>", "type"},
        {"Broken", "<p>unclosed", "well-formed"},
        {" leading blank", "<p>a</p>", "Note.title"},
    };
    for (const auto &c : cases) {
        try {
            Note out;
            (*noteStore)->createNote(out, aliceToken, TFakeEvernote::MakeNote(c.Title, c.Body));
            ADD_FAILURE() << "accepted: " << c.Title;
        } catch (const EDAMUserException &e) {
            EXPECT_NE(e.parameter.find(c.Parameter), std::string::npos) << c.Title << ": " << e.parameter;
            EXPECT_TRUE(e.errorCode == EDAMErrorCode::ENML_VALIDATION || e.errorCode == EDAMErrorCode::BAD_DATA_FORMAT)
                << c.Title;
        }
    }
    // A style attribute, an &nbsp; entity and a self-closed <br/> are accepted, and a note made
    // without a notebook lands in Inbox.
    Note ok;
    (*noteStore)->createNote(ok, aliceToken,
                             TFakeEvernote::MakeNote("Fine", "<div style=\"color:red\">a&nbsp;b<br/></div>"));
    EXPECT_EQ(ok.notebookGuid, inbox);

    // Content beyond EDAM_NOTE_CONTENT_LEN_MAX (5,242,880 bytes) is refused, as the service does.
    const size_t frame = TFakeEvernote::MakeEnml("").size();
    Note largest = TFakeEvernote::MakeNote("Largest", std::string(5242880 - frame, 'x'));
    ASSERT_EQ(largest.content.size(), 5242880u);
    Note out;
    (*noteStore)->createNote(out, aliceToken, largest);
    Note larger = TFakeEvernote::MakeNote("Larger", std::string(5242880 - frame + 1, 'x'));
    try {
        (*noteStore)->createNote(out, aliceToken, larger);
        ADD_FAILURE() << "content of " << larger.content.size() << " bytes was accepted";
    } catch (const EDAMUserException &e) {
        EXPECT_EQ(e.errorCode, EDAMErrorCode::BAD_DATA_FORMAT);
        EXPECT_EQ(e.parameter, "Note.content");
    }
}

TEST_F(EdamRoundTrip, LinkedNotebookWithItsOwnToken)
{
    std::vector<LinkedNotebook> links;
    (*noteStore)->listLinkedNotebooks(links, aliceToken);
    // The link carries the share name, stack and s2 note-store URL from bob's ShareNotebook in
    // SetUp, plus the global id used to authenticate.
    ASSERT_EQ(links.size(), 1u);
    const auto &ln = links[0];
    EXPECT_EQ(ln.guid, linked);
    EXPECT_EQ(ln.shareName, "Bob's recipes");
    EXPECT_EQ(ln.stack, "Shared");
    EXPECT_EQ(ln.noteStoreUrl, fake.NoteStoreUrl("s2"));
    ASSERT_FALSE(ln.sharedNotebookGlobalId.empty());

    // The shared notebook lives on bob's shard s2, so a separate client is made for it. Alice's
    // token exchanged there yields a new token that differs from both users' own.
    TNoteStoreClient shared(QString::fromStdString(ln.noteStoreUrl));
    AuthenticationResult auth;
    shared->authenticateToSharedNotebook(auth, ln.sharedNotebookGlobalId, aliceToken);
    const std::string sharedToken = auth.authenticationToken;
    EXPECT_FALSE(sharedToken.empty());
    EXPECT_TRUE(sharedToken != aliceToken && sharedToken != bobToken);

    SharedNotebook sn;
    // The shared token resolves to bob's Recipes notebook, and listTagsByNotebook sees only its
    // soup tag.
    shared->getSharedNotebookByAuth(sn, sharedToken);
    EXPECT_EQ(sn.notebookGuid, recipes);
    EXPECT_EQ(sn.userId, bob);

    std::vector<Tag> tags;
    shared->listTagsByNotebook(tags, sharedToken, recipes);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "soup");

    // The shared token reaches the shared notebook only, not bob's diary.
    NotesMetadataList list;
    shared->findNotesMetadata(list, sharedToken, NoteFilter(), 0, 10, FullSpec());
    EXPECT_EQ(Titles(list), std::vector<std::string>{"Tomato soup"});

    // Another user cannot take over alice's share.
    const int32_t eve = fake.AddUser("eve", "s1");
    const auto eveToken = TFakeEvernote::MakeToken("s1", eve);
    fake.AddToken(eve, eveToken);
    AuthenticationResult stolen;
    EXPECT_THROW(shared->authenticateToSharedNotebook(stolen, ln.sharedNotebookGlobalId, eveToken),
                 EDAMUserException);
}

TEST_F(EdamRoundTrip, TokenOfAnotherShardIsRefused)
{
    SyncState state;
    // bobToken was made for shard s2 while noteStore points at s1, so the s1 endpoint refuses it.
    EXPECT_THROW((*noteStore)->getSyncState(state, bobToken), EDAMUserException);
}

TEST_F(EdamRoundTrip, ThumbnailEndpointChecksTheAuthHeader)
{
    // The thumbnail endpoint is plain HTTP, called with httplib directly with the token in the
    // "auth" header. A good reply is a body starting with "BM" and Content-Type image/bmp.
    httplib::Client http("127.0.0.1", fake.Port());
    const std::string path = "/shard/s1/thm/note/" + noteAlpha + ".bmp?size=75";
    auto ok = http.Get(path, {{"auth", aliceToken}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body.substr(0, 2), "BM");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "image/bmp");

    auto noAuth = http.Get(path);
    ASSERT_TRUE(noAuth);
    EXPECT_EQ(noAuth->status, 401);
    // No header and bob's token both get 401, since the note belongs to alice; a guid the fake
    // does not know gets 404 even with a valid token.
    auto otherUser = http.Get(path, {{"auth", bobToken}});
    ASSERT_TRUE(otherUser);
    EXPECT_EQ(otherUser->status, 401);
    auto unknown = http.Get("/shard/s1/thm/note/00000000-0000-0000-0000-000000000000.bmp", {{"auth", aliceToken}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}
