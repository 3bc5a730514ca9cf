// Several sessions share one database handle and, at the same time, create
// customers, abort some, read their own back through extents and counts, and
// change some; afterwards the database holds exactly what was committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../storage/StorageTestSupport.h"
#include "BusinessClasses.h"
#include "query/oSQLLanguage.h"

namespace {

// Each of the four sessions runs 20 rounds of 25 customers, so it commits 500 customers with codes
// first to first + 499.
const int SESSIONS = 4;
const unsigned long ROUNDS = 20;
const unsigned long PER_ROUND = 25;
// Each session numbers its customers in a range of its own.
const unsigned long RANGE = 100000;

// Joins the message of the error and of each detail after it, each preceded by " | ". A null error
// gives an empty string.
std::string chainOf(const d_Error *error) {
    std::string text;
    for (; error != nullptr; error = error->get_detail()) text += std::string(" | ") + error->what();
    return text;
}

// One session's share of the work and what it found wrong.
struct Writer {
    // All writers point at the one database that the test opened. first is s * RANGE for session
    // s.
    d_Database *db = nullptr;
    unsigned long first = 0;
    // Failures are collected here rather than asserted inside the session, and the test reports
    // them after waitSessions returns.
    std::vector<std::string> failures;

    void fail(const std::string &what) { failures.push_back(what); }

    // Gives a half-open condition: from is included and to is excluded.
    std::string range(unsigned long from, unsigned long to) const {
        return "Customer.code >= " + std::to_string(from) + " AND Customer.code < " + std::to_string(to);
    }

    // Creates count customers with consecutive codes starting at from, all in one transaction.
    // With keep false, the transaction is aborted, so none of them may persist.
    void create(unsigned long from, unsigned long count, bool keep) {
        d_Transaction tx;
        tx.begin();
        for (unsigned long code = from; code < from + count; ++code) {
            d_Ref<Customer> customer = new (db, "Customer") Customer;
            customer->code = code;
            customer->name = "Ivor";
            customer->surname = "Stone";
            customer->notes = "This is a test";
            customer->age = 32;
        }
        if (keep) {
            tx.commit();
        } else {
            tx.abort();
        }
    }

    // Reads back the customers committed so far, checks them and changes the
    // notes of the first one of the newest round.
    void check(unsigned long committed, unsigned long newest) {
        d_Transaction tx;
        tx.begin();
        d_Extent<Customer> extent(db, true);
        // The codes are compared unsorted with an ascending vector below, so the selection must
        // come back in ascending code order.
        d_Iterator<d_Ref<Customer> > it = extent.select(range(first, first + committed).c_str());
        std::vector<unsigned long> codes;
        for (d_Ref<Customer> customer; it.next(customer);) {
            codes.push_back(customer->code);
            if (customer->age != 32 || std::string(customer->surname.c_str()) != "Stone")
                fail("customer " + std::to_string(customer->code) + " read back wrong");
        }
        // For example, with first 100000 and committed 50, expected holds 100000 to 100049.
        std::vector<unsigned long> expected(committed);
        for (unsigned long k = 0; k < committed; ++k) expected[k] = first + k;
        if (codes != expected) fail("extent of " + std::to_string(committed) + " customers differs");

        unsigned short classId = extent.getExtentClass()->getId();
        // The count spans the whole range, including the top block used by aborted customers, so
        // any aborted customer that remained would push counted above committed.
        unsigned long counted = oSQLLanguage::countObjects(db, classId, range(first, first + RANGE).c_str());
        if (counted != committed) fail("count " + std::to_string(counted) + " of " + std::to_string(committed));

        d_Ref<Customer> changed(
            oSQLLanguage::executeOne(db, classId, ("Customer.code = " + std::to_string(newest)).c_str()));
        if (changed.is_null()) {
            fail("customer " + std::to_string(newest) + " not found");
        } else {
            changed->mark_modified();
            changed->notes = "changed";
        }
        tx.commit();
    }

    void run() {
        for (unsigned long round = 0; round < ROUNDS; ++round) {
            // For example, session 1 in round 2 starts at 100000 + 2 * 25 = 100050.
            unsigned long from = first + round * PER_ROUND;
            create(from, PER_ROUND, true);
            // Aborted customers take codes at the top of the range: none may stay.
            if (round % 3 == 1) create(first + RANGE - PER_ROUND, PER_ROUND, false);
            // The committed total is (round + 1) * PER_ROUND, so round 2 passes 75 and from as the
            // newest.
            check(from + PER_ROUND - first, from);
        }
    }
};

// Session entry point. Any exception is caught and turned into a failure, so none leaves the
// session.
void *writeAndQuery(void *argument) {
    Writer *writer = static_cast<Writer *>(argument);
    try {
        writer->run();
    } catch (d_Error *caught) {
        d_Error::Owned error(caught);
        // chainOf reads caught while error still holds it, inside the handler.
        writer->fail("error" + chainOf(caught));
    } catch (...) {
        writer->fail("unknown exception");
    }
    return nullptr;
}

class ConcurrentSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        oTalvor::init();
        std::string folder = dir.file("db");
        // The database folder must be new, so creation fails if it already exists.
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        path = folder + "/business";
        describeBusiness("business");
        d_Database db;
        d_Project project;
        // The database is created and closed here, and each test then opens it again by path.
        db.create(project, path.c_str(), 8192, 8192, 4096, 4096);
        db.close();
    }
    void TearDown() override { oTalvor::deinit(); }

    TempDir dir;
    std::string path;
};

TEST_F(ConcurrentSessionsTest, EveryCommittedCustomerIsStoredOnceAndNothingElse) {
    d_Database db;
    db.open(path.c_str());
    // The vector is sized before any session starts, so &writers[s] stays valid while the sessions
    // run.
    std::vector<Writer> writers(SESSIONS);
    for (int s = 0; s < SESSIONS; ++s) {
        writers[s].db = &db;
        writers[s].first = static_cast<unsigned long>(s) * RANGE;
        oTalvor::createSession("writer", writeAndQuery, &writers[s], 0);
    }
    // The failures are read only after every writer session has ended.
    ASSERT_TRUE(oTalvor::waitSessions("writer"));
    for (int s = 0; s < SESSIONS; ++s) {
        for (const std::string &failure : writers[s].failures) ADD_FAILURE() << "session " << s << ": " << failure;
    }

    // From a fresh transaction: each committed code once, with what its
    // session last wrote, and no aborted customer.
    std::vector<unsigned long> expected;
    for (int s = 0; s < SESSIONS; ++s) {
        // The list is built in ascending order, session by session (0 to 499, then 100000 to
        // 100499 and so on), to match the sorted codes.
        for (unsigned long k = 0; k < ROUNDS * PER_ROUND; ++k)
            expected.push_back(static_cast<unsigned long>(s) * RANGE + k);
    }
    d_Transaction tx;
    tx.begin();
    d_Extent<Customer> all(&db, true);
    std::vector<unsigned long> codes;
    d_Iterator<d_Ref<Customer> > it = all.select("");
    for (d_Ref<Customer> customer; it.next(customer);) {
        unsigned long code = customer->code;
        codes.push_back(code);
        // For example, 100050 % 100000 % 25 is 0, so it reads "changed", while 100051 reads "This
        // is a test".
        const char *notes = code % RANGE % PER_ROUND == 0 ? "changed" : "This is a test";
        EXPECT_STREQ(notes, customer->notes.c_str()) << code;
        EXPECT_STREQ("Ivor", customer->name.c_str()) << code;
    }
    // No order is assumed for the full extent, so the codes are sorted before the comparison.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(expected, codes);
    tx.commit();
}

}  // namespace
