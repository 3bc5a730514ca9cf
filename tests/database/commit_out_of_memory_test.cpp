// A commit whose standard containers run out of memory before its commit
// point fails like any other failed commit: 3400 and the database as before
// it. The first allocation after the commit point does not fail it: the
// commit returns and the database holds it. Every allocation of the commit up
// to there is made to fail in turn,
// through a replacement of the global operator new that this suite's binary
// uses while a failure is armed.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "database/d_Extent.h"
#include "database_support.h"

// The replacements below are the program's operator new and delete: GCC sees
// their malloc and free inlined into this file's new and delete expressions
// and takes them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// The allocations left before one fails; negative when none is armed.
std::atomic<long> allocationsLeft{-1};
}  // namespace

void *operator new(std::size_t size) {
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace {

class CommitOutOfMemoryTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        createBusiness();
        db.open(path().c_str());
        d_Transaction tx;
        tx.begin();
        Customer *hub = new (&db, "Customer") Customer;
        hub->name = "hub";
        db.set_object_name(d_Ref_Any(hub), "hub");
        tx.commit();
        before = state();
        db.close();
        saved = dir.file("saved");
        ASSERT_EQ(0, std::system(("cp -a '" + home + "' '" + saved + "'").c_str()));
        db.open(path().c_str());
    }

    // Puts the database back as SetUp left it.
    void restore() {
        db.close();
        ASSERT_EQ(0, std::system(("rm -rf '" + home + "' && cp -a '" + saved + "' '" + home + "'").c_str()));
        db.open(path().c_str());
    }

    void TearDown() override {
        allocationsLeft = -1;
        db.close();
        DatabaseTest::TearDown();
    }

    // Every customer's name, the hub's friend count and whether "added" is bound.
    std::string state() {
        d_Transaction tx;
        tx.begin();
        std::string text;
        d_Extent<Customer> customers(&db);
        d_Iterator<d_Ref<Customer> > all = customers.select("");
        for (d_Ref<Customer> customer; all.next(customer);) text += std::string(customer->name.c_str()) + " ";
        d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
        text += "| friends " + std::to_string(hub->friends.cardinality());
        if (!db.lookup_object("added").is_null()) text += " | added";
        tx.commit();
        return text;
    }

    // New customers, friends of the hub, one of them named, and the hub renamed.
    void change() {
        d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
        hub->mark_modified();
        hub->name = "hub2";
        for (int i = 0; i < 3; ++i) {
            Customer *added = new (&db, "Customer") Customer;
            added->name = ("added" + std::to_string(i)).c_str();
            hub->friends.insert_element(d_Ref<Person>(added));
            if (i == 0) db.set_object_name(d_Ref_Any(added), "added");
        }
    }

    d_Database db;
    std::string before;
    std::string saved;
};

const char AFTER[] = "hub2 added0 added1 added2 | friends 3 | added";

TEST_F(CommitOutOfMemoryTest, EveryFailedAllocationFailsTheCommitOrNotAtAll) {
    long failures = 0;
    for (long n = 0;; ++n) {
        std::string context = "allocation " + std::to_string(n) + " of the commit fails";
        restore();
        d_Transaction tx;
        tx.begin();
        change();
        long kind = 0;
        bool escaped = false;
        allocationsLeft = n;
        try {
            tx.commit();
        } catch (d_Error *error) {
            allocationsLeft = -1;
            kind = error->get_kind();
            delete error;
        } catch (const std::bad_alloc &) {
            escaped = true;
        }
        const bool reached = allocationsLeft.load() < 0;
        allocationsLeft = -1;
        ASSERT_FALSE(escaped) << context << ": std::bad_alloc left the commit";
        if (kind == 0) {
            // Past the commit point (the first allocation after it is the
            // last tried), or past the commit's last allocation.
            ASSERT_TRUE(reached || failures > 0) << context << ": no allocation failed";
            EXPECT_EQ(AFTER, state()) << context << ": the commit returned";
            break;
        }
        ++failures;
        EXPECT_EQ(d_Error_TransactionCommit, kind) << context;
        tx.abort();
        ASSERT_EQ(before, state()) << context;
        // The failed commit took back what it had given out: the same work
        // commits now, exactly once.
        d_Transaction again;
        again.begin();
        change();
        again.commit();
        ASSERT_EQ(AFTER, state()) << context << ", committed again";
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
