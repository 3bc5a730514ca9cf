// Records damaged on disk, each made from a good database, are reported
// wherever the application asks for them: through a reference, a name, an
// extent or a query the load raises 2105 naming the object over the cause,
// and never hands back "no object".
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "database/d_Extent.h"
#include "database_support.h"
#include "query/oSQLLanguage.h"

// A class with a reference member; extents find it by this plain name.
struct Badge : d_Object {
    d_String label;
    d_Ref<Person> owner;
};

namespace {

class DamagedRecordTest : public DatabaseTest {
public:
    // A good database in a folder of its own, open: Ann (record 0) and Bob
    // (record 1), Bob named "bob", and a badge that Bob owns.
    void prepare(const std::string &folder) {
        ASSERT_EQ(0, mkdir((home + "/" + folder).c_str(), 0700));
        where = home + "/" + folder + "/shop";
        describeBusiness("shop");
        oClass *badge = new oClass("Badge");
        badge->makePersistent();
        badge->addProperty("label", oMember::tString, oMember::PERSISTENT);
        badge->addProperty("owner", oMember::tRef, oMember::PERSISTENT, d_String("shop::Person"));
        registry()->registerInterface("shop", badge);
        {
            d_Database created;
            created.create(project, where.c_str(), 8192, 8192, 4096, 4096);
            d_Transaction tx;
            tx.begin();
            Person *ann = new (&created, "Person") Person;
            ann->name = "Ann";
            ann->age = 30;
            Person *bob = new (&created, "Person") Person;
            bob->name = "Bob";
            bob->age = 40;
            Badge *badge = new (&created, "Badge") Badge;
            badge->label = "desk";
            badge->owner = bob;
            created.set_object_name(d_Ref_Any(bob), "bob");
            // The objects are freed with their transaction: their numbers
            // are reserved now and kept by the references.
            d_Ref_Any bobRef(bob), badgeRef(badge);
            bobRef.check_for_oid();
            badgeRef.check_for_oid();
            tx.commit();
            bobId = bobRef.get_oid();
            badgeId = badgeRef.get_oid();
            created.close();
        }
        db.open(where.c_str());
    }
    void TearDown() override {
        db.close();
        DatabaseTest::TearDown();
    }

    unsigned short classId(const char *name) const {
        return registry()->searchInterface(db.getDomain(), name)->getId();
    }

    // Changes the stored record of an object through the storage, then
    // reopens the database so that no cached image hides the change.
    void rewrite(const oObjectId &oid, const std::function<void(std::string &)> &change) {
        oStorage *storage = db.getStorage();
        unsigned long ref = oInterfaceManager::getRefId(oid.classId);
        d_Binary record;
        ASSERT_TRUE(storage->getRecord(ref, oid.record, record));
        std::string bytes(record.data(), record.getLength());
        change(bytes);
        d_Binary changed(bytes.data(), bytes.size());
        storage->setRecord(ref, oid.record, changed);
        reopen();
    }

    // Clears the in-use byte of the object's entry in its class's reference
    // file (16-byte file header, 20-byte entries).
    void clearInUse(const char *className, const oObjectId &oid) {
        db.close();
        std::string folder = where.substr(0, where.size() - 4);
        int fd = ::open((folder + className + ".erd").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const char zero = 0;
        EXPECT_EQ(1, ::pwrite(fd, &zero, 1, 16 + 20 * static_cast<off_t>(oid.record)));
        ::close(fd);
        db.open(where.c_str());
    }

    void reopen() {
        db.close();
        db.open(where.c_str());
    }

    std::string where;
    d_Database db;
    oObjectId bobId{};
    oObjectId badgeId{};
};

// A reference in a record starts at its slot: valid, database, class id
// (16 bits), record number.
const std::size_t OWNER_SLOT = 8;  // after the label's descriptor

struct Access {
    const char *name;
    std::function<void(d_Database &, const oObjectId &badge)> use;
};

const Access THROUGH_REFERENCE{"reference", [](d_Database &, const oObjectId &badge) {
                                   d_Ref<Badge> held(badge);
                                   EXPECT_FALSE(held->owner.is_null());
                                   (void)held->owner->name;
                               }};
const Access THROUGH_NAME{"name", [](d_Database &db, const oObjectId &) {
                              d_Ref<Person> named(db.lookup_object("bob"));
                              EXPECT_FALSE(named.is_null());
                              (void)named->name;
                          }};
const Access THROUGH_EXTENT{"extent", [](d_Database &db, const oObjectId &) {
                                d_Extent<Person> people(&db);
                                d_Iterator<d_Ref<Person> > it = people.select("");
                                for (d_Ref<Person> person; it.next(person);) (void)person->name;
                            }};
const Access THROUGH_QUERY{"query", [](d_Database &db, const oObjectId &) {
                               oInterface *person =
                                   oInterfaceManager::getInstance()->searchInterface(db.getDomain(), "Person");
                               oSQLLanguage::countObjects(&db, person->getId(), "Person.name LIKE 'B%'");
                           }};
const Access THROUGH_PATH{"query path", [](d_Database &db, const oObjectId &) {
                              d_Extent<Badge> badges(&db);
                              badges.select("Badge.owner.age > 0");
                          }};

struct DamageCase {
    const char *shape;
    std::function<void(DamagedRecordTest &)> damage;
    std::vector<Access> accesses;
    std::vector<long> chain;
    std::string cause;  // a part of the last error's text
};

}  // namespace

TEST_F(DamagedRecordTest, EveryWayToTheRecordReportsTheDamage) {
    const std::vector<DamageCase> cases = {
        {"a string length past the record",
         [](DamagedRecordTest &t) {
             t.rewrite(t.bobId, [](std::string &bytes) { bytes.replace(4, 4, std::string("\xFF\x7F\x00\x00", 4)); });
         },
         {THROUGH_REFERENCE, THROUGH_NAME, THROUGH_EXTENT, THROUGH_QUERY},
         {d_Error_ObjectLoad, d_Error_RecordDamaged},
         "member <name> of class <Person>"},
        {"a reference entry whose in-use flag was cleared",
         [](DamagedRecordTest &t) { t.clearInUse("Person", t.bobId); },
         {THROUGH_REFERENCE, THROUGH_NAME},
         {d_Error_ObjectLoad, d_Error_RecordDeleted},
         "of class <Person> is deleted or was never written"},
        {"a stored reference whose class id names no class",
         [](DamagedRecordTest &t) {
             t.rewrite(t.badgeId,
                       [](std::string &bytes) { bytes.replace(OWNER_SLOT + 2, 2, std::string("\xE7\x03", 2)); });
         },
         {THROUGH_REFERENCE},
         {d_Error_ObjectLoad, d_Error_DatabaseClassUndefined},
         "class id=999"},
        // The number is that of the badge itself, which the access holds
        // already: nothing is loaded, the class is refused on its own.
        {"a stored reference whose class id names an unrelated class",
         [](DamagedRecordTest &t) {
             unsigned short badge = t.classId("Badge");
             t.rewrite(t.badgeId, [badge](std::string &bytes) {
                 bytes[OWNER_SLOT + 2] = static_cast<char>(badge & 0xFF);
                 bytes[OWNER_SLOT + 3] = static_cast<char>(badge >> 8);
             });
         },
         {THROUGH_REFERENCE},
         {d_Error_TypeInvalid},
         "the object is a Badge, not a Person."},
        // A derived class is a class the reference may reach: the object is
        // looked for among that class's records, which hold no such number.
        {"a stored reference whose class id names a derived class",
         [](DamagedRecordTest &t) {
             unsigned short customer = t.classId("Customer");
             t.rewrite(t.badgeId, [customer](std::string &bytes) {
                 bytes[OWNER_SLOT + 2] = static_cast<char>(customer & 0xFF);
                 bytes[OWNER_SLOT + 3] = static_cast<char>(customer >> 8);
             });
         },
         {THROUGH_REFERENCE},
         {d_Error_ObjectLoad, d_Error_SegmentRange},
         "(get)"},
        {"a stored reference whose database id names another database",
         [](DamagedRecordTest &t) { t.rewrite(t.badgeId, [](std::string &bytes) { bytes[OWNER_SLOT + 1] = 9; }); },
         {THROUGH_REFERENCE},
         {d_Error_ObjectLoad, d_Error_StorageNotFound},
         "a stored reference into another database"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DamageCase &c = cases[i];
        SCOPED_TRACE(c.shape);
        db.close();
        prepare("case" + std::to_string(i));
        c.damage(*this);
        for (const Access &access : c.accesses) {
            SCOPED_TRACE(access.name);
            d_Transaction tx;
            tx.begin();
            Caught caught = catchError([&] { access.use(db, badgeId); });
            tx.abort();
            EXPECT_EQ(caught.kinds, c.chain);
            if (caught.texts.size() != c.chain.size()) continue;
            EXPECT_NE(caught.texts.front().find("(oid=1:"), std::string::npos) << caught.texts.front();
            EXPECT_NE(caught.texts.back().find(c.cause), std::string::npos) << caught.texts.back();
        }
    }
}

// A reference through a class id that names no class, on a path of a
// predicate, stops the scan with the storage's error under the object.
TEST_F(DamagedRecordTest, APathThroughADamagedReferenceStopsTheScan) {
    prepare("path");
    rewrite(badgeId, [](std::string &bytes) { bytes.replace(OWNER_SLOT + 2, 2, std::string("\xE7\x03", 2)); });
    d_Transaction tx;
    tx.begin();
    Caught caught = catchError([&] { THROUGH_PATH.use(db, badgeId); });
    tx.abort();
    EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_RefSegmentNotFound}));
}
