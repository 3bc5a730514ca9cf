#include <algorithm>
#include <functional>
#include <string>

#include "database_support.h"

namespace {

// A read-only transaction reads as any other; every change in it fails at
// once with 1025 and leaves the database as it was, and its commit writes
// nothing: not even a change made without mark_modified() is compared.
class ReadOnlyTransactionTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        createBusiness();
        db.open(path().c_str());
        storePerson(db, "bob");
        d_Transaction tx;
        tx.begin();
        Customer *ann = new (&db, "Customer") Customer;
        ann->name = "ann";
        ann->age = 41;
        ann->number = 7;
        ann->friends.insert_element(d_Ref<Person>(db.lookup_object("bob")));
        db.set_object_name(d_Ref_Any(ann), "ann");
        tx.commit();
    }
    void TearDown() override {
        db.close();
        DatabaseTest::TearDown();
    }

    // What is stored, read in a transaction of its own.
    std::string snapshot() {
        d_Transaction tx;
        tx.begin(d_Transaction::read_only);
        d_Ref<Customer> ann = d_Ref<Customer>(db.lookup_object("ann"));
        std::string seen = std::string(ann->name.c_str()) + " " + std::to_string(ann->age) + " " +
                           std::to_string(ann->number) + " friends:" + std::to_string(ann->friends.cardinality());
        d_Iterator<d_Ref<Person> > each = ann->friends.create_iterator();
        d_Ref<Person> person;
        while (each.next(person)) seen += " " + std::string(person->name.c_str());
        seen += db.lookup_object("bob").is_null() ? " bob unbound" : " bob bound";
        seen += db.lookup_object("carl").is_null() ? "" : " carl bound";
        tx.commit();
        return seen;
    }

public:  // the cases reach these
    d_Database db;
};

TEST_F(ReadOnlyTransactionTest, ReadsWhatIsStored) { EXPECT_EQ(snapshot(), "ann 41 7 friends:1 bob bob bound"); }

TEST_F(ReadOnlyTransactionTest, EveryChangeFailsWith1025AndNothingIsWritten) {
    using Ann = d_Ref<Customer>;
    struct Case {
        const char *what;
        std::function<void(ReadOnlyTransactionTest &t)> change;
    };
    const std::vector<Case> cases = {
        {"a new object", [](ReadOnlyTransactionTest &t) { new (&t.db, "Person") Person; }},
        {"a marked change",
         [](ReadOnlyTransactionTest &t) {
             Customer *ann = Ann(t.db.lookup_object("ann")).ptr();
             ann->mark_modified();
             ann->age = 42;
         }},
        {"an element added to an embedded varray",
         [](ReadOnlyTransactionTest &t) {
             Ann(t.db.lookup_object("ann"))->friends.insert_element(d_Ref<Person>(t.db.lookup_object("bob")));
         }},
        {"a name bound", [](ReadOnlyTransactionTest &t) { t.db.set_object_name(t.db.lookup_object("bob"), "carl"); }},
        {"a name changed", [](ReadOnlyTransactionTest &t) { t.db.rename_object("bob", "carl"); }},
        {"a loaded object deleted through its reference",
         [](ReadOnlyTransactionTest &t) {
             Ann ann(t.db.lookup_object("ann"));
             ann->age;
             ann.delete_object();
         }},
        {"an object deleted by identifier",
         [](ReadOnlyTransactionTest &t) { d_Ref<Person>(t.db.lookup_object("bob")).delete_object(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d_Transaction tx;
        tx.begin(d_Transaction::read_only);
        std::vector<long> chain;
        kindOf([&] { c.change(*this); }, &chain);
        EXPECT_NE(std::find(chain.begin(), chain.end(), long(d_Error_TransactionReadOnly)), chain.end());
        EXPECT_EQ(kindOf([&] { tx.commit(); }), 0);
        EXPECT_EQ(snapshot(), "ann 41 7 friends:1 bob bob bound");
    }
}

// `delete` cannot raise: the refusal fails the commit, and the object is
// let go of, since its memory is gone.
TEST_F(ReadOnlyTransactionTest, ADeleteOfAHeldObjectFailsTheCommit) {
    d_Transaction tx;
    tx.begin(d_Transaction::read_only);
    Customer *ann = d_Ref<Customer>(db.lookup_object("ann")).ptr();
    delete ann;
    EXPECT_FALSE(tx.holds(ann));
    std::vector<long> chain;
    EXPECT_EQ(kindOf([&] { tx.commit(); }, &chain), d_Error_TransactionCommit);
    EXPECT_EQ(chain.back(), d_Error_TransactionReadOnly);
    EXPECT_EQ(tx.getStatus(), d_Transaction::OPEN);
    tx.abort();
    EXPECT_EQ(snapshot(), "ann 41 7 friends:1 bob bob bound");
}

// Nothing is compared at commit: a change made without mark_modified() is
// dropped with the objects, and the same transaction object then writes
// again once begun read-write.
TEST_F(ReadOnlyTransactionTest, AnUnmarkedChangeIsDroppedAndTheNextBeginWrites) {
    d_Transaction tx;
    tx.begin(d_Transaction::read_only);
    EXPECT_TRUE(tx.is_read_only());
    d_Ref<Customer>(db.lookup_object("ann"))->age = 99;
    tx.checkpoint();
    EXPECT_EQ(kindOf([&] { tx.commit(); }), 0);
    EXPECT_EQ(snapshot(), "ann 41 7 friends:1 bob bob bound");

    tx.begin();
    EXPECT_FALSE(tx.is_read_only());
    Customer *ann = d_Ref<Customer>(db.lookup_object("ann")).ptr();
    ann->mark_modified();
    ann->age = 42;
    tx.commit();
    EXPECT_EQ(snapshot(), "ann 42 7 friends:1 bob bob bound");
}

}  // namespace
