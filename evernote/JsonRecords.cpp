#include "JsonRecords.h"

TSorvanelConfig DefaultSorvanelConfig()
{
    TSorvanelConfig config;
    config.searchWordsWaitMSec = 500;
    config.searchMax = 100;
    config.searchLimit = 50;
    config.useEvernoteResourceCache = true;
    // Kept as the unexpanded text the settings dialog shows; the variable is
    // expanded where the folder is used. "/" separates: a backslash would be part of a
    // folder name here.
    config.EvernoteResourceCachePath = QStringLiteral("%APPDATA%/Evernote/resource-cache");
    config.logLevel = 0;
    config.requiredWords = false;
    config.searchFirstCount = 0;
    config.openEvernoteWebLink = true;
    config.summaryMouseScrollFixed = false;
    config.alwaysOpenFirstTab = false;
    config.scrollPosSave = false;
    config.displaySeconds = false;
    return config;
}

TSorvanelPreference DefaultSorvanelPreference()
{
    TSorvanelPreference preference;
    preference.listType = 0;
    preference.sortOrder = 2;
    preference.sortAsc = false;
    return preference;
}
