#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/oFaultInjection.h"
#include "query_fixture.h"

TEST_F(QueryTest, ScansReadableRecordsInRecordNumberOrder) {
    EXPECT_EQ(select(""), "0 1 2 3 5");
    EXPECT_EQ(select(nullptr), "0 1 2 3 5");
    EXPECT_EQ(select("Customer"), "0 1 2 3 5");
    EXPECT_EQ(select("", account), "0");
    EXPECT_EQ(oSQLLanguage::countObjects(target(), ""), 5u);
    EXPECT_EQ(oSQLLanguage::countObjects(target(), "Customer.code = 3"), 2u);
    // The entries of the class, the deleted one included.
    EXPECT_EQ(oSQLLanguage::countObjects(&storage, customer->getId()), 6u);
    EXPECT_EQ(oSQLLanguage::countObjects(&storage, account->getId()), 2u);

    // A reused number is reported where its number puts it.
    storeCustomer({9, "Kim", 50, true, 0, 0, 0}, 0, 0, -1);
    EXPECT_EQ(select("Customer.age >= 40"), "2 4");
}

TEST_F(QueryTest, PredicatesSelectByStoredMembers) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"Customer.code = 3", "2 3"},
        {"Customer->code = 3", "2 3"},
        {"Customer.code = 3 and Customer.age > 30", "2"},
        {"Customer.name LIKE 'Iv%'", "0 1"},
        {"Customer.name LIKE '%x'", ""},
        {"Customer.name LIKE '%e'", "5"},
        {"Customer.name LIKE '%v%'", "0 1 5"},
        {"Customer.name LIKE '_v%'", "0 1 5"},
        {"Customer.name LIKE '___'", "1 2 5"},
        {"Customer.name LIKE 'A%a'", "3"},
        {"Customer.name LIKE 'Ivor'", "0"},
        {"Customer.name >= 'Eve'", "0 1 5"},
        {"Customer.age > 20 + 5", "0 2 3"},
        {"Customer.age * 2 > 60", "0 2"},
        {"Customer.age - Customer.code * 10 <= 0", "3 5"},
        {"Customer.name = 'Ivor'AND Customer.age > 3", "0"},
        {"Customer.name = 3", ""},
        {"Customer.code = 'Ivor'", ""},
        {"Customer.code / 0 = 0", ""},
        // members of each integer type; arithmetic with a number is exact
        {"Customer.rank < 0", "0 3"},
        {"Customer.rank + 1 < 0", "0"},
        {"Customer.rank + 1 = 32768", "5"},
        {"Customer.rank + 1 = 0 - 32768", ""},
        {"Customer.level > 60000", "0"},
        {"Customer.level - 1 > 60000", "0"},
        {"Customer.level - 1 < 0", "2 5"},
        {"Customer.points > 2147483647", "0 3"},
        {"Customer.points - 1 > 0", "0 1 3"},
        {"Customer.points + 1 = 4000000001", "0"},
        // between two members it wraps in the left one's type
        {"Customer.level + Customer.level = 65534", "0"},
        {"Customer.rank * Customer.level = 5", "0"},
        // a path that ends at a reference compares with nothing
        {"Customer.account = 0", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first), c.second) << c.first;
}

// Every value of every integer member type compares with every number as
// the numbers themselves do, on either side, however large the number: none
// is cut to 32 bits nor converted to the member's type.
TEST_F(QueryTest, IntegerMembersCompareExactlyWithAnyNumber) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        // unsigned 32-bit: 4000000000, 10, 0, 2147483648, 0
        {"Customer.points = 4000000000", "0"},
        {"Customer.points > 3500000000", "0"},
        {"Customer.points >= 2147483648", "0 3"},
        {"Customer.points < 2147483648", "1 2 5"},
        {"Customer.points = 2147483648", "3"},
        {"4000000000 = Customer.points", "0"},
        {"3500000000 < Customer.points", "0"},
        {"Customer.points = 4000000000 + 4294967296", ""},
        {"Customer.points = 0 - 1", ""},
        {"Customer.points > 0 - 1", "0 1 2 3 5"},
        {"Customer.points <= 4294967295", "0 1 2 3 5"},
        // unsigned 16-bit: 65535, 7, 0, 1, 0
        {"Customer.level < 70000", "0 1 2 3 5"},
        {"Customer.level = 65535", "0"},
        {"Customer.level = 0 - 1", ""},
        {"Customer.level = 65535 + 65536", ""},
        {"0 - 1 < Customer.level", "0 1 2 3 5"},
        // signed 16-bit: -5, 3, 0, -1, 32767
        {"Customer.rank = 32767", "5"},
        {"Customer.rank = 32767 + 65536", ""},
        {"Customer.rank = 65531", ""},
        {"Customer.rank > 0 - 32769", "0 1 2 3 5"},
        {"Customer.rank < 32768", "0 1 2 3 5"},
        // signed 32-bit: 1, 2, 3, 3, 6
        {"Customer.code = 4294967299", ""},
        {"Customer.code < 4294967299", "0 1 2 3 5"},
        {"Customer.code > 0 - 4294967296", "0 1 2 3 5"},
        {"Customer.code < 9223372036854775807", "0 1 2 3 5"},
        // two members of different types
        {"Customer.level > Customer.rank", "0 1 3"},
        {"Customer.points > Customer.code", "0 1 3"},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first), c.second) << c.first;
}

// A warehouse's classes, each derived from the one before.
struct Item : d_Object {
    d_ULong code = 0;
    d_String label;
};
struct Product : Item {
    d_Long price = 0;
    d_Short stock = 0;
};
struct PerishableProduct : Product {
    d_UShort days = 0;
    d_Boolean chilled = false;
};

// A class reads the members of every ancestor from its own records, each at
// the place the class that declares it gives it.
class InheritedMembersTest : public QueryTest {
protected:
    void SetUp() override {
        QueryTest::SetUp();
        using M = oMember;
        item = persistent("Item");
        item->addProperty("code", M::tULong, M::PERSISTENT);
        item->addProperty("label", M::tString, M::PERSISTENT);
        product = derived("Product", item);
        product->addProperty("price", M::tLong, M::PERSISTENT);
        product->addProperty("stock", M::tShort, M::PERSISTENT);
        perishable = derived("PerishableProduct", product);
        perishable->addProperty("days", M::tUShort, M::PERSISTENT);
        perishable->addProperty("chilled", M::tBoolean, M::PERSISTENT);
        for (const char *segment : {"Item", "Product", "PerishableProduct"})
            storage.addRef(dir.file(segment).c_str(), 10000, 10000);
        ASSERT_EQ(refOf(perishable), 5u);

        storePerishable({7, "milk", 120, -3}, 5, true);
        storePerishable({3000000000u, "cheese", 900, 40}, 30, true);
        storePerishable({4000000000u, "apples", 250, 0}, 14, false);
        storeProduct({4000000000u, "bread", 300, 12});
        storeProduct({7, "salt", 50, 100});
    }

    struct Stock {
        d_ULong code;
        const char *label;
        d_Long price;
        d_Short stock;
    };

    oClass *derived(const char *className, oClass *base) {
        oClass *cls = new oClass(className);
        cls->addBase(base);
        registry->registerInterface("shop", cls);
        return cls;
    }

    static void fill(Product &product, const Stock &s) {
        product.code = s.code;
        product.label = s.label;
        product.price = s.price;
        product.stock = s.stock;
    }

    void storeProduct(const Stock &s) {
        Product product;
        fill(product, s);
        store(product, this->product);
    }

    void storePerishable(const Stock &s, d_UShort days, d_Boolean chilled) {
        PerishableProduct food;
        fill(food, s);
        food.days = days;
        food.chilled = chilled;
        store(food, perishable);
    }

    oClass *item = nullptr;
    oClass *product = nullptr;
    oClass *perishable = nullptr;
};

TEST_F(InheritedMembersTest, MembersOfEveryAncestorCanBeNamed) {
    const struct {
        const char *predicate;
        bool ofPerishable;  // else of Product
        const char *matches;
    } cases[] = {
        // the base of the base
        {"PerishableProduct.code = 4000000000", true, "2"},
        {"PerishableProduct.code > 3500000000", true, "2"},
        {"PerishableProduct.code >= 3000000000 AND PerishableProduct.code != 7", true, "1 2"},
        {"PerishableProduct.label = 'cheese'", true, "1"},
        {"PerishableProduct.label LIKE '%e%'", true, "1 2"},
        // the direct base, and the class's own members after them
        {"PerishableProduct.price > 200", true, "1 2"},
        {"PerishableProduct.stock < 0", true, "0"},
        {"PerishableProduct.days < 20 AND PerishableProduct.chilled", true, "0"},
        {"NOT PerishableProduct.chilled OR PerishableProduct.days = 30", true, "1 2"},
        // all levels in one predicate, compiled and evaluated
        {"PerishableProduct.code = 7 AND PerishableProduct.price = 120 AND PerishableProduct.days = 5", true, "0"},
        {"PerishableProduct.price * 2 > PerishableProduct.code AND PerishableProduct.label LIKE 'm%'", true, "0"},
        // a class in the middle of the chain
        {"Product.code = 4000000000", false, "0"},
        {"Product.label = 'salt' AND Product.stock = 100", false, "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(select(c.predicate, c.ofPerishable ? perishable : product), c.matches) << c.predicate;

    Caught missing = catchError([&] { select("Product.days = 5", product); });
    ASSERT_EQ(missing.kinds, std::vector<long>{d_Error_QuerySyntax});
    EXPECT_EQ(missing.texts[0], "Syntax error in query predicate: <days> is not a member of class <Product>.");
}

TEST_F(QueryTest, ReferencePathsReadTheReferencedRecords) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"Customer.account.balance = 100", "0 3"},
        {"Customer.account.bank LIKE 'N%'", "0 3"},
        {"Customer.account.holder.name = 'Ivor'", "0 3"},
        {"Customer.referrer.name = 'Ivor'", "1"},
        {"Customer.referrer->referrer->name = 'Ivor'", "2"},
        {"Customer.referrer.code = Customer.code", "3"},
        {"Customer.referrer.referrer.referrer.name = 'Anna'", "3"},
        // a step through a null reference, to a deleted object or to a number
        // never stored leads nowhere: the record does not match, whatever
        // else the predicate says
        {"Customer.account.balance < 0", ""},
        {"Customer.account.balance = 100 OR Customer.code > 0", "0 3"},
        {"Customer.referrer.code > 0 OR Customer.code > 0", "1 2 3"},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first), c.second) << c.first;
}

TEST_F(QueryTest, ExecuteOneReportsTheFirstMatchOrANullReference) {
    d_Ref_Any first = oSQLLanguage::executeOne(target(), "Customer.code = 3");
    EXPECT_EQ(first.get_oid().record, 2u);
    EXPECT_EQ(first.get_oid().classId, customer->getId());
    EXPECT_EQ(oSQLLanguage::executeOne(target(), "").get_oid().record, 0u);
    EXPECT_TRUE(oSQLLanguage::executeOne(target(), "Customer.code = 4").is_null());

    int calls = 0;
    oSQLLanguage::executeQuery(target(), "Customer.active", [&](const d_Ref_Any &) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

// A record that does not hold a member the predicate reads is damaged: the
// scan stops with 2105 naming the object, over 4108 naming the member (and,
// for a later step of a path, 2105 naming the referenced object between).
// Each case stores its damaged record in the deleted number 4 and takes it
// away again.
TEST_F(QueryTest, RecordsThatDoNotHoldTheMemberAreReported) {
    const std::string tooShort("\x01\x00\x00", 3);
    // A record that holds the code (2) and nothing after it.
    const std::string codeOnly("\x02\x00\x00\x00", 4);
    // A name descriptor pointing past the end of the record.
    std::string badName = std::string("\x01\x00\x00\x00", 4) + std::string("\xF0\x00\x00\x00\x04\x00\x00\x00", 8);
    badName.resize(customer->getStreamSize(), '\0');
    // A name whose bytes lie inside the record but hold no terminating NUL.
    std::string unterminated = badName;
    unterminated.replace(4, 4, std::string("\x00\x00\x00\x00", 4));
    unterminated.replace(4, 1, 1, static_cast<char>(customer->getStreamSize()));
    unterminated += "abcd";
    const std::string damaged = "(oid=1:7:101:4).";
    const struct {
        std::string record;
        const char *predicate;
        std::vector<long> kinds;
        std::string member;
    } cases[] = {
        {tooShort, "Customer.code = 1", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<code>"},
        {tooShort, "Customer.active", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<active>"},
        // Every member is read before any comparison is answered, so the
        // record is reported even though its code already decides.
        {codeOnly, "Customer.code = 1 AND Customer.age > 0", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<age>"},
        {codeOnly, "Customer.code = 2 OR Customer.active", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<active>"},
        {badName, "Customer.name = 'Ivor'", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<name>"},
        {badName,
         "Customer.code = 1 AND Customer.name LIKE '%'",
         {d_Error_ObjectLoad, d_Error_RecordDamaged},
         "<name>"},
        {unterminated, "Customer.name = 'Ivor'", {d_Error_ObjectLoad, d_Error_RecordDamaged}, "<name>"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(storeRaw(c.record), 4u);
        Caught caught = catchError([&] { select(c.predicate); });
        EXPECT_EQ(caught.kinds, c.kinds) << c.predicate;
        ASSERT_EQ(caught.texts.size(), c.kinds.size()) << c.predicate;
        EXPECT_NE(caught.texts.front().find(damaged), std::string::npos) << caught.texts.front();
        EXPECT_NE(caught.texts.back().find("member " + c.member), std::string::npos) << caught.texts.back();
        // Members the predicate does not read are not looked at, and no
        // predicate reads none.
        EXPECT_EQ(select(""), "0 1 2 3 4 5") << c.predicate;
        EXPECT_EQ(select("Account.balance = 100", account), "0") << c.predicate;
        storage.delRecord(refOf(customer), 4);
    }
}

// A path step that reaches a damaged record reports it under the scanned
// object; one through a class id that names no class reports the storage's
// error, never a record that just does not match.
TEST_F(QueryTest, PathStepsIntoDamagedRecordsAreReported) {
    std::string shortAccount("\x01", 1);
    d_Binary record(shortAccount.data(), shortAccount.size());
    unsigned long number;
    storage.addRecord(refOf(account), number, record);
    ASSERT_EQ(number, 1u);  // the deleted account's number, which customer 1 refers to
    Caught intoShort = catchError([&] { select("Customer.code = 2 AND Customer.account.balance = 0"); });
    EXPECT_EQ(intoShort.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_ObjectLoad, d_Error_RecordDamaged}));
    ASSERT_EQ(intoShort.texts.size(), 3u);
    EXPECT_NE(intoShort.texts[0].find("(oid=1:7:101:1)."), std::string::npos) << intoShort.texts[0];
    EXPECT_NE(intoShort.texts[1].find(":100:1)."), std::string::npos) << intoShort.texts[1];
    EXPECT_NE(intoShort.texts[2].find("member <balance>"), std::string::npos) << intoShort.texts[2];

    storage.delRecord(refOf(account), 1);
    ShopCustomer flipped;
    flipped.code = 9;
    flipped.account.setOid(1, DATABASE_ID, 999, 0);
    ASSERT_EQ(store(flipped, customer), 4u);
    Caught noClass = catchError([&] { select("Customer.code = 9 AND Customer.account.balance = 0"); });
    EXPECT_EQ(noClass.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_RefSegmentNotFound}));
}

TEST_F(QueryTest, FailuresLeaveNothingHeldOrAllocated) {
    // A parse error, a storage error (the class has no segment) and an error
    // of the caller's own sink all leave the scan.
    Caught syntax = catchError([&] { select("Customer.code ="); });
    EXPECT_EQ(syntax.kinds, std::vector<long>{d_Error_QuerySyntax});
    oClass *unstored = persistent("Unstored");
    Caught noSegment = catchError([&] { select("", unstored); });
    EXPECT_EQ(noSegment.kinds, std::vector<long>{d_Error_RefSegmentNotFound});
    Caught fromSink = catchError([&] {
        oSQLLanguage::executeQuery(target(), "Customer.active",
                                   [](const d_Ref_Any &) -> bool { throw new d_Error(d_Error_None); });
    });
    EXPECT_TRUE(fromSink.thrown);

    // The lock is free again: another thread can scan.
    unsigned long counted = 0;
    std::thread other([&] { counted = oSQLLanguage::countObjects(target(), "Customer.active"); });
    other.join();
    EXPECT_EQ(counted, 3u);
}

namespace {
// Fails allocation number `failAt` of those counted in `allocations`.
unsigned long allocations = 0;
unsigned long failAt = 0;
bool failCounted(oFaultInjection::points point) { return point == oFaultInjection::ALLOC && ++allocations == failAt; }
}  // namespace

TEST_F(QueryTest, AnAllocationThatFailsInAScanIsOutOfMemory) {
    // Each allocation of a scan fails in turn (the one for the predicate's
    // working copy among them): the scan either gets by without it or leaves
    // as out of memory, never with an error of no kind or a wrong result.
    oFaultInjection::setHook(failCounted);
    unsigned long raised = 0;
    for (failAt = 1;; ++failAt) {
        allocations = 0;
        std::string found;
        Caught caught = catchError([&] { found = select("Customer.code = 3 and Customer.age > 30"); });
        if (allocations < failAt) break;  // every allocation has failed once
        if (!caught.thrown) {
            EXPECT_EQ(found, "2") << "allocation " << failAt;
            continue;
        }
        ++raised;
        EXPECT_EQ(caught.kinds.front(), d_Error_OutOfMemory) << "allocation " << failAt;
    }
    oFaultInjection::setHook(nullptr);
    EXPECT_GT(raised, 0u);
}

TEST_F(QueryTest, AScanHoldsTheLockUntilItEnds) {
    // Another scan that starts while one is running waits for it to end.
    std::atomic<bool> otherDone(false);
    std::thread other;
    oSQLLanguage::executeQuery(target(), "Customer.code = 3", [&](const d_Ref_Any &found) {
        if (found.get_oid().record == 2) {
            other = std::thread([&] {
                oSQLLanguage::countObjects(&storage, customer->getId());
                otherDone = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(otherDone);
        }
        return true;
    });
    other.join();
    EXPECT_TRUE(otherDone);
}
