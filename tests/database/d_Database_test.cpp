/*
 * Exercises the d_Database handle against a business database that each test first creates with
 * createBusiness: the files creation writes, open, close and reopen, the errors of opening and
 * creating, handles sharing one storage, the names dictionary, retry counts, and closing under an
 * open transaction. Failures are checked through kindOf, which yields the kind of the error an
 * operation raised (0 when none) and can fill the chain of causes, outermost first. Tests about
 * other processes run their side in inChild with a freshly initialized environment and pass back
 * only an exit status. DamagedDatabaseTest corrupts the stored files byte by byte and expects each
 * damaged open to fail without leaving the domain registered.
 */
#include <fstream>
#include <functional>

#include <algorithm>
#include "database_support.h"
#include "storage/oRefSeg.h"

namespace {

// True when stat succeeds on the path, whether it names a file or a directory.
bool exists(const std::string &file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

class DatabaseHandleTest : public DatabaseTest {
protected:
    // The name of the Person bound to `name`, "<unbound>" when none.
    static std::string boundPerson(d_Database &db, const char *name) {
        // Looking up needs an open transaction (lookup_object without one fails with
        // d_Error_TransactionNotOpen below), so callers begin one first; an unbound name gives a
        // null reference.
        d_Ref<Person> person(db.lookup_object(name));
        if (person.is_null()) return "<unbound>";
        return person->name.c_str();
    }
};

TEST_F(DatabaseHandleTest, CreateWritesTheFilesAndOpenCloseReopenWork) {
    createBusiness();
    // Creation writes a reference file (.erd) and a .erg file for System and for each business
    // class, plus System's .edd and .edh; no file is named after the database itself.
    for (const char *name : {"System.erd", "System.erg", "System.edd", "System.edh", "Person.erd", "Person.erg",
                             "Customer.erd", "Customer.erg"}) {
        EXPECT_TRUE(exists(file(name))) << name;
    }
    EXPECT_FALSE(exists(file("business")));
    EXPECT_FALSE(exists(file("business.erd")));

    d_Database db;
    // Two rounds on the same handle: the second open checks that the close at the end of the first
    // left the handle reusable.
    for (int round = 0; round < 2; ++round) {
        db.open(path().c_str());
        EXPECT_EQ(path(), db.getName().c_str());
        ASSERT_NE(nullptr, db.getDomain());
        EXPECT_EQ("business", std::string(db.getDomain()->getName().c_str()));
        // The names dictionary is record 0 of reference segment 0.
        d_Transaction tx;
        tx.begin();
        EXPECT_EQ(4, db.getNames().get_oid().classId);
        EXPECT_EQ(d_Database::dict_recId, db.getNames().get_oid().record);
        EXPECT_EQ(db.getSchema().get_oid(), db.lookup_object("sysSchema").get_oid());
        tx.commit();
        db.close();
        // After close the handle forgets its name and domain, and the registry no longer holds the
        // business domain.
        EXPECT_EQ("", std::string(db.getName().c_str()));
        EXPECT_EQ(nullptr, db.getDomain());
        EXPECT_EQ(nullptr, registry()->searchDomain("business"));
    }
}

TEST_F(DatabaseHandleTest, OpenAndCreateErrors) {
    createBusiness();
    d_Database open;
    open.open(path().c_str());
    const struct {
        const char *what;
        std::function<void(d_Database &)> operation;
        long kind;
    } cases[] = {
        {"open twice", [&](d_Database &db) { db.open(path().c_str()); }, d_Error_DatabaseOpen},
        {"create while open", [&](d_Database &db) { db.create(project, path("other").c_str(), 1, 1, 1, 1); },
         d_Error_DatabaseOpen},
    };
    // Both cases reuse the one open handle and are refused with d_Error_DatabaseOpen.
    for (const auto &c : cases) EXPECT_EQ(c.kind, kindOf([&] { c.operation(open); })) << c.what;

    // Another handle cannot create over an open database.
    d_Database other;
    std::vector<long> chain;
    // The path already holds a database, so a second, closed handle is refused with
    // d_Error_DatabaseExists.
    EXPECT_EQ(d_Error_DatabaseExists, kindOf([&] { other.create(project, path().c_str(), 1, 1, 1, 1); }, &chain));
    // Without a registered domain nothing is created.
    EXPECT_EQ(d_Error_DatabaseCreateFailed,
              kindOf([&] { other.create(project, path("unknown").c_str(), 8192, 8192, 4096, 4096); }));
    // No domain named "unknown" is registered, so the failed create leaves no file behind.
    EXPECT_FALSE(exists(file("unknown")));
    open.close();

    // After deinit both open and create fail with d_Error_NotInitialized; init afterwards restores
    // the environment for the rest of the fixture.
    oTalvor::deinit();
    EXPECT_EQ(d_Error_NotInitialized, kindOf([&] { other.open(path().c_str()); }));
    EXPECT_EQ(d_Error_NotInitialized, kindOf([&] { other.create(project, path().c_str(), 1, 1, 1, 1); }));
    oTalvor::init();
}

// The name of a database open elsewhere is not what is wrong with a path
// where no database lies.
TEST_F(DatabaseHandleTest, OpeningAMissingDatabaseSaysSoWhileOneOfItsNameIsOpen) {
    createBusiness();
    d_Database open;
    open.open(path().c_str());
    std::string missing = file("nowhere") + "/business";
    d_Database other;
    // The open must throw; reaching the next line means a handle was opened on a path with no
    // database.
    try {
        other.open(missing.c_str());
        ADD_FAILURE() << "opened " << missing;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        // The error is the open failure itself with no detail attached, and its text names the
        // missing path, not the open database of the same name.
        EXPECT_EQ(d_Error_DatabaseOpenFailed, error->get_kind());
        EXPECT_EQ(nullptr, error->get_detail());
        EXPECT_NE(std::string::npos, std::string(error->what()).find("There is no database at <" + missing + ">"))
            << error->what();
    }
    open.close();
}

TEST_F(DatabaseHandleTest, HandlesOnOnePathShareOneStorageUntilTheLastCloses) {
    createBusiness();
    d_Database first;
    d_Database second;
    first.open(path().c_str());
    second.open(path().c_str());
    // Both handles on one path get the same oStorage, counted as open twice.
    oStorage *shared = first.getStorage();
    ASSERT_EQ(shared, second.getStorage());
    EXPECT_EQ(2UL, shared->getOpenCount());
    EXPECT_EQ(second.getName(), first.getName());
    // The storage id is kept so the object manager can be asked about it after the first handle is
    // gone.
    unsigned char id = static_cast<unsigned char>(shared->getId());
    storePerson(first, "ann");
    // Either handle creates objects in the shared database.
    storePerson(second, "bob");
    {
        d_Transaction tx;
        tx.begin();
        EXPECT_EQ("bob", boundPerson(first, "bob"));
        tx.commit();
    }

    // The opening handle closes first: the other one carries on.
    first.close();
    // Closing the first handle keeps the storage registered, and the object manager now maps the
    // id to the second handle.
    EXPECT_EQ(shared, oObjectManager::getInstance()->getStorage(id));
    EXPECT_EQ(&second, oObjectManager::getInstance()->getDatabase(id));
    {
        d_Transaction tx;
        tx.begin();
        EXPECT_EQ("ann", boundPerson(second, "ann"));
        tx.commit();
    }
    second.close();
    // Only the last close removes the storage from the object manager.
    EXPECT_EQ(nullptr, oObjectManager::getInstance()->getStorage(id));

    // A new handle reads what was committed through the first one.
    d_Database again;
    again.open(path().c_str());
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ("ann", boundPerson(again, "ann"));
    tx.commit();
}

TEST_F(DatabaseHandleTest, NamesAreBoundRenamedAndLookedUp) {
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    storePerson(db, "a");
    storePerson(db, "taken");

    d_Transaction tx;
    tx.begin();
    // All steps run in this one transaction, and each checks the bindings right after it.
    d_Ref_Any a = db.lookup_object("a");
    const struct {
        const char *what;
        std::function<void()> operation;
        long kind;
        std::vector<std::pair<const char *, const char *> > bound;  // name, person after the step
    } steps[] = {
        {"same name again, same object", [&] { db.set_object_name(a, "a"); }, d_Error_NameNotUnique, {{"a", "a"}}},
        {"a free name", [&] { db.set_object_name(a, "alias"); }, 0, {{"alias", "a"}}},
        {"rename onto a bound name",
         [&] { db.rename_object("a", "taken"); },
         d_Error_NameNotUnique,
         {{"a", "a"}, {"taken", "taken"}}},
        {"rename an unbound name",
         [&] { db.rename_object("nobody", "b"); },
         d_Error_ElementNotFound,
         {{"b", "<unbound>"}}},
        {"rename to a free name", [&] { db.rename_object("a", "b"); }, 0, {{"a", "<unbound>"}, {"b", "a"}}},
        {"remove a binding", [&] { db.rename_object("alias", nullptr); }, 0, {{"alias", "<unbound>"}}},
        {"remove an unbound name", [&] { db.rename_object("alias", nullptr); }, 0, {{"alias", "<unbound>"}}},
        {"bind a name bound to a null reference",
         [&] { db.set_object_name(d_Ref_Any(), "empty"); },
         0,
         {{"empty", "<unbound>"}}},
        {"rebind it", [&] { db.set_object_name(a, "empty"); }, 0, {{"empty", "a"}}},
    };
    // Trace: alias becomes a second name for a; renaming a onto taken and renaming the unbound
    // nobody both fail and change nothing; renaming a to b moves the binding; removing alias
    // succeeds, and removing it again is a no-op with kind 0; a name bound to a null reference
    // looks unbound until rebound to a.
    for (const auto &step : steps) {
        EXPECT_EQ(step.kind, kindOf(step.operation)) << step.what;
        for (const auto &binding : step.bound) {
            EXPECT_EQ(binding.second, boundPerson(db, binding.first)) << step.what << ": " << binding.first;
        }
    }
    // The commit stores the bindings; the reopen below checks b, a, taken and empty as the last
    // steps left them.
    tx.commit();

    // Stored with the commit: the same bindings after reopening.
    db.close();
    db.open(path().c_str());
    tx.begin();
    for (const auto &binding : {std::make_pair("b", "a"), std::make_pair("a", "<unbound>"),
                                std::make_pair("taken", "taken"), std::make_pair("empty", "a")}) {
        EXPECT_EQ(binding.second, boundPerson(db, binding.first)) << binding.first;
    }
    tx.commit();

    // Without a transaction every name operation fails.
    EXPECT_EQ(d_Error_TransactionNotOpen, kindOf([&] { db.lookup_object("b"); }));
    EXPECT_EQ(d_Error_TransactionNotOpen, kindOf([&] { db.set_object_name(d_Ref_Any(), "c"); }));
    EXPECT_EQ(d_Error_TransactionNotOpen, kindOf([&] { db.rename_object("b", "c"); }));
}

TEST_F(DatabaseHandleTest, RemovingANameMovesTheLaterEntriesOfItsBlockDown) {
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    d_Transaction tx;
    tx.begin();
    // 70 names after "sysSchema": two blocks of the dictionary.
    std::vector<std::string> names;
    // With sysSchema the dictionary then holds 71 entries.
    for (int i = 0; i < 70; ++i) {
        names.push_back("n" + std::to_string(i));
        db.set_object_name(db.getSchema(), names.back().c_str());
    }
    tx.commit();
    tx.begin();
    db.rename_object("n10", nullptr);
    db.rename_object("n65", "moved");
    // Removing n10 takes one entry away and renaming n65 keeps the count, so 71 - 1 = 70.
    EXPECT_EQ(70UL, db.getNames()->cardinality());
    tx.commit();

    // Reopening reads the dictionary back from storage, so every surviving name must still be
    // found after the entries of its block moved down.
    db.close();
    db.open(path().c_str());
    tx.begin();
    for (const std::string &name : names) {
        bool removed = name == "n10" || name == "n65";
        EXPECT_EQ(removed, db.lookup_object(name.c_str()).is_null()) << name;
    }
    EXPECT_FALSE(db.lookup_object("moved").is_null());
    EXPECT_FALSE(db.lookup_object("sysSchema").is_null());
    tx.commit();
}

TEST_F(DatabaseHandleTest, MissingSystemFileFailsAfterOneAttempt) {
    createBusiness();
    ASSERT_EQ(0, std::remove(file("System.erd").c_str()));
    d_Database db;
    // A retry after this failure would wait a minute: the case would time out.
    db.set_retry(3, 60000);
    std::vector<long> chain;
    // The chain is outermost first: the open failed because a segment failed to open because
    // System.erd is missing.
    EXPECT_EQ(d_Error_DatabaseOpenFailed, kindOf([&] { db.open(path().c_str()); }, &chain));
    EXPECT_EQ((std::vector<long>{d_Error_DatabaseOpenFailed, d_Error_SegmentOpen, d_Error_FileNotFound}), chain);
    // Closing a handle whose open failed is allowed, and the failed open leaves the business
    // domain unregistered.
    db.close();
    EXPECT_EQ(nullptr, registry()->searchDomain("business"));
}

TEST_F(DatabaseHandleTest, RetryCountOfZeroOrLessFailsTheOpening) {
    createBusiness();
    // A count of 0 or -1 fails the open with no file-level cause under d_Error_SegmentOpen, unlike
    // the missing-file case.
    for (int retries : {0, -1}) {
        d_Database db;
        db.set_retry(retries, 0);
        std::vector<long> chain;
        EXPECT_EQ(d_Error_DatabaseOpenFailed, kindOf([&] { db.open(path().c_str()); }, &chain)) << retries;
        EXPECT_EQ((std::vector<long>{d_Error_DatabaseOpenFailed, d_Error_SegmentOpen}), chain) << retries;
        db.close();
    }
    // A handle with the default retries opens the same files, so the refusals above came from the
    // count alone.
    d_Database db;
    db.open(path().c_str());
    EXPECT_EQ(path(), db.getName().c_str());
}

TEST_F(DatabaseHandleTest, ClosingUnderAnOpenTransactionLeavesItsObjectsFailingCleanly) {
    createBusiness();
    // A temporary handle, owned by the unique_ptr for this statement only, stores "kept" before
    // the handle used below is opened.
    storePerson(*std::unique_ptr<d_Database>([&] {
        d_Database *db = new d_Database;
        db->open(path().c_str());
        return db;
    }()),
                "kept");
    d_Database db;
    db.open(path().c_str());
    d_Transaction tx;
    tx.begin();
    d_Ref<Person> kept(db.lookup_object("kept"));
    kept->mark_modified();
    Person *fresh = new (&db, "Person") Person;
    fresh->name = d_String("fresh");
    oObjectId keptId = kept.get_oid();
    // The database closes while the transaction holds one loaded, modified object and one new
    // object.
    db.close();

    std::vector<long> chain;
    // The commit fails with d_Error_StorageNotFound somewhere in its chain; abort then ends the
    // transaction so a new one can begin.
    EXPECT_EQ(d_Error_TransactionCommit, kindOf([&] { tx.commit(); }, &chain));
    EXPECT_NE(chain.end(), std::find(chain.begin(), chain.end(), d_Error_StorageNotFound));
    tx.abort();

    tx.begin();
    // Its database is closed: the reference cannot be followed, and says so.
    d_Ref<Person> unloadable(keptId);
    chain.clear();
    EXPECT_EQ(d_Error_ObjectLoad, kindOf([&] { unloadable.ptr(); }, &chain));
    EXPECT_EQ((std::vector<long>{d_Error_ObjectLoad, d_Error_StorageNotFound}), chain);
    // The reference keeps its oid, so it is not null, yet both loading and deleting it fail.
    EXPECT_FALSE(unloadable.is_null());
    EXPECT_NE(0, kindOf([&] { tx.deleteObject(keptId); }));
    tx.abort();
}

}  // namespace

namespace {

// The kinds a fresh environment in this (child) process meets when it opens
// or creates the database; 0 for success.
std::vector<long> chainInFreshEnvironment(const std::function<void(d_Database &)> &operation) {
    // Reinitializing gives this process its own environment before the operation, and set_retry(3,
    // 1) keeps any waits short.
    oTalvor::deinit();
    oTalvor::init();
    std::vector<long> chain;
    d_Database db;
    db.set_retry(3, 1);
    // A success leaves the chain empty, so 0 is appended: a success yields {0}, which the cases
    // compare against.
    if (kindOf([&] { operation(db); }, &chain) == 0) chain.push_back(0);
    return chain;
}

// Another process may open a database this one has open, and read and
// write it; only one that wants it alone (creating it, or an exclusive
// open) is refused, and so is an exclusive open while any other has it.
TEST_F(DatabaseHandleTest, OtherProcessesShareAnOpenDatabaseButNotAnExclusiveOne) {
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    storePerson(db, "ann");

    const struct {
        const char *what;
        std::function<void(d_Database &)> operation;
        std::vector<long> chain;
    } cases[] = {
        {"open and write",
         [&](d_Database &other) {
             other.open(path().c_str());
             storePerson(other, "bob");
         },
         {0}},
        {"open read-only", [&](d_Database &other) { other.open(path().c_str(), d_Database::read_only); }, {0}},
        {"open exclusive",
         [&](d_Database &other) { other.open(path().c_str(), d_Database::exclusive); },
         {d_Error_DatabaseOpenFailed, d_Error_FileLocked}},
        {"create",
         [&](d_Database &other) {
             // The child's fresh environment has no business domain, so it is described again
             // before create.
             describeBusiness("business");
             other.create(project, path().c_str(), 8192, 8192, 4096, 4096);
         },
         // The creation names its cause: the lock the other process holds.
         {d_Error_DatabaseCreateFailed, d_Error_FileLocked}},
    };
    // Each case runs in a child process that exits 0 only when its chain matches; the parent keeps
    // its handle open throughout.
    for (const auto &c : cases) {
        int status = inChild([&] { return chainInFreshEnvironment(c.operation) == c.chain ? 0 : 1; });
        EXPECT_EQ(0, status) << c.what;
    }
    // The refused creation truncated nothing; the other process's commit is seen.
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ("ann", boundPerson(db, "ann"));
    EXPECT_EQ("bob", boundPerson(db, "bob"));
    tx.commit();
    db.close();

    // An exclusive open in this process makes a plain open in another one fail on the file lock.
    db.open(path().c_str(), d_Database::exclusive);
    EXPECT_EQ(0, inChild([&] {
                  std::vector<long> chain =
                      chainInFreshEnvironment([&](d_Database &other) { other.open(path().c_str()); });
                  return chain == std::vector<long>{d_Error_DatabaseOpenFailed, d_Error_FileLocked} ? 0 : 1;
              }))
        << "open beside an exclusive handle";
    db.close();
    // Once the exclusive handle is closed, the same open in a child succeeds.
    EXPECT_EQ(0, inChild([&] {
                  std::vector<long> chain =
                      chainInFreshEnvironment([&](d_Database &other) { other.open(path().c_str()); });
                  return chain == std::vector<long>{0} ? 0 : 1;
              }))
        << "open after the first process closed";
}

}  // namespace

namespace {

// Reads four bytes at offset as a little-endian value; the top byte is widened to 32 bits before
// the shift by 24 so the shift cannot overflow int. Example: bytes 01 02 00 00 give 0x0201, which
// is 513. Bytes past the end of the file stay 0.
std::uint32_t readU32(const std::string &file, long offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    unsigned char bytes[4] = {0, 0, 0, 0};
    in.read(reinterpret_cast<char *>(bytes), 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Opening for input as well as output keeps the file's other bytes, which opening for output alone
// would truncate; the value is written low byte first, as readU32 reads it.
void writeU32(const std::string &file, long offset, std::uint32_t value) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}

// Both damaged files are addressed past this 16-byte header; truncating System.erd to 16 bytes
// keeps the header but no entries.
const long SEGMENT_HEADER = 16;

class DamagedDatabaseTest : public DatabaseHandleTest {
protected:
    // Cuts record `number` of reference segment 0 down to `size` bytes, in
    // its entry and in its record header alike.
    void cutSystemRecord(unsigned long number, std::uint32_t size) {
        // Example: record 2 lies at 16 + 2 * ENTRY_SIZE; the word 8 bytes into its entry gives the
        // record's position in System.edd, and the new size is written 12 bytes into the entry and
        // 8 bytes into the record there.
        long entry = SEGMENT_HEADER + static_cast<long>(number * oRefSeg::ENTRY_SIZE);
        std::uint32_t position = readU32(file("System.erd"), entry + 8);
        writeU32(file("System.erd"), entry + 12, size);
        writeU32(file("System.edd"), SEGMENT_HEADER + position + 8, size);
    }

    // Deletes the stored description of the class Person, which Customer
    // names as its base.
    void deleteBaseDescription() {
        d_Database db;
        db.open(path().c_str());
        oObjectId person;
        {
            d_Transaction tx;
            tx.begin();
            // The first class the schema lists must be Person, or the record deleted below would
            // describe another class.
            d_Iterator<d_Ref<sysClass> > it = db.getSchema()->classes.create_iterator();
            d_Ref<sysClass> first;
            ASSERT_TRUE(it.next(first));
            ASSERT_EQ("Person", std::string(first->name.c_str()));
            person = first.get_oid();
            tx.commit();
        }
        // The description is deleted straight from storage segment 0, outside any transaction,
        // while Customer still names Person as its base.
        db.getStorage()->delRecord(0, person.record);
        db.close();
    }
};

TEST_F(DamagedDatabaseTest, OpeningReportsTheDamageWithoutCrashing) {
    const struct {
        const char *what;
        std::function<void()> damage;
    } cases[] = {
        {"System reference file cut inside its header",
         [&] { ASSERT_EQ(0, truncate(file("System.erd").c_str(), 10)); }},
        {"System reference file without entries", [&] { ASSERT_EQ(0, truncate(file("System.erd").c_str(), 16)); }},
        {"names dictionary record cut short", [&] { cutSystemRecord(d_Database::dict_recId, 3); }},
        {"class description naming a deleted base", [&] { deleteBaseDescription(); }},
    };
    // Each case creates the database afresh before damaging it, and one attempt with no wait keeps
    // a failing open quick.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        createBusiness();
        c.damage();
        d_Database db;
        db.set_retry(1, 0);
        // Each kind of damage is reported as d_Error_DatabaseOpenFailed, and no domain is left
        // registered.
        EXPECT_EQ(d_Error_DatabaseOpenFailed, kindOf([&] { db.open(path().c_str()); }));
        db.close();
        EXPECT_EQ(nullptr, registry()->searchDomain("business"));
    }
}

}  // namespace
