/*
 * Tests the registry from the RegistryTest fixture: per-domain class ids, and lookup by id and by
 * name with fallback to the System domain. It also covers deleting the domain named by a database
 * path, member search through bases, counts of embedded members, concurrent registration, and that
 * methods take no space. Classes in System get ids from 0; those in any other domain get ids from
 * 100, in registration order. A lookup that misses in an existing user domain is retried in
 * System, while an unknown domain name gives null.
 */
#include <set>
#include <thread>
#include <vector>

#include "schema/oClass.h"
#include "schema_fixture.h"

namespace {
class Registry : public RegistryTest {
protected:
    // Registers a new class in the named domain, creating the domain on first use, and expects
    // success.
    oClass *registerClass(const char *domain, const char *name) {
        oClass *cls = new oClass(name);
        EXPECT_TRUE(registry->registerInterface(domain, cls));
        return cls;
    }
};

TEST_F(Registry, GivesIdsInRegistrationOrder) {
    oClass *system0 = registerClass("System", "d_Collection");
    oClass *first = registerClass("bank", "Account");
    oClass *second = registerClass("bank", "Person");
    oClass *third = registerClass("bank", "Customer");
    EXPECT_EQ(system0->getId(), 0);
    // bank's first class gets 100, and the later ones count up from there.
    EXPECT_EQ(first->getId(), 100);
    EXPECT_EQ(second->getId(), 101);
    EXPECT_EQ(third->getId(), 102);
    // The shown cases: 100 gives 1, 102 gives 3, and both 0 and 99 give 0.
    EXPECT_EQ(oInterfaceManager::getRefId(first->getId()), 1);
    EXPECT_EQ(oInterfaceManager::getRefId(third->getId()), 3);
    EXPECT_EQ(oInterfaceManager::getRefId(system0->getId()), 0);
    EXPECT_EQ(oInterfaceManager::getRefId(99), 0);
    EXPECT_EQ(first->getDomain(), registry->searchDomain("bank"));

    oDomain *bank = registry->searchDomain("bank");
    EXPECT_EQ(registry->searchInterface(bank, static_cast<unsigned short>(101)), second);
    EXPECT_EQ(registry->searchInterface(bank, static_cast<unsigned short>(103)), nullptr);
    // Id 0 is below 100, so System answers even when bank is given; 103 was never handed out.
    EXPECT_EQ(registry->searchInterface(bank, static_cast<unsigned short>(0)), system0);
    // A null domain searches System only, so the user id 100 is not found.
    EXPECT_EQ(registry->searchInterface(static_cast<const oDomain *>(nullptr), static_cast<unsigned short>(0)),
              system0);
    EXPECT_EQ(registry->searchInterface(static_cast<const oDomain *>(nullptr), static_cast<unsigned short>(100)),
              nullptr);
}

TEST_F(Registry, SystemIdsIgnoreTheGivenDomain) {
    oClass *system[6];
    for (int i = 0; i < 6; ++i) {
        d_String name("sys");
        name += i;
        system[i] = registerClass("System", name.c_str());
    }
    registerClass("bank", "Account");
    // Ids 0 to 5 went to System, so asking bank for 5 returns the System class.
    EXPECT_EQ(registry->searchInterface(registry->searchDomain("bank"), static_cast<unsigned short>(5)), system[5]);
    EXPECT_EQ(registry->searchInterface(registry->getSystemDomain(), static_cast<unsigned short>(5)), system[5]);
}

TEST_F(Registry, LooksUpByNameWithSystemFallback) {
    oClass *varray = registerClass("System", "d_Varray");
    oClass *account = registerClass("bank", "Account");
    oClass *shadow = registerClass("bank", "d_Varray");
    registry->createDomain("empty", oInterfaceManager::START_USER_CLASSES);

    // empty has no d_Varray, so System answers; an unknown domain name gets no fallback.
    EXPECT_EQ(registry->searchInterface("empty", "d_Varray"), varray);
    EXPECT_EQ(registry->searchInterface("nowhere", "d_Varray"), nullptr);
    // bank's own d_Varray hides System's, and a System lookup never looks into user domains.
    EXPECT_EQ(registry->searchInterface("bank", "d_Varray"), shadow);
    EXPECT_EQ(registry->searchInterface("System", "d_Varray"), varray);
    EXPECT_EQ(registry->searchInterface("System", "Account"), nullptr);
    EXPECT_EQ(registry->searchInterface("bank", "Missing"), nullptr);
    EXPECT_EQ(registry->searchInterface(registry->searchDomain("bank"), "Account"), account);
    EXPECT_EQ(registry->searchInterface(static_cast<const oDomain *>(nullptr), "d_Varray"), varray);

    // The storage of a database is known through the domain it set itself on.
    oStorage *storage = reinterpret_cast<oStorage *>(0x1000);
    // After setStorage on bank, a lookup by that storage finds bank's d_Varray; a null storage
    // falls back to System.
    registry->searchDomain("bank")->setStorage(storage);
    EXPECT_EQ(registry->searchInterface(storage, "d_Varray"), shadow);
    EXPECT_EQ(registry->searchInterface(static_cast<const oStorage *>(nullptr), "d_Varray"), varray);
}

TEST_F(Registry, DeletesADomainByPath) {
    registerClass("accounts", "Account");
    registerClass("other", "Thing");
    // Only the last component, accounts, names the domain, so other stays.
    registry->deleteDomain("/data/bank/accounts");
    EXPECT_EQ(registry->searchDomain("accounts"), nullptr);
    EXPECT_NE(registry->searchDomain("other"), nullptr);
    // Deleting a name that has no domain does nothing.
    registry->deleteDomain("/data/bank/accounts");  // nothing left to delete
    registry->deleteDomain("other");
    EXPECT_EQ(registry->searchDomain("other"), nullptr);

    // A database named System must not take the System domain with it.
    oClass *kept = registerClass("System", "d_Collection");
    registry->deleteDomain("/data/System");
    EXPECT_EQ(registry->searchInterface("System", "d_Collection"), kept);

    // A new domain of the same name starts again at id 100.
    EXPECT_EQ(registerClass("accounts", "Again")->getId(), 100);
}

// A database's domain is named by the last component of its path, split after
// the last backslash or else after the last slash; closing must find it again.
TEST_F(Registry, DeletesTheDomainNamedByTheLastPathComponent) {
    const struct {
        const char *path;
        const char *domain;
    } cases[] = {
        {"/data/bank/accounts", "accounts"},
        {"C:\\data\\ledger", "ledger"},
        {"a\\b/c", "b/c"},  // a backslash wins over a later slash
        {"plain", "plain"},
    };
    // Each pass creates other and deletes it at the end, so every pass starts from the same
    // domains and checks that the path deletion spared other.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.path);
        registerClass(entry.domain, "Account");
        registerClass("other", "Thing");
        registry->deleteDomain(entry.path);
        EXPECT_EQ(registry->searchDomain(entry.domain), nullptr);
        EXPECT_NE(registry->searchDomain("other"), nullptr);
        registry->deleteDomain("other");
    }
}

TEST_F(Registry, NoDomainWithoutAName) {
    oClass cls("Orphan");
    // A null domain name is refused, and the class is left without a domain.
    EXPECT_FALSE(registry->registerInterface(nullptr, &cls));
    EXPECT_EQ(cls.getDomain(), nullptr);
    EXPECT_EQ(registry->createDomain(nullptr, oInterfaceManager::START_USER_CLASSES), nullptr);
    EXPECT_EQ(registry->searchInterface(static_cast<const oDomain *>(nullptr), "Orphan"), nullptr);
}

TEST_F(Registry, SearchMemberLooksOneBaseLevelDeepAndTheInheritedSearchEveryLevel) {
    oClass *grand = new oClass("Grand");
    grand->makePersistent();
    grand->addProperty("old", oMember::tLong, oMember::PERSISTENT);
    oClass *parent = new oClass("Parent");
    parent->addBase(grand);
    parent->addProperty("name", oMember::tString, oMember::PERSISTENT);
    oClass *child = new oClass("Child");
    child->addBase(parent);
    oProperty *own = child->addProperty("name", oMember::tString, oMember::PERSISTENT);
    registry->registerInterface("family", grand);
    registry->registerInterface("family", parent);
    registry->registerInterface("family", child);

    // searchMember looks at the class's own members and its direct bases' members. So parent finds
    // grand's old, child does not, and child's own name hides parent's.
    EXPECT_EQ(child->searchMember("name"), own);
    EXPECT_EQ(parent->searchMember("old"), grand->getMembers()[0]);
    EXPECT_EQ(child->searchMember("old"), nullptr);
    EXPECT_EQ(child->searchMember("missing"), nullptr);

    // Through every ancestor, the nearest declaration first.
    EXPECT_EQ(child->searchInheritedMember("old"), grand->getMembers()[0]);
    EXPECT_EQ(child->searchInheritedMember("name"), own);
    EXPECT_EQ(parent->searchInheritedMember("name"), parent->getMembers()[0]);
    EXPECT_EQ(child->searchInheritedMember("missing"), nullptr);
    EXPECT_EQ(grand->searchInheritedMember("name"), nullptr);
}

TEST_F(Registry, CountsEmbeddedMembersThroughBases) {
    oClass *varray = new oClass("d_Varray");
    varray->makePersistent();
    registry->registerInterface("System", varray);
    oClass *holder = new oClass("Holder");
    holder->makePersistent();
    // A Domain::Name string names the embedded class; System::d_Varray resolves, and the member's
    // memory size becomes varray's embedded size.
    oProperty *resolved = holder->addProperty("list", oMember::tObject, oMember::PERSISTENT, "System::d_Varray");
    oProperty *unresolved = holder->addProperty("gone", oMember::tObject, oMember::PERSISTENT, "System::Nothing");
    holder->addProperty("plain", oMember::tString, oMember::PERSISTENT, "");
    holder->addProperty("bare", oMember::tObject, oMember::PERSISTENT, "NoColons");
    EXPECT_EQ(resolved->getEmbeddedInterface(), varray);
    EXPECT_EQ(resolved->getMemorySize(), varray->getEmbeddedSize());
    EXPECT_EQ(unresolved->getEmbeddedInterface(), nullptr);
    // An unresolved name gives no interface and no memory.
    EXPECT_EQ(unresolved->getMemorySize(), 0u);
    // Two of the four members are counted.
    EXPECT_EQ(holder->get_embedded_members(), 2u);

    oClass *derived = new oClass("Derived");
    derived->addBase(holder);
    // These separators still resolve to d_Varray, as the check below shows.
    derived->addProperty("more", oMember::tObject, oMember::PERSISTENT, "System:::d_Varray::x");
    // Holder's 2 plus this one: the count includes embedded members of the base.
    EXPECT_EQ(derived->get_embedded_members(), 3u);
    // Derived's member list starts with its own member, more, not with holder's.
    EXPECT_EQ(derived->getMembers()[0]->getEmbeddedInterface(), varray);
    registry->registerInterface("app", holder);
    registry->registerInterface("app", derived);
}

// Threads that open databases register classes while others look them up:
// the domain is created once and every class gets its own id.
TEST_F(Registry, ConcurrentRegistrationCreatesOneDomain) {
    // 4 threads times 40 classes, named C0 to C159, so no name repeats.
    const int threads = 4;
    const int perThread = 40;
    // Each thread writes only its own made[t], so the outer vector is never resized or shared.
    std::vector<std::vector<oClass *> > made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t, &made] {
            for (int i = 0; i < perThread; ++i) {
                d_String name("C");
                name += t * perThread + i;
                oClass *cls = new oClass(name.c_str());
                registry->registerInterface("shared", cls);
                made[t].push_back(cls);
                // The result is not checked; the lookup only runs reads alongside the other
                // threads' registrations.
                registry->searchInterface("shared", name.c_str());
            }
        });
    }
    for (std::thread &worker : workers) worker.join();
    oDomain *shared = registry->searchDomain("shared");
    ASSERT_NE(shared, nullptr);
    // A single shared domain holds all 160 classes.
    EXPECT_EQ(shared->getCount(), static_cast<unsigned long>(threads * perThread));
    std::set<unsigned> ids;
    for (const auto &list : made) {
        for (oClass *cls : list) {
            ids.insert(cls->getId());
            EXPECT_EQ(cls->getDomain(), shared);
        }
    }
    // 160 distinct ids show that none was handed out twice, and the lowest is 100.
    EXPECT_EQ(ids.size(), static_cast<size_t>(threads * perThread));
    EXPECT_EQ(*ids.begin(), 100u);
    registry->deleteDomain("shared");
    EXPECT_EQ(registry->searchDomain("shared"), nullptr);
}

TEST_F(Registry, MethodsTakeNoRoom) {
    oClass cls("WithMethod");
    cls.makePersistent();
    unsigned long before = cls.getMemorySize();
    // Adding a method leaves the memory size unchanged; a class with no properties keeps a record
    // size of 0.
    oMethod *method = cls.addMethod("run", nullptr);
    EXPECT_EQ(method->getKind(), 1);
    EXPECT_FALSE(method->isPersistent());
    EXPECT_EQ(cls.getMemorySize(), before);
    EXPECT_EQ(cls.getStreamSize(), 0u);
    EXPECT_EQ(cls.get_kind(), 1);
}
}  // namespace
