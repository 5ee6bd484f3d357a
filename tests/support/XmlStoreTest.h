#pragma once

#include "foundation/XmlFile.h"
#include "support/TempDir.h"

#include <memory>

namespace testsupport {

// Tests of the XML key/value store and of what reads and writes through it.
class XmlStoreTest : public TempDirTest {
protected:
    // A store on a hand-written document below the element "root".
    std::unique_ptr<TXMLIniFileTavro> StoreOn(const QByteArray &ABody)
    {
        const QString path = WriteFile("store.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>" + ABody + "</root>");
        auto store = std::make_unique<TXMLIniFileTavro>(path);
        store->SetAutoUpdate(false);
        return store;
    }

    // Saves the store, reopens its file and hands the new store back.
    std::unique_ptr<TXMLIniFileTavro> Reloaded(std::unique_ptr<TXMLIniFileTavro> AStore)
    {
        const QString path = AStore->FileName();
        AStore->UpdateFile();
        AStore.reset();
        return std::make_unique<TXMLIniFileTavro>(path);
    }
};

} // namespace testsupport
