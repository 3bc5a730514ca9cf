// A commit or checkpoint that fails part way leaves none of its changes in
// any database it touched: no objects, no names, no collection elements, and
// the transaction can be aborted (after a commit) or go on (after a
// checkpoint) as if the failed execution had not run.
#include <string>
#include <vector>

#include "database/d_Extent.h"
#include "database_support.h"

namespace {

// A Customer whose trigger refuses to store it: the commit fails on it after
// writing every object before it.
struct RefusedCustomer : Customer {
    static bool refusing;
    bool d_beforeNew() override { return !refusing; }
};
bool RefusedCustomer::refusing = true;

class CommitAtomicityTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char *name : {"alpha", "beta"}) {
            std::string folder = file(name);
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
            describeBusiness(name);
            d_Database db;
            db.create(project, (folder + "/" + name).c_str(), 8192, 8192, 4096, 4096);
            db.close();
        }
        alpha.open(where("alpha").c_str());
        beta.open(where("beta").c_str());
        // A customer in each with three friends, and a name.
        d_Transaction tx;
        tx.begin();
        for (d_Database *db : {&alpha, &beta}) {
            Customer *hub = new (db, "Customer") Customer;
            hub->name = "hub";
            for (int i = 0; i < 3; ++i) {
                Customer *friendOf = new (db, "Customer") Customer;
                friendOf->name = ("friend" + std::to_string(i)).c_str();
                hub->friends.insert_element(d_Ref<Person>(friendOf));
            }
            db->set_object_name(d_Ref_Any(hub), "hub");
        }
        tx.commit();
        before = {state(alpha), state(beta)};
    }

    void TearDown() override {
        alpha.close();
        beta.close();
        DatabaseTest::TearDown();
    }

    std::string where(const char *name) const { return file(name) + "/" + name; }

    // Every customer's name, the hub's friend count and the names bound.
    std::string state(d_Database &db) {
        d_Transaction tx;
        tx.begin();
        std::string text;
        d_Extent<Customer> customers(&db);
        d_Iterator<d_Ref<Customer> > all = customers.select("");
        for (d_Ref<Customer> customer; all.next(customer);) text += std::string(customer->name.c_str()) + " ";
        d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
        text += "| friends " + std::to_string(hub->friends.cardinality());
        for (const char *name : {"new-alpha", "new-beta"}) {
            if (!db.lookup_object(name).is_null()) text += std::string(" | ") + name;
        }
        tx.commit();
        return text;
    }

    // New customers, a name and a friend of the hub in both databases; the
    // refused customer goes into `refusedIn` after or before the others.
    void changeBoth(d_Database &refusedIn, bool refusedFirst) {
        if (refusedFirst) new (&refusedIn, "Customer") RefusedCustomer;
        for (d_Database *db : {&alpha, &beta}) {
            Customer *added = new (db, "Customer") Customer;
            added->name = "added";
            d_Ref<Customer> hub(db->lookup_object("hub").get_oid());
            hub->mark_modified();
            hub->friends.insert_element(d_Ref<Person>(added));
            db->set_object_name(d_Ref_Any(added), db == &alpha ? "new-alpha" : "new-beta");
        }
        if (!refusedFirst) new (&refusedIn, "Customer") RefusedCustomer;
    }

    void reopenBoth() {
        alpha.close();
        beta.close();
        alpha.open(where("alpha").c_str());
        beta.open(where("beta").c_str());
    }

    d_Database alpha, beta;
    std::vector<std::string> before;
};

TEST_F(CommitAtomicityTest, AFailedCommitLeavesNothingInEitherDatabase) {
    struct Case {
        const char *what;
        bool inBeta, first;
    } cases[] = {
        {"refused last, in the second database", true, false},
        {"refused last, in the first database", false, false},
        {"refused first", true, true},
    };
    for (const Case &c : cases) {
        d_Transaction tx;
        tx.begin();
        changeBoth(c.inBeta ? beta : alpha, c.first);
        std::vector<long> chain;
        EXPECT_EQ(d_Error_TransactionCommit, kindOf([&] { tx.commit(); }, &chain)) << c.what;
        EXPECT_EQ(d_Error_TriggerBeforeNew, chain.back()) << c.what;
        tx.abort();
        EXPECT_EQ(before, (std::vector<std::string>{state(alpha), state(beta)})) << c.what;
        reopenBoth();
        EXPECT_EQ(before, (std::vector<std::string>{state(alpha), state(beta)})) << c.what << ", reopened";
    }
    // Record numbers given out by the failed commits were taken back: a
    // commit now stores its objects under them and nothing is lost.
    d_Transaction tx;
    tx.begin();
    changeBoth(alpha, false);
    tx.abort();
    d_Transaction again;
    again.begin();
    for (d_Database *db : {&alpha, &beta}) {
        Customer *added = new (db, "Customer") Customer;
        added->name = "kept";
    }
    again.commit();
    reopenBoth();
    EXPECT_EQ(before[0].substr(0, before[0].find('|')) + "kept " + before[0].substr(before[0].find('|')),
              state(alpha));
}

// A checkpoint that fails keeps the transaction open as it was: once the
// trigger accepts, the commit writes every change exactly once.
TEST_F(CommitAtomicityTest, AFailedCheckpointCanBeFollowedByACommit) {
    d_Transaction tx;
    tx.begin();
    changeBoth(beta, false);
    EXPECT_EQ(d_Error_TransactionCommit, kindOf([&] { tx.checkpoint(); }));
    RefusedCustomer::refusing = false;
    EXPECT_EQ(0, kindOf([&] { tx.commit(); }));
    RefusedCustomer::refusing = true;
    reopenBoth();
    auto withAdded = [](const std::string &was, const char *more) {
        std::size_t bar = was.find('|');
        return was.substr(0, bar) + more + "| friends 4 | new-" + "X";
    };
    std::string expectedAlpha = withAdded(before[0], "added ");
    std::string expectedBeta = withAdded(before[1], "added  ");  // and the refused one, nameless
    expectedAlpha.replace(expectedAlpha.size() - 1, 1, "alpha");
    expectedBeta.replace(expectedBeta.size() - 1, 1, "beta");
    EXPECT_EQ(expectedAlpha, state(alpha));
    EXPECT_EQ(expectedBeta, state(beta));
}

}  // namespace
