// A commit or checkpoint whose standard containers run out of memory before
// its commit point fails like any other: 3400 and the database as before it.
// An allocation that fails after the commit point does not fail it: the call
// returns and the database holds it. Allocations are made to fail through a
// replacement of the global operator new that this suite's binary uses while
// a failure is armed.
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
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

    // Every customer's name (in name order: a commit done again after a
    // failed one may give the numbers in another order), the names of the
    // hub's friends as its references reach them, and whether "added" is
    // bound to the customer of that name.
    std::string state() {
        d_Transaction tx;
        tx.begin();
        std::set<std::string> names;
        d_Extent<Customer> customers(&db);
        d_Iterator<d_Ref<Customer> > all = customers.select("");
        for (d_Ref<Customer> customer; all.next(customer);) names.insert(customer->name.c_str());
        std::string text;
        for (const std::string &name : names) text += name + " ";
        d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
        text += "| friends";
        d_Iterator<d_Ref<Person> > friends = hub->friends.create_iterator();
        for (d_Ref<Person> each; friends.next(each);) {
            text += " " + std::string(d_Ref<Customer>(each.get_oid())->name.c_str());
        }
        d_Ref_Any added = db.lookup_object("added");
        if (!added.is_null()) text += std::string(" | added ") + d_Ref<Customer>(added.get_oid())->name.c_str();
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

const char AFTER[] = "added0 added1 added2 hub2 | friends added0 added1 added2 | added added0";

// Every allocation of a commit and of a checkpoint is made to fail in turn,
// up to the last the call makes. Those before the commit point fail the call
// with the database as before; every one after it leaves the call returning
// and the database, opened again, holding the change.
TEST_F(CommitOutOfMemoryTest, AFailedAllocationFailsTheCallOnlyBeforeItsCommitPoint) {
    const struct {
        const char *what;
        bool checkpoint;
    } cases[] = {{"commit", false}, {"checkpoint", true}};
    for (const auto &c : cases) {
        long failures = 0;
        bool pastPoint = false;
        for (long n = 0;; ++n) {
            std::string context = std::string(c.what) + ": allocation " + std::to_string(n) + " fails";
            restore();
            d_Transaction tx;
            tx.begin();
            change();
            long kind = 0;
            bool escaped = false;
            allocationsLeft = n;
            try {
                if (c.checkpoint) {
                    tx.checkpoint();
                } else {
                    tx.commit();
                }
            } catch (d_Error *error) {
                allocationsLeft = -1;
                kind = error->get_kind();
                delete error;
            } catch (const std::bad_alloc &) {
                escaped = true;
            }
            const bool injected = allocationsLeft.load() < 0;
            allocationsLeft = -1;
            ASSERT_FALSE(escaped) << context << ": std::bad_alloc left the call";
            if (!injected) {
                ASSERT_EQ(0, kind) << context << ": failed with no allocation failing";
            }
            if (kind == 0) {
                // A checkpoint's writes stay when the transaction is aborted.
                if (c.checkpoint) tx.abort();
                EXPECT_EQ(AFTER, state()) << context << ": the call returned";
                db.close();
                db.open(path().c_str());
                EXPECT_EQ(AFTER, state()) << context << ": the call returned, opened again";
                if (!injected) break;  // past the call's last allocation
                pastPoint = true;
                continue;
            }
            ASSERT_FALSE(pastPoint) << context << ": failed after a later allocation did not";
            ++failures;
            // A checkpoint raises what failed; a commit chains it under 3400.
            EXPECT_EQ(c.checkpoint ? kind : d_Error_TransactionCommit, kind) << context;
            EXPECT_TRUE(kind == d_Error_TransactionCommit || kind == d_Error_OutOfMemory) << context << ": " << kind;
            EXPECT_EQ(d_Transaction::OPEN, tx.getStatus()) << context;
            if (c.checkpoint) {
                // Open as before the checkpoint: the commit writes every change once.
                tx.commit();
            } else {
                tx.abort();
                ASSERT_EQ(before, state()) << context;
                // The failed commit took back what it had given out: the same
                // work commits now, exactly once.
                d_Transaction again;
                again.begin();
                change();
                again.commit();
            }
            ASSERT_EQ(AFTER, state()) << context << ", committed again";
        }
        EXPECT_GT(failures, 0) << c.what;
        // A commit hands its images to the cache and releases its locks
        // after the point: failures there were tried.
        if (!c.checkpoint) {
            EXPECT_TRUE(pastPoint);
        }
    }
}

}  // namespace
