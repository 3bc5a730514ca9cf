// A first application's ordinary use of a database: copies and moves of its
// folder, other spellings of its path, names of deleted objects, a second
// database in the same folder and the errors a failed creation reports.

#include <climits>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "database_support.h"

namespace {

// Changes the working directory for its lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &path) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
        previous = buffer;
        if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
    }
    ~WorkingDirectory() { (void)chdir(previous.c_str()); }

private:
    std::string previous;
};

class OrdinaryUseTest : public DatabaseTest {
protected:
    // The name of the Person bound to `name`, "<unbound>" when none.
    static std::string boundPerson(d_Database &db, const char *name) {
        d_Transaction tx;
        tx.begin();
        d_Ref<Person> person(db.lookup_object(name));
        std::string found = person.is_null() ? "<unbound>" : person->name.c_str();
        tx.commit();
        return found;
    }

    // The names of every stored Person, in record order.
    static std::string people(d_Database &db) {
        d_Transaction tx;
        tx.begin();
        d_Extent<Person> extent(&db);
        d_Iterator<d_Ref<Person> > it = extent.select("");
        std::string all;
        for (d_Ref<Person> person; it.next(person);) all += std::string(person->name.c_str()) + ";";
        tx.commit();
        return all;
    }

    static void run(const std::string &command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }
};

TEST_F(OrdinaryUseTest, ACopiedOrMovedDatabaseOpensFromAnyFolderAndUsesOnlyItsOwnFiles) {
    // Created through a path relative to the working directory, as schemac does.
    {
        WorkingDirectory there(dir.path());
        describeBusiness("business");
        d_Database db;
        db.create(project, "db/business", 8192, 8192, 4096, 4096);
        db.close();
        d_Database opened;
        opened.open("db/business");
        storePerson(opened, "ann");
    }
    const std::string orig = path();
    run("cp -r '" + home + "' '" + dir.file("copy") + "'");
    run("mkdir '" + dir.file("elsewhere") + "' && cp -r '" + home + "' '" + dir.file("elsewhere/moved") + "'");

    // From another working directory, through an absolute path and through a
    // relative one.
    {
        WorkingDirectory root("/");
        d_Database db;
        db.open(orig.c_str());
        EXPECT_EQ("ann;", people(db));
    }
    {
        WorkingDirectory inside(home);
        d_Database db;
        db.open("business");
        EXPECT_EQ("ann;", people(db));
    }

    // Each copy changes its own files only.
    const struct {
        std::string path;
        const char *added;
    } copies[] = {{dir.file("copy/business"), "bob"}, {dir.file("elsewhere/moved/business"), "cy"}};
    for (const auto &c : copies) {
        d_Database db;
        db.open(c.path.c_str());
        storePerson(db, c.added);
        EXPECT_EQ("ann;" + std::string(c.added) + ";", people(db)) << c.path;
    }
    for (const auto &c : copies) {
        d_Database db;
        db.open(c.path.c_str());
        EXPECT_EQ("ann;" + std::string(c.added) + ";", people(db)) << c.path;
        EXPECT_EQ(c.added, boundPerson(db, c.added)) << c.path;
    }
    d_Database original;
    original.open(orig.c_str());
    EXPECT_EQ("ann;", people(original));
    EXPECT_EQ("<unbound>", boundPerson(original, "bob"));
}

TEST_F(OrdinaryUseTest, DeletingAnObjectUnbindsItsNamesAndItsReferencesReportTheDeletion) {
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    // Each way of deleting a stored object.
    const struct {
        const char *how;
        std::function<void(d_Ref<Person> &)> remove;
    } cases[] = {
        {"delete_object on a loaded object",
         [](d_Ref<Person> &ref) {
             ref->name.c_str();
             ref.delete_object();
         }},
        {"delete_object by identifier", [](d_Ref<Person> &ref) { ref.delete_object(); }},
        {"delete of the pointer", [](d_Ref<Person> &ref) { delete ref.ptr(); }},
    };
    for (const auto &c : cases) {
        storePerson(db, "victim");
        d_Transaction tx;
        tx.begin();
        d_Ref<Person> victim(db.lookup_object("victim"));
        // A second name on the same object goes too; another object's stays.
        db.set_object_name(d_Ref_Any(victim), "alias");
        Person *other = new (&db, "Person") Person;
        other->name = "other";
        db.set_object_name(d_Ref_Any(other), "other");
        tx.commit();
        const d_Ref<Person> kept(victim.get_oid());

        tx.begin();
        d_Ref<Person> doomed(kept.get_oid());
        c.remove(doomed);
        tx.commit();
        EXPECT_EQ("<unbound>", boundPerson(db, "victim")) << c.how;
        EXPECT_EQ("<unbound>", boundPerson(db, "alias")) << c.how;
        EXPECT_EQ("other", boundPerson(db, "other")) << c.how;

        // A kept reference says the object was deleted, not that it is null.
        tx.begin();
        EXPECT_FALSE(kept.is_null()) << c.how;
        for (const auto &follow :
             std::vector<std::function<void()> >{[&] { kept.ptr(); }, [&] { (void)kept->name; }}) {
            std::vector<long> chain;
            EXPECT_EQ(d_Error_ObjectLoad, kindOf(follow, &chain)) << c.how;
            EXPECT_EQ(d_Error_RecordDeleted, chain.back()) << c.how;
        }
        // A new object takes a number of its own; neither the old names nor
        // the kept reference reach it.
        Person *later = new (&db, "Person") Person;
        later->name = "later";
        tx.commit();
        EXPECT_EQ("<unbound>", boundPerson(db, "victim")) << c.how;
        EXPECT_EQ("<unbound>", boundPerson(db, "alias")) << c.how;
        tx.begin();
        std::vector<long> chain;
        EXPECT_EQ(d_Error_ObjectLoad, kindOf([&] { (void)kept->name; }, &chain)) << c.how;
        EXPECT_EQ(d_Error_RecordDeleted, chain.back()) << c.how;
        db.rename_object("other", nullptr);
        tx.commit();
    }
    // The unbinding is stored: a fresh opening finds none of the names.
    db.close();
    db.open(path().c_str());
    EXPECT_EQ("<unbound>", boundPerson(db, "victim"));
    EXPECT_EQ("<unbound>", boundPerson(db, "alias"));
}

// A reference to a deleted object fails as deleted however many objects of
// its class are made after the deletion, also after the database is opened
// again (its files do not record the rule): the number is never given again.
TEST_F(OrdinaryUseTest, AReferenceToADeletedObjectNeverReachesALaterOne) {
    const struct {
        const char *how;
        bool stored;    // kept in a customer's varray, else in a variable
        bool reopened;  // the later objects are made after opening again
    } cases[] = {
        {"kept in a variable", false, false},
        {"stored in another object", true, false},
        {"kept in a variable, database opened again", false, true},
        {"stored in another object, database opened again", true, true},
    };
    createBusiness();
    d_Database db;
    db.open(path().c_str());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        oObjectId victimId, holderId;
        d_Transaction tx;
        tx.begin();
        Person *victim = new (&db, "Person") Person;
        victim->name = "victim";
        Customer *holder = new (&db, "Customer") Customer;
        holder->friends.insert_element(d_Ref<Person>(victim));
        tx.checkpoint();
        victimId = victim->get_oid();
        holderId = holder->get_oid();
        tx.commit();

        tx.begin();
        d_Ref<Person>(victimId).delete_object();
        tx.commit();
        if (c.reopened) {
            db.close();
            db.open(path().c_str());
        }
        tx.begin();
        for (int i = 0; i < 3; ++i) {
            Person *later = new (&db, "Person") Person;
            later->name = "later";
        }
        tx.commit();

        tx.begin();
        d_Ref<Person> kept(victimId);
        if (c.stored) kept = *d_Ref<Customer>(holderId)->friends.create_iterator().current_element();
        EXPECT_EQ(kept.get_oid(), victimId);
        std::vector<long> chain;
        EXPECT_EQ(d_Error_ObjectLoad, kindOf([&] { (void)kept->name; }, &chain));
        EXPECT_EQ(d_Error_RecordDeleted, chain.back());
        tx.commit();
    }
}

TEST_F(OrdinaryUseTest, EverySpellingOfTheDatabasePathSharesOneStorage) {
    createBusiness();
    WorkingDirectory there(dir.path());
    d_Database first;
    first.open("db/business");
    storePerson(first, "ann");
    const char *const spellings[] = {"./db/business", "db/../db/business", "db//business"};
    for (const char *spelling : spellings) {
        d_Database other;
        EXPECT_EQ(0, kindOf([&] { other.open(spelling); })) << spelling;
        EXPECT_EQ(first.getStorage(), other.getStorage()) << spelling;
        storePerson(other, spelling);
        EXPECT_EQ(spelling, boundPerson(first, spelling));
    }
    d_Database absolute;
    absolute.open(path().c_str());
    EXPECT_EQ(first.getStorage(), absolute.getStorage());
    EXPECT_EQ("ann", boundPerson(absolute, "ann"));
}

TEST_F(OrdinaryUseTest, AFolderHoldsOneDatabase) {
    createBusiness();
    {
        d_Database db;
        db.open(path().c_str());
        storePerson(db, "ann");
    }
    // Creating another database in the folder is refused and touches nothing.
    describeBusiness("tracker");
    std::vector<long> chain;
    d_Database tracker;
    EXPECT_EQ(d_Error_DatabaseCreateFailed,
              kindOf([&] { tracker.create(project, path("tracker").c_str(), 8192, 8192, 4096, 4096); }, &chain));
    EXPECT_EQ((std::vector<long>{d_Error_DatabaseCreateFailed, d_Error_DatabaseExists}), chain);
    registry()->deleteDomain("tracker");
    // Opening a name the folder's database does not have says so.
    chain.clear();
    EXPECT_EQ(d_Error_DatabaseOpenFailed, kindOf([&] { tracker.open(path("tracker").c_str()); }, &chain));
    EXPECT_EQ((std::vector<long>{d_Error_DatabaseOpenFailed, d_Error_DatabaseExists}), chain);
    // The same database created again over itself is allowed (schemac -ove).
    d_Database db;
    db.open(path().c_str());
    EXPECT_EQ("ann", boundPerson(db, "ann"));
    db.close();
    createBusiness();
    db.open(path().c_str());
    EXPECT_EQ("<unbound>", boundPerson(db, "ann"));

    // One name open from two folders at once is refused with its reason.
    run("cp -r '" + home + "' '" + dir.file("copy") + "'");
    d_Database copy;
    chain.clear();
    EXPECT_EQ(d_Error_DatabaseOpenFailed, kindOf([&] { copy.open(dir.file("copy/business").c_str()); }, &chain));
    EXPECT_EQ((std::vector<long>{d_Error_DatabaseOpenFailed, d_Error_DatabaseExists}), chain);
}

}  // namespace
