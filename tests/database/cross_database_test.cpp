// A record cannot name an object of another database: the id a process gives
// an open database depends on the opening order and differs in the next
// process, so such a reference would later name the wrong object. A commit
// that would write one fails with 1022 and writes nothing to either
// database, whatever order they were opened in and in any process.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database_support.h"

namespace {

class CrossDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char *name : {"alpha", "beta"}) {
            ASSERT_EQ(0, mkdir(file(name).c_str(), 0700));
            describeBusiness(name);
            d_Database db;
            db.create(project, where(name).c_str(), 8192, 8192, 4096, 4096);
            db.close();
        }
        openBoth(true);
        d_Transaction tx;
        tx.begin();
        for (d_Database *db : {&alpha, &beta}) {
            Customer *hub = new (db, "Customer") Customer;
            hub->name = db == &alpha ? "alpha hub" : "beta hub";
            Customer *pal = new (db, "Customer") Customer;
            pal->name = db == &alpha ? "alpha pal" : "beta pal";
            hub->friends.insert_element(d_Ref<Person>(pal));
            db->set_object_name(d_Ref_Any(hub), "hub");
        }
        tx.commit();
    }

    void TearDown() override {
        alpha.close();
        beta.close();
        DatabaseTest::TearDown();
    }

    std::string where(const char *name) const { return file(name) + "/" + name; }

    void openBoth(bool alphaFirst) {
        alpha.close();
        beta.close();
        d_Database &first = alphaFirst ? alpha : beta;
        d_Database &second = alphaFirst ? beta : alpha;
        first.open(where(alphaFirst ? "alpha" : "beta").c_str());
        second.open(where(alphaFirst ? "beta" : "alpha").c_str());
    }

    // The bytes of every file of both databases.
    std::map<std::string, std::vector<unsigned char> > files() const {
        std::map<std::string, std::vector<unsigned char> > all;
        for (const char *name : {"alpha", "beta"}) {
            std::string folder = file(name);
            for (const auto &leaf : filesOf(folder)) {
                // The lock file's change counter tells other processes to
                // read again; it holds no data of the database.
                if (leaf.first != "System.lock") all[folder + "/" + leaf.first] = leaf.second;
            }
        }
        return all;
    }

    // The hub's name and its friends' names, as the database holds them.
    static std::string hubOf(d_Database &db) {
        d_Transaction tx;
        tx.begin();
        d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
        std::string text = hub->name.c_str();
        d_Iterator<d_Ref<Person> > it = hub->friends.create_iterator();
        for (d_Ref<Person> pal; it.next(pal);)
            text += std::string(" + ") + d_Ref<Customer>(pal.get_oid())->name.c_str();
        tx.commit();
        return text;
    }

    // Every way a reference into `to` can get into `from`, each tried in a
    // transaction of its own: the commit fails with 1022 below 3400, and no
    // byte of either database changes. False on the first that does not.
    bool everyCrossReferenceIsRefused(d_Database &from, d_Database &to) {
        using Refer = std::function<void(d_Database & from, d_Database & to, const d_Ref<Customer> &target)>;
        const std::vector<std::pair<const char *, Refer> > ways = {
            {"a collection element of a loaded object",
             [](d_Database &db, d_Database &, const d_Ref<Customer> &target) {
                 d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
                 hub->mark_modified();
                 hub->friends.insert_element(d_Ref<Person>(target.get_oid()));
             }},
            {"a collection element of a new object",
             [](d_Database &db, d_Database &, const d_Ref<Customer> &target) {
                 Customer *added = new (&db, "Customer") Customer;
                 added->friends.insert_element(d_Ref<Person>(target.get_oid()));
             }},
            {"a bound name", [](d_Database &db, d_Database &,
                                const d_Ref<Customer> &target) { db.set_object_name(target, "elsewhere"); }},
            {"a new object of the other database",
             [](d_Database &db, d_Database &other, const d_Ref<Customer> &) {
                 Customer *added = new (&db, "Customer") Customer;
                 added->friends.insert_element(d_Ref<Person>(new (&other, "Customer") Customer));
             }},
        };
        bool allRefused = true;
        for (const auto &way : ways) {
            SCOPED_TRACE(way.first);
            auto before = files();
            d_Transaction tx;
            tx.begin();
            d_Ref<Customer> target(to.lookup_object("hub").get_oid());
            way.second(from, to, target);
            std::vector<long> chain;
            kindOf([&] { tx.commit(); }, &chain);
            bool refused = !chain.empty() && chain.front() == d_Error_TransactionCommit &&
                           std::count(chain.begin(), chain.end(), d_Error_RefOtherDatabase) == 1;
            EXPECT_TRUE(refused);
            tx.abort();
            bool untouched = before == files();
            EXPECT_TRUE(untouched);
            allRefused = allRefused && refused && untouched;
        }
        return allRefused;
    }

    d_Database alpha, beta;
};

TEST_F(CrossDatabaseTest, ReferencesBothWaysAreRefusedInEitherOpeningOrderAndProcess) {
    const std::string alphaHub = "alpha hub + alpha pal";
    const std::string betaHub = "beta hub + beta pal";
    for (bool alphaFirst : {true, false}) {
        SCOPED_TRACE(alphaFirst ? "alpha opened first" : "beta opened first");
        openBoth(alphaFirst);
        EXPECT_TRUE(everyCrossReferenceIsRefused(alpha, beta));
        EXPECT_TRUE(everyCrossReferenceIsRefused(beta, alpha));
        EXPECT_EQ(hubOf(alpha), alphaHub);
        EXPECT_EQ(hubOf(beta), betaHub);
    }
    // A new process, which opens them the other way round.
    alpha.close();
    beta.close();
    int status = inChild([&] {
        beta.open(where("beta").c_str());
        alpha.open(where("alpha").c_str());
        bool ok = everyCrossReferenceIsRefused(alpha, beta) && everyCrossReferenceIsRefused(beta, alpha) &&
                  hubOf(alpha) == alphaHub && hubOf(beta) == betaHub;
        alpha.close();
        beta.close();
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    openBoth(true);
    EXPECT_EQ(hubOf(alpha), alphaHub);
    EXPECT_EQ(hubOf(beta), betaHub);
}

}  // namespace
