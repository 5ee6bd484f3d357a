#pragma once

// The records of the program's JSON files. Field names are the JSON member names
// and their order is the order in the file, so neither may change.

#include "JsonMapping.h"

// "config.json"
struct TSorvanelConfig {
    qint32 searchWordsWaitMSec = 0;
    qint32 searchMax = 0;
    qint32 searchLimit = 0;
    bool useEvernoteResourceCache = false;
    QString EvernoteResourceCachePath;
    qint32 logLevel = 0;
    bool requiredWords = false;
    qint32 searchFirstCount = 0;
    bool openEvernoteWebLink = false;
    bool summaryMouseScrollFixed = false;
    bool alwaysOpenFirstTab = false;
    bool scrollPosSave = false;
    bool displaySeconds = false;

    bool operator==(const TSorvanelConfig &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TSorvanelConfig;
        return std::tuple{TJsonField{"searchWordsWaitMSec", &R::searchWordsWaitMSec},
                          TJsonField{"searchMax", &R::searchMax},
                          TJsonField{"searchLimit", &R::searchLimit},
                          TJsonField{"useEvernoteResourceCache", &R::useEvernoteResourceCache},
                          TJsonField{"EvernoteResourceCachePath", &R::EvernoteResourceCachePath},
                          TJsonField{"logLevel", &R::logLevel},
                          TJsonField{"requiredWords", &R::requiredWords},
                          TJsonField{"searchFirstCount", &R::searchFirstCount},
                          TJsonField{"openEvernoteWebLink", &R::openEvernoteWebLink},
                          TJsonField{"summaryMouseScrollFixed", &R::summaryMouseScrollFixed},
                          TJsonField{"alwaysOpenFirstTab", &R::alwaysOpenFirstTab},
                          TJsonField{"scrollPosSave", &R::scrollPosSave},
                          TJsonField{"displaySeconds", &R::displaySeconds}};
    }
};

// The settings used when "config.json" is missing.
TSorvanelConfig DefaultSorvanelConfig();

// "preference.json"
struct TSorvanelPreference {
    quint8 listType = 0;
    bool showCount = false;
    bool showSummary = false;
    bool showThumbnail = false;
    quint8 sortOrder = 0;
    bool sortAsc = false;

    bool operator==(const TSorvanelPreference &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TSorvanelPreference;
        return std::tuple{TJsonField{"listType", &R::listType},     TJsonField{"showCount", &R::showCount},
                          TJsonField{"showSummary", &R::showSummary}, TJsonField{"showThumbnail", &R::showThumbnail},
                          TJsonField{"sortOrder", &R::sortOrder},   TJsonField{"sortAsc", &R::sortAsc}};
    }
};

// The view state used when "preference.json" is missing.
TSorvanelPreference DefaultSorvanelPreference();

// One entry of "accounts.json"; the token is stored enciphered.
struct TEvernoteAccount {
    QString token;
    QString shard;
    QString storeUrl;
    qint32 userid = 0;
    QDateTime created;
    QDateTime expiry;
    bool disable = false;
    QString browserPath;
    QString browserOption;

    bool operator==(const TEvernoteAccount &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TEvernoteAccount;
        return std::tuple{TJsonField{"token", &R::token},          TJsonField{"shard", &R::shard},
                          TJsonField{"storeUrl", &R::storeUrl},    TJsonField{"userid", &R::userid},
                          TJsonField{"created", &R::created},      TJsonField{"expiry", &R::expiry},
                          TJsonField{"disable", &R::disable},      TJsonField{"browserPath", &R::browserPath},
                          TJsonField{"browserOption", &R::browserOption}};
    }
};

// "accounts.json"
struct TEvernoteAccountList {
    QList<TEvernoteAccount> accounts;

    bool operator==(const TEvernoteAccountList &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"accounts", &TEvernoteAccountList::accounts}};
    }
};

// One toolbar shortcut of "shortcut.json".
struct TFavoriteRecord {
    QString name;
    QString shard;
    qint32 userId = 0;
    QString notebookGuid;
    QString tagGuid;
    QString noteGuid;
    QString linkedNotebookGuid;
    QString stack;
    QString words;

    bool operator==(const TFavoriteRecord &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TFavoriteRecord;
        return std::tuple{TJsonField{"name", &R::name},
                          TJsonField{"shard", &R::shard},
                          TJsonField{"userId", &R::userId},
                          TJsonField{"notebookGuid", &R::notebookGuid},
                          TJsonField{"tagGuid", &R::tagGuid},
                          TJsonField{"noteGuid", &R::noteGuid},
                          TJsonField{"linkedNotebookGuid", &R::linkedNotebookGuid},
                          TJsonField{"stack", &R::stack},
                          TJsonField{"words", &R::words}};
    }
};

// "shortcut.json"
struct TFavoriteRecordList {
    QList<TFavoriteRecord> favorites;

    bool operator==(const TFavoriteRecordList &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"favorites", &TFavoriteRecordList::favorites}};
    }
};

// One numbered word shortcut of "shortcutWords.json".
struct TWordsShortcut {
    qint32 number = 0;
    QString words;

    bool operator==(const TWordsShortcut &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"number", &TWordsShortcut::number}, TJsonField{"words", &TWordsShortcut::words}};
    }
};

// "shortcutWords.json"
struct TWordsShortcutList {
    QList<TWordsShortcut> shortcuts;

    bool operator==(const TWordsShortcutList &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"shortcuts", &TWordsShortcutList::shortcuts}};
    }
};

// The colour of one tag name in "tagcolor.json".
struct TTagColor {
    QString tag;
    TColor color = 0;

    bool operator==(const TTagColor &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"tag", &TTagColor::tag}, TJsonField{"color", &TTagColor::color}};
    }
};

// "tagcolor.json"
struct TTagColorList {
    QList<TTagColor> tagcolors;

    bool operator==(const TTagColorList &) const = default;
    static constexpr auto JsonFields() { return std::tuple{TJsonField{"tagcolors", &TTagColorList::tagcolors}}; }
};

// A tag entry of "note.json".
struct TJsonTagItem {
    QString guid;
    QString name;

    bool operator==(const TJsonTagItem &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"guid", &TJsonTagItem::guid}, TJsonField{"name", &TJsonTagItem::name}};
    }
};

// A resource entry of "note.json".
struct TJsonResourceItem {
    QString hash;
    QString mime;
    QString guid;
    QString filename;
    qint64 size = 0;
    bool attachment = false;
    qint32 updateSequenceNum = 0;

    bool operator==(const TJsonResourceItem &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TJsonResourceItem;
        return std::tuple{TJsonField{"hash", &R::hash},       TJsonField{"mime", &R::mime},
                          TJsonField{"guid", &R::guid},       TJsonField{"filename", &R::filename},
                          TJsonField{"size", &R::size},       TJsonField{"attachment", &R::attachment},
                          TJsonField{"updateSequenceNum", &R::updateSequenceNum}};
    }
};

// "note.json" of a note's content cache folder, also read by the page scripts.
struct TJsonNoteItem {
    QString noteGuid;
    qint32 noteUpdateSequenceNum = 0;
    QString noteTitle;
    QString notebookGuid;
    QString notebookName;
    QString linkedNotebookGuid;
    QString linkedNotebookName;
    QList<TJsonTagItem> tags;
    QString sourceUrl;
    bool includeCrypto = false;
    QString resourceCacheDirectory;
    QList<TJsonResourceItem> resources;

    bool operator==(const TJsonNoteItem &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TJsonNoteItem;
        return std::tuple{TJsonField{"noteGuid", &R::noteGuid},
                          TJsonField{"noteUpdateSequenceNum", &R::noteUpdateSequenceNum},
                          TJsonField{"noteTitle", &R::noteTitle},
                          TJsonField{"notebookGuid", &R::notebookGuid},
                          TJsonField{"notebookName", &R::notebookName},
                          TJsonField{"linkedNotebookGuid", &R::linkedNotebookGuid},
                          TJsonField{"linkedNotebookName", &R::linkedNotebookName},
                          TJsonField{"tags", &R::tags},
                          TJsonField{"sourceUrl", &R::sourceUrl},
                          TJsonField{"includeCrypto", &R::includeCrypto},
                          TJsonField{"resourceCacheDirectory", &R::resourceCacheDirectory},
                          TJsonField{"resources", &R::resources}};
    }
};

// The desktop Evernote application's ".meta" file of a cached resource (read only).
struct TJsonEvernoteResourceAttribute {
    QString mime;
    qint64 expires = 0;
    QString etag;
    qint32 ttl = 0;
    bool isValid = false;

    bool operator==(const TJsonEvernoteResourceAttribute &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TJsonEvernoteResourceAttribute;
        return std::tuple{TJsonField{"mime", &R::mime}, TJsonField{"expires", &R::expires},
                          TJsonField{"etag", &R::etag}, TJsonField{"ttl", &R::ttl},
                          TJsonField{"isValid", &R::isValid}};
    }
};

// The user cache of an account: the few user fields the program shows, and the
// sync state's userLastUpdated (milliseconds since the Unix epoch) they belong to.
struct TSimpleUserStoreUser {
    qint32 id = 0;
    QString username;
    QString name;
    QString timezone;
    QString shardId;
    qint64 userLastUpdated = 0;

    bool operator==(const TSimpleUserStoreUser &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TSimpleUserStoreUser;
        return std::tuple{TJsonField{"id", &R::id},           TJsonField{"username", &R::username},
                          TJsonField{"name", &R::name},       TJsonField{"timezone", &R::timezone},
                          TJsonField{"shardId", &R::shardId}, TJsonField{"userLastUpdated", &R::userLastUpdated}};
    }
};

// An unsaved new note, kept as a draft.
struct TEditTextNoteData {
    qint32 userId = 0;
    QString title;
    QString contentText;
    QString contentXml;
    QString notebookGuid;
    QString tags;
    QStringList files;
    qint32 markdownIndex = 0;

    bool operator==(const TEditTextNoteData &) const = default;
    static constexpr auto JsonFields()
    {
        using R = TEditTextNoteData;
        return std::tuple{TJsonField{"userId", &R::userId},
                          TJsonField{"title", &R::title},
                          TJsonField{"contentText", &R::contentText},
                          TJsonField{"contentXml", &R::contentXml},
                          TJsonField{"notebookGuid", &R::notebookGuid},
                          TJsonField{"tags", &R::tags},
                          TJsonField{"files", &R::files},
                          TJsonField{"markdownIndex", &R::markdownIndex}};
    }
};

// "scroll.json": a note page's scroll position in CSS pixels.
struct TScrollPos {
    qint32 x = 0;
    qint32 y = 0;

    bool operator==(const TScrollPos &) const = default;
    static constexpr auto JsonFields()
    {
        return std::tuple{TJsonField{"x", &TScrollPos::x}, TJsonField{"y", &TScrollPos::y}};
    }
};
