#include <functional>
#include <string>
#include <vector>

#include "database_support.h"
#include "query/oSQLLanguage.h"

// Extents find their class by the plain name of the compiled class, so these
// live outside any namespace as generated classes do.
// A class with a reference member, registered after the business classes.
struct Pet : d_Object {
    d_String name;
    d_Ref<Person> owner;
};

// A compiled class that no database describes.
struct Stranger : d_Object {
    d_Long value = 0;
};

namespace {

class ExtentTest : public DatabaseTest {
protected:
    // Creates a business database with Pet in its own directory under "db"
    // (databases of one directory would share their segment files).
    std::string createShop(const char *name) {
        std::string folder = home + "/" + name;
        EXPECT_EQ(0, mkdir(folder.c_str(), 0700));
        describeBusiness(name);
        oClass *pet = new oClass("Pet");
        pet->makePersistent();
        pet->addProperty("name", oMember::tString, oMember::PERSISTENT);
        pet->addProperty("owner", oMember::tRef, oMember::PERSISTENT, d_String(name) + "::Person");
        registry()->registerInterface(name, pet);
        std::string where = folder + "/" + name;
        d_Database db;
        db.create(project, where.c_str(), 8192, 8192, 4096, 4096);
        db.close();
        return where;
    }

    // Stores, in one transaction, a Person for each (name, age) with a Pet
    // it owns named after it with "'s pet", then the Customers.
    static void store(d_Database &db, const std::vector<std::pair<const char *, d_Long> > &people,
                      const std::vector<std::pair<const char *, d_Long> > &customers = {}) {
        d_Transaction tx;
        tx.begin();
        for (const auto &p : people) {
            Person *person = new (&db, "Person") Person;
            person->name = p.first;
            person->age = p.second;
            Pet *pet = new (&db, "Pet") Pet;
            pet->name = d_String(p.first) + "'s pet";
            pet->owner = person;
        }
        for (const auto &c : customers) {
            Customer *customer = new (&db, "Customer") Customer;
            customer->name = c.first;
            customer->age = c.second;
        }
        tx.commit();
    }

    // The names of the objects an iterator walks, loaded in the current
    // transaction; each reference must name an object of db.
    template <class T>
    static std::string names(d_Iterator<d_Ref<T> > it, const d_Database &db) {
        std::string text;
        for (d_Ref<T> ref; it.next(ref);) {
            EXPECT_EQ(db.getStorage()->getId(), ref.get_oid().database);
            text += (text.empty() ? "" : " ") + std::string(ref->name.c_str());
        }
        return text;
    }

    // The message of the error the operation raised; "" when none.
    static std::string messageOf(const std::function<void()> &operation) {
        try {
            operation();
        } catch (d_Error *caught) {
            std::unique_ptr<d_Error> error(caught);
            return error->what();
        }
        return "";
    }
};

TEST_F(ExtentTest, SelectFindsTheClassOwnObjectsAndReplacesItsResult) {
    d_Database db;
    db.open(createShop("shop").c_str());
    store(db, {{"ann", 30}, {"bob", 40}, {"cy", 50}}, {{"dan", 60}});
    d_Transaction tx;
    tx.begin();
    d_Extent<Person> people(&db, true);
    // Customers derive from Person but are stored as Customers.
    EXPECT_EQ("ann bob cy", names(people.select(""), db));
    EXPECT_EQ("bob cy", names(people.select("Person.age > 35"), db));
    EXPECT_EQ("ann", names(people.select("Person.name LIKE 'a%'"), db));
    EXPECT_EQ(1UL, people.getResult().cardinality());
    EXPECT_EQ("", names(people.select("Person.age > 100"), db));

    d_Extent<Customer> customers(&db, false);
    EXPECT_EQ("dan", names(customers.select(""), db));
    EXPECT_EQ("dan", names(customers.select("Customer.age = 60"), db));
    // A step through a reference reads the referenced record.
    d_Extent<Pet> pets(&db, true);
    EXPECT_EQ("bob's pet", names(pets.select("Pet.owner.name = 'bob'"), db));
    tx.commit();
}

// count() and first() scan as select() does but keep nothing: the result of
// the last select() stays as it was.
TEST_F(ExtentTest, CountAndFirstAnswerWithoutAResult) {
    d_Database db;
    db.open(createShop("shop").c_str());
    store(db, {{"ann", 30}, {"bob", 40}, {"cy", 50}}, {{"dan", 60}});
    d_Transaction tx;
    tx.begin();
    d_Extent<Person> people(&db, true);
    EXPECT_EQ("bob cy", names(people.select("Person.age > 35"), db));
    const struct {
        const char *predicate;
        unsigned long count;
        const char *first;  // null: no match
    } cases[] = {
        // Customers derive from Person but are not counted as Persons.
        {"", 3, "ann"},
        {"Person.age > 35", 2, "bob"},
        {"Person.name LIKE '%y'", 1, "cy"},
        {"Person.age >= 30 AND Person.name != 'ann'", 2, "bob"},
        {"Person.age > 100", 0, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.count, people.count(c.predicate)) << c.predicate;
        d_Ref<Person> first = people.first(c.predicate);
        if (c.first == nullptr) {
            EXPECT_TRUE(first.is_null()) << c.predicate;
        } else {
            ASSERT_FALSE(first.is_null()) << c.predicate;
            EXPECT_EQ(db.getStorage()->getId(), first.get_oid().database);
            EXPECT_EQ(c.first, std::string(first->name.c_str())) << c.predicate;
        }
    }
    EXPECT_EQ(2UL, people.getResult().cardinality());
    d_Extent<Customer> customers(&db, false);
    EXPECT_EQ(1UL, customers.count(""));
    EXPECT_EQ("dan", std::string(customers.first("Customer.age = 60")->name.c_str()));
    tx.commit();

    EXPECT_EQ(d_Error_QuerySyntax, kindOf([&] { people.count("Person.nope = 1"); }));
    EXPECT_EQ(d_Error_QuerySyntax, kindOf([&] { people.first("Person.age >"); }));
    db.close();
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { people.count(""); }));
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { people.first(""); }));
}

// A cursor walks the matches one step at a time, in select()'s order, and
// leaves the result alone. Objects may be made and committed between steps:
// one stored past the position is found. A database closed since the cursor
// was made is an error, not a walk through another storage.
TEST_F(ExtentTest, ACursorGivesTheMatchesOneAtATime) {
    d_Database db;
    db.open(createShop("shop").c_str());
    store(db, {{"ann", 30}, {"bob", 40}, {"cy", 50}}, {{"dan", 60}});
    d_Transaction tx;
    tx.begin();
    d_Extent<Person> people(&db, true);
    EXPECT_EQ("bob cy", names(people.select("Person.age > 35"), db));
    for (const char *predicate : {"", "Person.age > 35", "Person.name LIKE '%y'", "Person.age > 100"}) {
        std::string walked;
        d_Extent<Person>::Cursor cursor = people.cursor(predicate);
        for (d_Ref<Person> ref; cursor.next(ref);) {
            EXPECT_EQ(db.getStorage()->getId(), ref.get_oid().database);
            walked += (walked.empty() ? "" : " ") + std::string(ref->name.c_str());
        }
        EXPECT_EQ(names(people.select(predicate), db), walked) << predicate;
    }
    EXPECT_EQ(0UL, people.getResult().cardinality());  // the last select() found none
    tx.commit();

    d_Extent<Person>::Cursor cursor = people.cursor("Person.age >= 40");
    d_Ref<Person> ref;
    tx.begin();
    ASSERT_TRUE(cursor.next(ref));
    EXPECT_EQ("bob", std::string(ref->name.c_str()));
    tx.commit();
    store(db, {{"eve", 70}, {"fay", 20}});
    tx.begin();
    std::string rest;
    while (cursor.next(ref)) rest += std::string(ref->name.c_str()) + " ";
    EXPECT_EQ("cy eve ", rest);
    EXPECT_FALSE(cursor.next(ref));  // stays at the end
    tx.commit();

    EXPECT_EQ(d_Error_QuerySyntax, kindOf([&] { people.cursor("Person.age >"); }));
    d_Extent<Person>::Cursor open = people.cursor("");
    db.close();
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { open.next(ref); }));
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { people.cursor(""); }));
}

TEST_F(ExtentTest, ErrorsOfTheClassAndOfThePredicate) {
    std::string where = createShop("shop");
    d_Database db;
    db.open(where.c_str());
    store(db, {{"ann", 30}, {"bob", 40}});

    EXPECT_EQ("The extent is invalid (class=Stranger).", messageOf([&] { d_Extent<Stranger> none(&db, true); }));
    EXPECT_EQ(d_Error_ExtentInvalid, kindOf([&] { d_Extent<Stranger> none(&db, true); }));

    d_Extent<Person> people(&db, true);
    people.select("");
    ASSERT_EQ(2UL, people.getResult().cardinality());
    std::vector<long> chain;
    EXPECT_EQ(d_Error_QuerySyntax, kindOf([&] { people.select("Person.nope = 1"); }, &chain));
    EXPECT_EQ(std::vector<long>{d_Error_QuerySyntax}, chain);
    // The failed select emptied the result before parsing.
    EXPECT_EQ(0UL, people.getResult().cardinality());
    EXPECT_EQ(d_Error_QuerySyntax, kindOf([&] { people.select("Person.age >"); }));

    // A closed handle knows no classes, and an extent made before the close
    // cannot scan any more.
    db.close();
    EXPECT_EQ("The extent is invalid (class=Person).", messageOf([&] { d_Extent<Person> late(&db, true); }));
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { people.select(""); }));
    EXPECT_EQ(d_Error_DatabaseClosed, kindOf([&] { oSQLLanguage::countObjects(&db, 100, ""); }));
}

TEST_F(ExtentTest, ReferencesOfTheResultLoadTheirObjectsInAnyLaterTransaction) {
    d_Database db;
    db.open(createShop("shop").c_str());
    store(db, {{"ann", 30}, {"bob", 40}});
    d_Extent<Person> people(&db, true);
    d_Iterator<d_Ref<Person> > it;
    {
        d_Transaction tx;
        tx.begin();
        it = people.select("Person.age >= 40");
        tx.commit();
    }
    d_Ref<Person> bob;
    ASSERT_TRUE(it.next(bob));
    EXPECT_FALSE(it.next(bob));
    // Outside a transaction nothing loads.
    EXPECT_EQ(d_Error_TransactionNotOpen, kindOf([&] { bob.ptr(); }));
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ("bob", std::string(bob->name.c_str()));
    bob->mark_modified();
    bob->age = 41;
    tx.commit();
    tx.begin();
    EXPECT_EQ("bob", names(people.select("Person.age = 41"), db));
    tx.commit();
}

TEST_F(ExtentTest, EachOfTwoOpenDatabasesAnswersWithItsOwnObjects) {
    std::string firstPath = createShop("first");
    std::string secondPath = createShop("second");
    d_Database first;
    d_Database second;
    first.open(firstPath.c_str());
    second.open(secondPath.c_str());
    ASSERT_NE(first.getStorage()->getId(), second.getStorage()->getId());
    // The same record numbers in both, with other names.
    store(first, {{"al", 1}, {"amy", 2}}, {{"abe", 3}});
    store(second, {{"bea", 1}, {"ben", 2}}, {{"bo", 3}});

    d_Transaction tx;
    tx.begin();
    for (d_Database *db : {&first, &second}) {
        const char *expected = db == &first ? "al amy" : "bea ben";
        d_Extent<Person> people(db, true);
        EXPECT_EQ(expected, names(people.select(""), *db));
    }
    // Stored references name their own database: a path step stays in the
    // scanned storage, and the loaded pet's owner comes from there too.
    d_Extent<Pet> pets(&second, true);
    d_Iterator<d_Ref<Pet> > it = pets.select("Pet.owner.name = 'ben'");
    d_Ref<Pet> pet;
    ASSERT_TRUE(it.next(pet));
    EXPECT_EQ("ben", std::string(pet->owner->name.c_str()));
    EXPECT_EQ(second.getStorage()->getId(), pet->owner.get_oid().database);
    EXPECT_EQ("", names(pets.select("Pet.owner.name = 'amy'"), second));

    // The database forms of the other operations report the same references.
    unsigned short personClass = d_Extent<Person>(&second, true).getExtentClass()->getId();
    d_Ref_Any one = oSQLLanguage::executeOne(&second, personClass, "Person.age = 2");
    oObjectId ben{1, static_cast<std::uint8_t>(second.getStorage()->getId()), personClass, 1};
    EXPECT_STREQ(ben.toString().c_str(), one.get_oid().toString().c_str());
    EXPECT_EQ(2UL, oSQLLanguage::countObjects(&first, personClass, ""));
    d_Varray<d_Ref_Any> found;
    oSQLLanguage::executeQuery(&second, personClass, "Person.name LIKE 'be%'", &found);
    oSQLLanguage::executeQuery(&first, personClass, "Person.age = 1", &found);
    std::vector<std::string> loaded;
    d_Iterator<d_Ref_Any> all = found.create_iterator();
    for (d_Ref_Any ref; all.next(ref);) loaded.push_back(d_Ref<Person>(ref)->name.c_str());
    EXPECT_EQ((std::vector<std::string>{"bea", "ben", "al"}), loaded);
    tx.commit();
}

}  // namespace
