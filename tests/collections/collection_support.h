#ifndef TALVOR_TESTS_COLLECTION_SUPPORT_H
#define TALVOR_TESTS_COLLECTION_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../storage/StorageTestSupport.h"
#include "collections/oCollectionClasses.h"
#include "core/oLittleEndian.h"
#include "core/oSingleton.h"
#include "objects/d_Transaction.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"
#include "tkite.h"

// Persistent classes of the collection tests, shaped as schemac writes them.
struct Item : d_Object {
    d_Long number = 0;
};

// Embedded collections followed by further members: their offsets only come
// out right when the collections are described with their compiled sizes.
struct Shelf : d_Object {
    d_Long code = 0;
    d_Dictionary<d_String, d_Ref_Any> index;
    d_Varray<d_Ref<Item> > items;
    d_Short after = 0;
    d_String label;
    d_Char flag = 0;
};

typedef d_Varray<d_Ref<Item> > ItemVarray;
typedef d_Dictionary<d_String, d_Ref_Any> Names;
typedef d_Association<d_String, d_Ref_Any> NameEntry;

// The runtime's managers and the System classes of the collections; user
// classes Item (100) and Shelf (101) in a domain named after each database.
class CollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        oSingleton<oInterfaceManager>::start();
        oSingleton<oCacheManager>::start();
        oSingleton<oObjectManager>::start();
        oSingleton<oSessionManager>::start();
        ASSERT_TRUE(oCollectionClasses::registerClasses());
    }

    void TearDown() override {
        oSingleton<oSessionManager>::shutdown();
        oSingleton<oObjectManager>::shutdown();
        oSingleton<oCacheManager>::shutdown();
        oSingleton<oInterfaceManager>::shutdown();
    }

    static oInterfaceManager *registry() { return oInterfaceManager::getInstance(); }
    static oObjectManager *objects() { return oObjectManager::getInstance(); }
    static oClass *systemClass(const char *name) {
        return static_cast<oClass *>(registry()->searchInterface(oInterfaceManager::SYSTEM_DOMAIN, name));
    }

    // Registers Item and Shelf in the named domain.
    static void describe(const std::string &domain) {
        using M = oMember;
        registry()->createDomain(domain.c_str(), oInterfaceManager::START_USER_CLASSES);
        oClass *item = new oClass("Item");
        item->makePersistent();
        item->addProperty("number", M::tLong, M::PERSISTENT);
        registry()->registerInterface(domain.c_str(), item);
        oClass *shelf = new oClass("Shelf");
        shelf->makePersistent();
        shelf->addProperty("code", M::tLong, M::PERSISTENT);
        shelf->addProperty("index", M::tObject, M::PERSISTENT, d_String("System::d_Dictionary"));
        shelf->addProperty("items", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
        shelf->addProperty("after", M::tShort, M::PERSISTENT);
        shelf->addProperty("label", M::tString, M::PERSISTENT);
        shelf->addProperty("flag", M::tChar, M::PERSISTENT);
        registry()->registerInterface(domain.c_str(), shelf);
    }

    // Creates (or, with `fresh` false, reopens) the database `name`: a
    // directory holding reference segment 0 for the System objects, one
    // reference segment per class of its domain, and data segment 0.
    d_Database *open(const std::string &name, bool fresh = true) {
        std::string home = dir.file(name);
        if (fresh) std::system(("mkdir -p '" + home + "'").c_str());
        describe(name);
        oDomain *domain = registry()->searchDomain(name.c_str());
        std::unique_ptr<oStorage> storage(new oStorage());
        storage->open((home + "/" + name).c_str(), domain);
        std::vector<std::string> refs = {"System"};
        for (unsigned short slot = 0; slot < domain->getCount(); ++slot)
            refs.push_back(domain->getInterface(slot)->getName().c_str());
        for (const std::string &ref : refs) {
            std::string path = home + "/" + ref;
            fresh ? storage->addRef(path.c_str(), 4096, 4096) : storage->openRef(path.c_str());
        }
        std::string data = home + "/data";
        fresh ? storage->addData(data.c_str(), 8192, 8192) : storage->openData(data.c_str());
        d_Database *handle = reinterpret_cast<d_Database *>(&handles[name]);
        objects()->addStorage(storage.get());
        objects()->addHandle(handle, storage.get());
        storage.release();
        return handle;
    }

    void close(d_Database *db, const std::string &name) {
        objects()->closeStorage(objects()->getStorage(db));
        registry()->deleteDomain(name.c_str());
    }

    d_Database *reopen(d_Database *db, const std::string &name) {
        close(db, name);
        return open(name, false);
    }

    // The record stored for an identifier; "<absent>" when there is none.
    std::string stored(const oObjectId &oid) {
        d_Binary data;
        oStorage *storage = objects()->getStorage(oid.database);
        if (!storage->getRecord(oInterfaceManager::getRefId(oid.classId), oid.record, data)) return "<absent>";
        return std::string(data.data(), data.getLength());
    }

    TempDir dir;
    std::map<std::string, char> handles;
};

inline std::string u32Bytes(std::uint32_t number) {
    char bytes[4];
    oLittleEndian::put32(bytes, number);
    return std::string(bytes, 4);
}

inline std::string u16Bytes(std::uint16_t number) {
    return std::string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
}

// The 8 record bytes of an identifier.
inline std::string idBytes(const oObjectId &oid) {
    return std::string{static_cast<char>(oid.valid), static_cast<char>(oid.database)} + u16Bytes(oid.classId) +
           u32Bytes(oid.record);
}

// Every element of a collection, in iteration order.
template <class T>
std::vector<T> elementsOf(const d_Collection<T> &collection) {
    std::vector<T> elements;
    d_Iterator<T> it = collection.create_iterator();
    T element;
    while (it.next(element)) elements.push_back(element);
    return elements;
}

#endif
