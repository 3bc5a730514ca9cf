#ifndef TALVOR_TESTS_RUNTIME_SUPPORT_H
#define TALVOR_TESTS_RUNTIME_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "../storage/StorageTestSupport.h"
#include "core/oSingleton.h"
#include "objects/d_Session.h"
#include "objects/d_Transaction.h"
#include "objects/oCacheItem.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"
#include "tkite.h"

// Persistent classes of the runtime tests, shaped as schemac writes them.
struct Part : d_Object {
    d_Long value = 0;
};

struct Note : d_Object {
    d_Long number = 0;
    d_String text;
    d_Ref<Note> next;
    d_Long activations = 0;  // transient

    // What the hooks answer, for the trigger tests.
    static inline bool allowNew = true, allowUpdate = true, allowOnUpdate = true;
    void d_activate() override { ++activations; }
    bool d_beforeNew() override { return allowNew; }
    bool d_beforeUpdate() override { return allowUpdate; }
    bool d_onUpdate() override { return allowOnUpdate; }
};

struct Holder : d_Object {
    d_Long n = 0;
    Part first;
    Part second;
};

// Shaped as a collection block: a reference and a vector of values that is
// not a persistent object.
struct Block : d_Object {
    d_Ref_Any nextBlock;
    oVector<d_Ref_Any> values;
};

// A class whose compiled layout is not the one its description gives.
struct Wider : d_Object {
    d_Long a = 0;
    d_Long b = 0;
};

// The object runtime with its managers started through their singletons, and
// databases opened the way the storage tests open storages: a directory with
// the System reference segment, one reference segment per class and data
// segment 0, registered with the object manager under a stand-in handle.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Note::allowNew = Note::allowUpdate = Note::allowOnUpdate = true;
        oSingleton<oInterfaceManager>::start();
        oSingleton<oCacheManager>::start();
        oSingleton<oObjectManager>::start();
        oSingleton<oSessionManager>::start();
    }

    void TearDown() override {
        // Sessions go first: they abort what is still open.
        oSingleton<oSessionManager>::shutdown();
        oSingleton<oObjectManager>::shutdown();
        oSingleton<oCacheManager>::shutdown();
        oSingleton<oInterfaceManager>::shutdown();
    }

    static oObjectManager *objects() { return oObjectManager::getInstance(); }
    static oCacheManager *cache() { return oCacheManager::getInstance(); }

    // The classes in id order from 100, as describe() registers them: each
    // gets its reference segment.
    virtual std::vector<std::string> classNames() const { return {"Part", "Note", "Holder", "Block", "Wider"}; }

    // Registers the test classes in a domain named after the database.
    virtual void describe(const std::string &domain) {
        using M = oMember;
        oInterfaceManager *registry = oInterfaceManager::getInstance();
        registry->createDomain(domain.c_str(), oInterfaceManager::START_USER_CLASSES);
        auto persistent = [&](const char *name) {
            oClass *cls = new oClass(name);
            cls->makePersistent();
            return cls;
        };
        oClass *part = persistent("Part");
        part->addProperty("value", M::tLong, M::PERSISTENT);
        registry->registerInterface(domain.c_str(), part);  // 100
        oClass *note = persistent("Note");
        note->addProperty("number", M::tLong, M::PERSISTENT);
        note->addProperty("text", M::tString, M::PERSISTENT);
        note->addProperty("next", M::tRef, M::PERSISTENT);
        note->addProperty("activations", M::tLong, M::TRANSIENT);
        registry->registerInterface(domain.c_str(), note);  // 101
        oClass *holder = persistent("Holder");
        holder->addProperty("n", M::tLong, M::PERSISTENT);
        holder->addProperty("first", M::tObject, M::PERSISTENT, d_String((domain + "::Part").c_str()));
        holder->addProperty("second", M::tObject, M::PERSISTENT, d_String((domain + "::Part").c_str()));
        registry->registerInterface(domain.c_str(), holder);  // 102
        oClass *block = persistent("Block");
        block->addProperty("nextBlock", M::tRef, M::PERSISTENT);
        block->addProperty("values", M::tVector, M::PERSISTENT, d_String("System::oVector"));
        registry->registerInterface(domain.c_str(), block);  // 103
        oClass *wider = persistent("Wider");
        wider->addProperty("a", M::tLong, M::PERSISTENT);
        registry->registerInterface(domain.c_str(), wider);  // 104: b is missing
    }

    // Creates (or, when `fresh` is false, reopens) the database `name`.
    d_Database *open(const std::string &name, bool fresh = true) {
        std::string dirPath = dir.file(name);
        if (fresh) std::system(("mkdir -p '" + dirPath + "'").c_str());
        describe(name);
        oDomain *domain = oInterfaceManager::getInstance()->searchDomain(name.c_str());
        std::unique_ptr<oStorage> storage(new oStorage());
        storage->open((dirPath + "/" + name).c_str(), domain);
        std::vector<std::string> refs = {"System"};
        for (const std::string &name : classNames()) refs.push_back(name);
        for (const std::string &ref : refs) {
            std::string base = dirPath + "/" + ref;
            if (fresh) {
                storage->addRef(base.c_str(), 4096, 4096);
            } else {
                storage->openRef(base.c_str());
            }
        }
        std::string data = dirPath + "/data";
        if (fresh) {
            storage->addData(data.c_str(), 8192, 8192);
        } else {
            storage->openData(data.c_str());
        }
        d_Database *handle = reinterpret_cast<d_Database *>(&handles[name]);
        objects()->addStorage(storage.get());
        objects()->addHandle(handle, storage.get());
        storage.release();
        return handle;
    }

    // Closes the database and forgets its classes.
    void close(d_Database *db, const std::string &name) {
        objects()->closeStorage(objects()->getStorage(db));
        oInterfaceManager::getInstance()->deleteDomain(name.c_str());
    }

    unsigned char idOf(d_Database *db) { return static_cast<unsigned char>(objects()->getStorage(db)->getId()); }

    // The record bytes stored for an identifier, "<absent>" when none.
    std::string stored(const oObjectId &oid) {
        d_Binary data;
        oStorage *storage = objects()->getStorage(oid.database);
        if (!storage->getRecord(oInterfaceManager::getRefId(oid.classId), oid.record, data)) return "<absent>";
        return std::string(data.data(), data.getLength());
    }

    // A committed Note in its own transaction; its identifier.
    oObjectId commitNote(d_Database *db, long number, const char *text = "") {
        d_Transaction tx;
        tx.begin();
        Note *note = new (db, "Note") Note;
        note->number = number;
        note->text = text;
        tx.checkpoint();  // gives the number
        oObjectId oid = note->get_oid();
        tx.commit();
        return oid;
    }

    TempDir dir;
    std::map<std::string, char> handles;
};

// Kind chain of the error an operation raised.
template <class Operation>
std::vector<long> kindsOf(Operation operation) {
    return catchError(operation).kinds;
}

#endif
