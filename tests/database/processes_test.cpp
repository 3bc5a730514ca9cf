// Several processes on one database: each transaction reads one committed
// state, the others' commits included once they are done; a writer waits
// for the readers of other processes at most its busy timeout.
#include <algorithm>

#include "database_support.h"

namespace {

class ProcessesTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        createBusiness();
        db.open(path().c_str());
        storePerson(db, "ann");
    }
    void TearDown() override {
        db.close();
        DatabaseTest::TearDown();
    }

    static std::string nameOf(d_Database &db, const char *bound) {
        d_Ref<Person> person(db.lookup_object(bound));
        return person.is_null() ? "<unbound>" : person->name.c_str();
    }
    static std::string nameIn(d_Database &db, const char *bound) {
        d_Transaction tx;
        tx.begin();
        std::string name = nameOf(db, bound);
        tx.commit();
        return name;
    }
    // In a fresh environment of a child process: renames ann's Person to
    // `name`, waiting at most `busyMs`; the chain of kinds the commit met
    // ({0} when it worked).
    std::vector<long> renameElsewhere(const char *name, unsigned long busyMs) {
        oTalvor::deinit();
        oTalvor::init();
        d_Database other;
        other.set_busy_timeout(busyMs);
        other.open(path().c_str());
        d_Transaction tx;
        tx.begin();
        d_Ref<Person> ann(other.lookup_object("ann"));
        ann->mark_modified();
        ann->name = d_String(name);
        std::vector<long> chain;
        if (kindOf([&] { tx.commit(); }, &chain) == 0) return {0};
        tx.abort();
        return chain;
    }
    static bool has(const std::vector<long> &chain, long kind) {
        return std::find(chain.begin(), chain.end(), kind) != chain.end();
    }

    d_Database db;
};

// The cached image of an object another process changed is not read again
// as it was: the next transaction finds the files changed and reads them.
TEST_F(ProcessesTest, ATransactionReadsWhatAnotherProcessCommittedBeforeIt) {
    EXPECT_EQ("ann", nameIn(db, "ann"));  // cached in this process now
    EXPECT_EQ(0, inChild([&] {
                  bool renamed = renameElsewhere("anna", 2000) == std::vector<long>{0};
                  d_Database other;
                  other.open(path().c_str());
                  storePerson(other, "bob");
                  return renamed ? 0 : 1;
              }));
    EXPECT_EQ("anna", nameIn(db, "ann"));
    EXPECT_EQ("bob", nameIn(db, "bob"));
    // And this process's commit after theirs goes on from their state.
    storePerson(db, "cy");
    EXPECT_EQ(0, inChild([&] {
                  d_Database other;
                  oTalvor::deinit();
                  oTalvor::init();
                  other.open(path().c_str(), d_Database::read_only);
                  bool all =
                      nameIn(other, "ann") == "anna" && nameIn(other, "bob") == "bob" && nameIn(other, "cy") == "cy";
                  other.close();
                  return all ? 0 : 1;
              }));
}

// While a transaction here reads, another process's commit waits, then
// fails with 3109 below 3400 past its busy timeout, and this transaction
// keeps reading the state it began with; once it ends, the commit goes through.
TEST_F(ProcessesTest, AWriterWaitsForAReaderOfAnotherProcessThenFails) {
    // The child is forked before the transaction begins: a process starts
    // with no transaction of its parent's.
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        std::vector<long> chain = renameElsewhere("anna", 100);
        ::_exit(!chain.empty() && chain.front() == d_Error_TransactionCommit && has(chain, d_Error_DatabaseLocked)
                    ? 0
                    : 1);
    }
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ("ann", nameOf(db, "ann"));
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ("ann", nameOf(db, "ann"));
    tx.commit();
    EXPECT_EQ(0, inChild([&] { return renameElsewhere("anna", 2000) == std::vector<long>{0} ? 0 : 1; }));
    EXPECT_EQ("anna", nameIn(db, "ann"));
}

// A snapshot holds across transactions: other processes' commits wait for
// its release.
TEST_F(ProcessesTest, ASnapshotKeepsOneStateAcrossTransactions) {
    db.hold_snapshot();
    EXPECT_EQ(0, inChild([&] {
                  std::vector<long> chain = renameElsewhere("anna", 100);
                  return has(chain, d_Error_DatabaseLocked) ? 0 : 1;
              }));
    EXPECT_EQ("ann", nameIn(db, "ann"));
    db.release_snapshot();
    EXPECT_EQ(0, inChild([&] { return renameElsewhere("anna", 2000) == std::vector<long>{0} ? 0 : 1; }));
    EXPECT_EQ("anna", nameIn(db, "ann"));
}

// A handle opened read-only reads, and every commit with a change fails
// with 3110 below it, leaving the database as it was.
TEST_F(ProcessesTest, AReadOnlyOpenReadsAndRefusesChanges) {
    db.close();
    db.open(path().c_str(), d_Database::read_only);
    EXPECT_EQ(d_Database::read_only, db.get_access());
    EXPECT_EQ("ann", nameIn(db, "ann"));
    const std::function<void()> changes[] = {
        [&] {
            d_Ref<Person> ann(db.lookup_object("ann"));
            ann->mark_modified();
            ann->name = d_String("anna");
        },
        [&] { new (&db, "Person") Person; },
        [&] { db.rename_object("ann", "anne"); },
    };
    for (const auto &change : changes) {
        d_Transaction tx;
        tx.begin();
        change();
        std::vector<long> chain;
        EXPECT_EQ(d_Error_TransactionCommit, kindOf([&] { tx.commit(); }, &chain));
        EXPECT_TRUE(has(chain, d_Error_DatabaseReadOnly));
        tx.abort();
    }
    EXPECT_EQ("ann", nameIn(db, "ann"));
}

}  // namespace
