#include "FakeSampleData.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace {

std::string MakePng(int AWidth, int AHeight, const QColor &AColor)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    for (int x = 0; x < AWidth; ++x)
        image.setPixelColor(x, (x * AHeight) / AWidth, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

const char *const kWords[] = {"garden", "invoice", "travel", "recipe", "meeting", "rocket", "library", "budget"};

} // namespace

std::vector<TSampleAccount> FillSampleData(TFakeEvernote &AFake)
{
    std::vector<TSampleAccount> accounts;
    const int32_t ada = AFake.AddUser("ada", "s1", "Ada Sample", "Europe/Berlin");
    const int32_t ben = AFake.AddUser("ben", "s2", "Ben Sample", "Asia/Tokyo");
    for (const auto &[id, name, shard] : {std::tuple{ada, "ada", "s1"}, std::tuple{ben, "ben", "s2"}}) {
        const std::string token = TFakeEvernote::MakeToken(shard, id);
        AFake.AddToken(id, token);
        accounts.push_back({id, name, shard, token});
    }

    const std::vector<std::string> adaBooks{
        AFake.AddNotebook(ada, "Inbox"),           AFake.AddNotebook(ada, "Projects", "Work"),
        AFake.AddNotebook(ada, "Meetings", "Work"), AFake.AddNotebook(ada, "Recipes", "Home"),
        AFake.AddNotebook(ada, "Travel", "Home")};
    const std::string todo = AFake.AddTag(ada, "todo");
    const std::vector<std::string> adaTags{todo, AFake.AddTag(ada, "urgent", todo), AFake.AddTag(ada, "reference"),
                                           AFake.AddTag(ada, "日本語")};

    for (int i = 0; i < 36; ++i) {
        const std::string word = kWords[i % 8];
        std::string body = "<h2>" + word + " " + std::to_string(i + 1) + "</h2><p>Sample note about " + word +
                           ", with <b>bold</b> and <i>italic</i> text.</p><ul><li>first</li><li>second</li></ul>";
        auto note = TFakeEvernote::MakeNote("Sample " + word + " " + std::to_string(i + 1), {},
                                            adaBooks[static_cast<size_t>(i) % adaBooks.size()]);
        std::vector<evernote::edam::Resource> resources;
        if (i % 3 == 0) {
            const QColor colour = QColor::fromHsv((i * 37) % 360, 160, 220);
            resources.push_back(TFakeEvernote::MakeResource("image/png", MakePng(160, 100, colour),
                                                            "picture-" + std::to_string(i + 1) + ".png"));
        }
        if (i % 5 == 0)
            resources.push_back(TFakeEvernote::MakeResource(
                "text/plain", "Attached text of note " + std::to_string(i + 1) + "\n",
                "notes-" + std::to_string(i + 1) + ".txt", true));
        for (const auto &r : resources)
            body += "<div>" + TFakeEvernote::MediaTag(r) + "</div>";
        note.__set_content(TFakeEvernote::MakeEnml(body));
        note.__set_resources(resources);
        std::vector<std::string> tags;
        if (i % 2 == 0)
            tags.push_back(adaTags[static_cast<size_t>(i / 2) % adaTags.size()]);
        note.__set_tagGuids(tags);
        const int64_t day = 24LL * 3600 * 1000;
        note.__set_created(1704067200000LL + i * day);
        note.__set_updated(1704067200000LL + i * day + (i % 7) * 3600 * 1000);
        if (i % 12 == 11)
            note.__set_active(false);
        evernote::edam::NoteAttributes attrs;
        if (i % 4 == 1)
            attrs.__set_sourceURL("https://example.org/" + word);
        note.__set_attributes(attrs);
        AFake.AddNote(ada, note);
    }

    const std::string benBook = AFake.AddNotebook(ben, "Shared plans");
    const std::string benPrivate = AFake.AddNotebook(ben, "Private");
    const std::string benTag = AFake.AddTag(ben, "plan");
    for (int i = 0; i < 8; ++i) {
        auto note = TFakeEvernote::MakeNote("Plan " + std::to_string(i + 1),
                                            "<p>Step " + std::to_string(i + 1) + " of the shared plan.</p>",
                                            i % 4 == 3 ? benPrivate : benBook);
        note.__set_tagGuids({benTag});
        AFake.AddNote(ben, note);
    }
    AFake.ShareNotebook(ben, benBook, ada, "Ben's shared plans", "Shared");
    return accounts;
}
