/*
 * Checks the system dictionary in three ways: the fixed ids of the system classes, the registered
 * member offsets against the compiled structs, and a new business database's dictionary read back
 * through its "sysSchema" root. namesOf and loaded turn the dictionary's varrays into plain
 * vectors in iteration order, so each test can compare whole ordered lists at once.
 */
#include <cstddef>

#include "database_support.h"

namespace {

// Keeps the classes' order, so a comparison also checks the order the dictionary stores them in.
std::vector<std::string> namesOf(const std::vector<sysClass *> &classes) {
    std::vector<std::string> names;
    for (const sysClass *cls : classes) names.push_back(cls->name.c_str());
    return names;
}

// Each reference is dereferenced through operator->, which loads its object; the pointers are
// collected in the iterator's order.
template <class T>
std::vector<T *> loaded(const d_Varray<d_Ref<T> > &list) {
    std::vector<T *> objects;
    d_Iterator<d_Ref<T> > it = list.create_iterator();
    for (d_Ref<T> ref; it.next(ref);) objects.push_back(ref.operator->());
    return objects;
}

class SystemDictionaryTest : public DatabaseTest {};

// The system classes take ids 0 to 10 in this order, whatever user domains are registered later.
TEST_F(SystemDictionaryTest, SystemClassesHaveTheirFixedIds) {
    const struct {
        const char *name;
        unsigned short id;
    } cases[] = {{"d_Collection", 0}, {"oArray", 1},      {"oVector", 2},       {"d_Varray", 3},
                 {"d_Dictionary", 4}, {"oCollBlock", 5},  {"d_Association", 6}, {"sysDatabase", 7},
                 {"sysClass", 8},     {"sysProperty", 9}, {"sysSegment", 10}};
    // The count equals the table's eleven entries, so the system domain holds no class that the
    // loop below would miss.
    EXPECT_EQ(11UL, registry()->getSystemDomain()->getCount());
    for (const auto &c : cases) {
        oInterface *iface = registry()->searchInterface(oInterfaceManager::SYSTEM_DOMAIN, c.name);
        ASSERT_NE(nullptr, iface) << c.name;
        EXPECT_EQ(c.id, iface->getId()) << c.name;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
TEST_F(SystemDictionaryTest, RegisteredLayoutsAreTheCompiledOnes) {
    struct Case {
        const char *domain;
        const char *cls;
        unsigned long size;
        std::vector<std::pair<const char *, unsigned long> > members;
    };
    // Registers Customer in a domain named "layout" only, with no database created, so its layout
    // comes from the registration alone.
    describeBusiness("layout");
    const Case cases[] = {
        {"System",
         "sysDatabase",
         sizeof(sysDatabase),
         {{"name", offsetof(sysDatabase, name)},
          {"classes", offsetof(sysDatabase, classes)},
          {"dataSegs", offsetof(sysDatabase, dataSegs)},
          {"db", offsetof(sysDatabase, db)}}},
        // The slot registered as "bases" lies where `properties` is declared.
        {"System",
         "sysClass",
         sizeof(sysClass),
         {{"bases", offsetof(sysClass, properties)}, {"properties", offsetof(sysClass, bases)}}},
        {"System",
         "sysProperty",
         sizeof(sysProperty),
         {{"pers", offsetof(sysProperty, pers)},
          {"items", offsetof(sysProperty, items)},
          {"emb", offsetof(sysProperty, emb)}}},
        {"System", "sysSegment", sizeof(sysSegment), {{"path", offsetof(sysSegment, path)}}},
        // Members after an embedded varray keep the compiler's offsets.
        {"layout",
         "Customer",
         sizeof(Customer),
         {{"number", offsetof(Customer, number)},
          {"friends", offsetof(Customer, friends)},
          {"rank", offsetof(Customer, rank)}}},
    };
    // Each member is looked up by its registered name, and its memory offset is compared with the
    // expected slot from the table.
    for (const Case &c : cases) {
        oInterface *iface = registry()->searchInterface(c.domain, c.cls);
        ASSERT_NE(nullptr, iface) << c.cls;
        EXPECT_EQ(c.size, iface->getEmbeddedSize()) << c.cls;
        for (const auto &member : c.members) {
            oMember *found = iface->searchMember(member.first);
            ASSERT_NE(nullptr, found) << c.cls << "::" << member.first;
            EXPECT_EQ(member.second, found->getMemoryOffset()) << c.cls << "::" << member.first;
        }
    }
}
#pragma GCC diagnostic pop

// Creates the business database, reopens it, and reads every dictionary record inside one
// transaction.
TEST_F(SystemDictionaryTest, CreatedDictionaryIsReadBackWithClassesPropertiesAndSegments) {
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    d_Transaction tx;
    tx.begin();
    d_Ref<sysDatabase> root(db.lookup_object("sysSchema"));
    ASSERT_FALSE(root.is_null());
    // 7 is sysDatabase's fixed id, as checked in the first test.
    EXPECT_EQ(7, root.get_oid().classId);
    EXPECT_EQ(path(), root->name.c_str());
    EXPECT_EQ(&db, root->db);

    std::vector<sysClass *> classes = loaded(root->classes);
    ASSERT_EQ((std::vector<std::string>{"Person", "Customer"}), namesOf(classes));
    // User classes are numbered from 100 in registration order, so Person gets 100 and Customer
    // gets 101.
    EXPECT_EQ(100, classes[0]->id);
    EXPECT_EQ(101, classes[1]->id);
    oInterface *described = registry()->searchInterface("business", "Customer");
    ASSERT_NE(nullptr, described);
    // The stored memory size and stream size must equal the sizes the registered interface
    // computes.
    EXPECT_EQ(described->getMemorySize(), classes[1]->mSize);
    EXPECT_EQ(described->getStreamSize(), classes[1]->pSize);
    // Person has no bases, and Customer lists Person alone.
    EXPECT_TRUE(loaded(classes[0]->bases).empty());
    EXPECT_EQ((std::vector<std::string>{"Person"}), namesOf(loaded(classes[1]->bases)));

    // Customer's own properties only, with their index as id and one item each.
    std::vector<sysProperty *> properties = loaded(classes[1]->properties);
    const struct {
        const char *name;
        unsigned short type;
        const char *emb;
    } expected[] = {{"number", oMember::tULong, ""},
                    {"friends", oMember::tObject, "System::d_Varray"},
                    {"rank", oMember::tShort, ""}};
    // Customer stores three properties only; Person's name and age are not repeated here.
    ASSERT_EQ(3U, properties.size());
    for (unsigned long i = 0; i < properties.size(); ++i) {
        EXPECT_EQ(expected[i].name, std::string(properties[i]->name.c_str()));
        // A property's id is its index within its own class.
        EXPECT_EQ(i, properties[i]->id);
        EXPECT_EQ(1U, properties[i]->items);
        EXPECT_EQ(expected[i].type, properties[i]->type);
        EXPECT_TRUE(properties[i]->pers);
        EXPECT_EQ(expected[i].emb, std::string(properties[i]->emb.c_str()));
    }
    EXPECT_EQ("", std::string(loaded(classes[0]->properties)[0]->emb.c_str()));

    // Each class gets one reference segment, numbered in class order and stored as a file named
    // after the class in the home directory.
    std::vector<sysSegment *> refSegs = loaded(root->refSegs);
    ASSERT_EQ(2U, refSegs.size());
    for (unsigned short i = 0; i < 2; ++i) {
        EXPECT_EQ(i, refSegs[i]->id);
        EXPECT_EQ(file(i == 0 ? "Person" : "Customer"), refSegs[i]->path.c_str());
    }
    EXPECT_TRUE(root->dataSegs.is_empty());
    tx.commit();

    // Opening registered the classes again with the same ids and base.
    oInterface *person = registry()->searchInterface("business", "Person");
    oInterface *customer = registry()->searchInterface("business", "Customer");
    ASSERT_NE(nullptr, person);
    ASSERT_NE(nullptr, customer);
    EXPECT_EQ(100, person->getId());
    EXPECT_EQ(101, customer->getId());
    ASSERT_EQ(1UL, customer->getBases().getCount());
    EXPECT_EQ(person, customer->getBases()[0]);
    // The reopened Customer keeps the compiled sizeof, as the layout test requires.
    EXPECT_EQ(sizeof(Customer), customer->getEmbeddedSize());
}

}  // namespace
