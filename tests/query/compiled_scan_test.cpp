#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "query/oQEvaluator.h"
#include "query/oQFilter.h"
#include "query/oQPredicate.h"
#include "query_fixture.h"

// Predicates that a scan compiles into tests on the record bytes must answer
// exactly as the general evaluator does, record by record; the others are
// left to the evaluator.
class CompiledScanTest : public QueryTest {
protected:
    void SetUp() override {
        QueryTest::SetUp();
        // Boundary values of each type, with deleted records between them.
        storeCustomer({INT_MIN, "Min", -7, false, -32768, 65534, 4294967295u}, 0, 0, -1);  // 4 again
        storeCustomer({INT_MAX, "Max", 0, true, 32767, 65535, 1}, 0, 0, -1);               // 6
        storeCustomer({-1, "Gone", 10, true, 1, 1, 1}, 0, 0, -1);                          // 7
        storeCustomer({-1, "Neg", 30, true, -1, 0, 2147483647u}, 0, 0, -1);                // 8
        storeCustomer({-2, "Gone", 10, true, 1, 1, 1}, 0, 0, -1);                          // 9
        storage.delRecord(refOf(customer), 7);
        storage.delRecord(refOf(customer), 9);
    }

    // The numbers of the records the general evaluator takes, each checked
    // against the compiled filter when there is one.
    std::string generalAnswer(const char *predicate, bool &compiled) {
        oQPredicate parsed(domain, customer, predicate);
        const oQFilter &filter = parsed.getFilter();
        compiled = filter.isCompiled();
        // One predicate and one evaluator serve every record, as in a scan.
        oQEvaluator evaluator;
        unsigned long count;
        storage.countRecords(refOf(customer), count);
        std::string numbers;
        for (unsigned long number = 0; number < count; ++number) {
            unsigned long size;
            const char *record = storage.viewRecord(refOf(customer), number, size);
            if (record == nullptr) continue;
            bool general = parsed.read(&storage, record, size) && parsed.holds(evaluator);
            if (compiled) {
                EXPECT_GE(size, filter.getNeeded()) << predicate;
                EXPECT_EQ(filter.matches(record), general) << predicate << " record " << number;
            }
            if (!general) continue;
            if (!numbers.empty()) numbers += ' ';
            numbers += std::to_string(number);
        }
        return numbers;
    }
};

TEST_F(CompiledScanTest, CompiledPredicatesAnswerAsTheEvaluator) {
    const struct {
        const char *predicate;
        bool compiled;
    } cases[] = {
        // each operator, the member on either side (signed 32-bit)
        {"Customer.code = 3", true},
        {"Customer.code != 3", true},
        {"Customer.code <> 3", true},
        {"Customer.code < 3", true},
        {"Customer.code <= 3", true},
        {"Customer.code > 3", true},
        {"Customer.code >= 3", true},
        {"Customer.code LIKE 3", true},
        {"3 < Customer.code", true},
        {"3 >= Customer.code", true},
        {"2147483647 = Customer.code", true},
        // negative constants and the bounds of the type
        {"Customer.code < 0 - 1", true},
        {"Customer.code = 0 - 2147483647 - 1", true},
        {"Customer.code > 2147483646", true},
        {"Customer.age <= 0 - 7", true},
        {"Customer.age > 20 + 5", true},
        {"Customer.age = 60 / 2", true},
        // numbers beyond the signed 32-bit range, on either side
        {"Customer.code = 2147483648", true},
        {"Customer.code < 2147483648", true},
        {"Customer.code = 4294967296 + 3", true},
        {"Customer.code > 0 - 2147483649", true},
        {"Customer.code >= 0 - 2147483648", true},
        {"4294967299 > Customer.code", true},
        {"Customer.code < 9223372036854775807", true},
        // signed 16-bit: member and constant compare as numbers, whatever
        // their types and whichever side the member stands on
        {"Customer.rank < 0", true},
        {"Customer.rank = 32768", true},
        {"Customer.rank = 65535", true},
        {"Customer.rank = 0 - 32768", true},
        {"32767 <= Customer.rank", true},
        {"0 - 1 = Customer.rank", true},
        {"Customer.rank < 32768", true},
        {"Customer.rank > 0 - 32769", true},
        {"Customer.rank = 65531", true},
        {"65535 = Customer.rank", true},
        // unsigned 16-bit
        {"Customer.level = 65535", true},
        {"Customer.level = 0 - 1", true},
        {"Customer.level > 65533", true},
        {"0 - 1 = Customer.level", true},
        {"65535 = Customer.level", true},
        {"Customer.level < 70000", true},
        {"Customer.level = 65535 + 65536", true},
        {"Customer.level > 0 - 1", true},
        {"70000 > Customer.level", true},
        // unsigned 32-bit
        {"Customer.points > 2147483647", true},
        {"Customer.points = 0 - 1", true},
        {"Customer.points >= 2147483647", true},
        {"2147483647 < Customer.points", true},
        {"0 - 1 = Customer.points", true},
        {"Customer.points = 4294967295", true},
        {"Customer.points = 4294967296", true},
        {"Customer.points > 4294967294", true},
        {"Customer.points > 3500000000", true},
        {"Customer.points = 4000000000", true},
        {"Customer.points >= 0 - 1", true},
        {"Customer.points < 0", true},
        {"4294967295 = Customer.points", true},
        {"3500000000 < Customer.points", true},
        {"Customer.points = 2147483648 AND Customer.code = 3", true},
        {"Customer.points > 4000000000 OR Customer.points = 2147483647", true},
        // booleans: alone, and compared as 0 or 1 with the number unchanged
        {"Customer.active", true},
        {"Customer.active = 1", true},
        {"Customer.active = 0", true},
        {"Customer.active > 0", true},
        {"Customer.active = 2", true},
        {"Customer.active != 2", true},
        {"Customer.active = 65537", true},
        {"Customer.active = 4294967297", true},
        {"Customer.active < 4294967296", true},
        {"Customer.active LIKE 1", true},
        {"1 = Customer.active", true},
        {"1 > Customer.active", true},
        // conjunctions and alternatives, AND binding tighter than OR
        {"Customer.code = 3 AND Customer.age > 30", true},
        {"Customer.active AND Customer.rank < 0", true},
        {"Customer.code = 1 OR Customer.code = 3 AND Customer.age < 35", true},
        {"Customer.active OR Customer.level = 7", true},
        {"Customer.rank < 0 AND Customer.level > 0 OR Customer.points = 10 AND Customer.active = 0", true},
        {"Customer.code = 3 OR Customer.code = 5 OR Customer.code = 0 - 1", true},
        {"Customer.active and Customer.code > 0 and Customer.level = 0 and Customer.rank >= 0", true},
        // shapes left to the evaluator
        {"Customer.name = 'Ivor'", false},
        {"Customer.points + 0 = 4000000000", false},
        {"Customer.level > Customer.rank", false},
        {"Customer.code = 3 AND Customer.name LIKE 'A%'", false},
        {"Customer.age * 2 > 60", false},
        {"Customer.code = Customer.age", false},
        {"Customer.referrer.code = 3", false},
        {"Customer.account = 0", false},
        {"NOT Customer.active", false},
        {"Customer.code = 'Ivor'", false},
        {"Customer.code = 1 / 0", false},
        {"Customer.code", false},
        {"Customer.code AND Customer.active", false},
        {"Customer.code = 3 = 1", false},
        {"Customer.code > 0 AND Customer.code > 0 AND Customer.code > 0 AND Customer.code > 0 AND "
         "Customer.code > 0 AND Customer.code > 0 AND Customer.code > 0 AND Customer.code > 0 AND Customer.age > 30",
         false},
    };
    for (const auto &c : cases) {
        bool compiled = false;
        std::string expected = generalAnswer(c.predicate, compiled);
        EXPECT_EQ(compiled, c.compiled) << c.predicate;
        // The scan gives the same, in record-number order.
        EXPECT_EQ(select(c.predicate), expected) << c.predicate;
        EXPECT_EQ(
            oSQLLanguage::countObjects(target(), c.predicate),
            expected.empty() ? 0u : static_cast<unsigned long>(std::count(expected.begin(), expected.end(), ' ') + 1))
            << c.predicate;
    }
    // A few answers spelled out, so that the evaluator itself is held too.
    bool compiled;
    EXPECT_EQ(generalAnswer("Customer.rank = 32768", compiled), "");
    EXPECT_EQ(generalAnswer("Customer.rank = 0 - 32768", compiled), "4");
    EXPECT_EQ(generalAnswer("Customer.level = 0 - 1", compiled), "");
    EXPECT_EQ(generalAnswer("0 - 1 = Customer.level", compiled), "");
    EXPECT_EQ(generalAnswer("Customer.level < 70000", compiled), "0 1 2 3 4 5 6 8");
    EXPECT_EQ(generalAnswer("2147483647 < Customer.points", compiled), "0 3 4");
    EXPECT_EQ(generalAnswer("Customer.points = 4294967295", compiled), "4");
    EXPECT_EQ(generalAnswer("Customer.points > 3500000000", compiled), "0 4");
    EXPECT_EQ(generalAnswer("Customer.points = 0 - 1", compiled), "");
    EXPECT_EQ(generalAnswer("Customer.code = 4294967296 + 3", compiled), "");
    EXPECT_EQ(generalAnswer("Customer.code >= 0 - 2147483648", compiled), "0 1 2 3 4 5 6 8");
    EXPECT_EQ(generalAnswer("Customer.active = 2", compiled), "");
    EXPECT_EQ(generalAnswer("Customer.code = 0 - 2147483647 - 1", compiled), "4");
}

TEST_F(CompiledScanTest, AnEmptyExtentMatchesNothing) {
    oClass *empty = persistent("Empty");
    empty->addProperty("code", oMember::tLong, oMember::PERSISTENT);
    storage.addRef(dir.file("Empty").c_str(), 10000, 10000);
    ASSERT_EQ(oInterfaceManager::getRefId(empty->getId()), 3u);
    EXPECT_EQ(select("Empty.code = 0", empty), "");
    EXPECT_EQ(select("Empty.code >= 0 OR Empty.code < 0", empty), "");
    EXPECT_EQ(oSQLLanguage::countObjects(target(empty), "Empty.code = 0"), 0u);
}

// The sink may change the storage: a record it deletes is no longer
// reported, and records it adds move the files without the scan reading
// where they were.
TEST_F(CompiledScanTest, ASinkThatChangesTheStorageIsSeen) {
    for (const char *predicate : {"Customer.code > 1", "Customer.code > 1 AND Customer.name >= 'A'"}) {
        std::string numbers;
        oSQLLanguage::executeQuery(target(), predicate, [&](const d_Ref_Any &found) {
            unsigned long number = found.get_oid().record;
            if (number == 1) {
                storage.delRecord(refOf(customer), 6);
                // The first takes number 6 again; none of them matches.
                for (int i = 0; i < 200; ++i) storeCustomer({0, "Added", 0, false, 0, 0, 0}, 0, 0, -1);
            }
            numbers += std::to_string(number) + ' ';
            return true;
        });
        EXPECT_EQ(numbers, "1 2 3 5 ") << predicate;
        storage.delRecord(refOf(customer), 6);
        storeCustomer({INT_MAX, "Max", 0, true, 32767, 65535, 1}, 0, 0, -1);
    }
}
