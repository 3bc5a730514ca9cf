// The business samples end to end, through the real programs: schemac creates
// the database from business.odl, bizwriter and bizwriter_mt fill it, bizquery
// lists what they wrote. Every output is compared whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "compiler_test_support.h"

namespace {
const char OPEN_FAILED[] =
    "\nCannot open the database <database/business>. Cannot open the database."
    "\nCannot open the segment <database/System.erd>.\nFile not found";

// What bizquery prints for one customer the writers made.
std::string customerLines(unsigned long code) {
    return "\nCode......:" + std::to_string(code) +
           "\nName......:Ivor\nSurname...:Stone\nAge.......:32\nNotes.....:This is a test";
}

// bizquery's output cut into its customers.
std::vector<std::string> customersIn(const std::string &output) {
    const std::string start = "\nCode......:";
    std::vector<std::string> customers;
    for (size_t at = output.find(start); at != std::string::npos;) {
        size_t next = output.find(start, at + 1);
        customers.push_back(output.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return customers;
}

class BusinessSamples : public ::testing::Test {
protected:
    std::string run(const char *program, const std::vector<std::string> &args) {
        ProcessResult result = runProgram(work.path(), programCommand(program, args));
        EXPECT_EQ(0, result.status) << program << " printed:" << result.output;
        return result.output;
    }
    void createDatabase() {
        ASSERT_EQ(0, ::mkdir(work.file("database").c_str(), 0755));
        ProcessResult created = runSchemac(work.path(), {"-ove", "-nso", BUSINESS_ODL, "database/business"});
        ASSERT_EQ(0, created.status) << created.output;
        ASSERT_NE(std::string::npos, created.output.find("  Generating persistent class <Customer>\n"))
            << created.output;
    }
    std::string writer(const std::vector<std::string> &args) { return run(BIZWRITER_PATH, args); }
    std::string writerMt(const std::vector<std::string> &args) { return run(BIZWRITER_MT_PATH, args); }
    std::string query(const std::vector<std::string> &args) { return run(BIZQUERY_PATH, args); }

    TempDir work;
};

TEST_F(BusinessSamples, WritersFillTheDatabaseAndTheQueryListsWhatTheyWrote) {
    createDatabase();

    // An empty transaction: opened, begun and committed with nothing in it.
    EXPECT_EQ("", writer({"0"}));
    EXPECT_EQ("", query({}));

    EXPECT_EQ("", writer({"1000"}));
    EXPECT_EQ(customerLines(999), query({"999"}));
    EXPECT_EQ("", query({"1000"}));

    // Four sessions, each numbering its 50 customers from 0.
    EXPECT_EQ("", writerMt({"50", "4"}));
    std::string seven;
    for (int i = 0; i < 5; ++i) seven += customerLines(7);
    EXPECT_EQ(seven, query({"7"}));
    EXPECT_EQ(customerLines(999), query({"999"}));

    // Every customer, in record order: the first writer's, then the sessions'
    // in whatever order their commits came.
    std::vector<std::string> all = customersIn(query({}));
    ASSERT_EQ(1200u, all.size());
    for (unsigned long code = 0; code < 1000; ++code) EXPECT_EQ(customerLines(code), all[code]);
    std::vector<int> perCode(50, 0);
    for (size_t i = 1000; i < all.size(); ++i) {
        for (unsigned long code = 0; code < 50; ++code) perCode[code] += all[i] == customerLines(code);
    }
    EXPECT_EQ(std::vector<int>(50, 4), perCode);
}

TEST_F(BusinessSamples, DefaultsWriteOneCustomerPerSession) {
    createDatabase();
    EXPECT_EQ("", writer({}));
    EXPECT_EQ("", writerMt({}));
    // Text that is not a number counts as 0.
    EXPECT_EQ("", writer({"many"}));
    EXPECT_EQ(customerLines(0) + customerLines(0) + customerLines(0), query({}));
}

TEST_F(BusinessSamples, AQueryThatIsNotANumberIsReportedByTheQueryEngine) {
    createDatabase();
    EXPECT_EQ("", writer({"3"}));
    EXPECT_EQ("Database error:Syntax error in query predicate: unknown symbol <abc>.\n", query({"abc"}));
}

// data/bizwriter_3 holds the database that schemac and "bizwriter 3" wrote on
// the 64-bit build; the 32-bit build writes the same files but for
// System.edd, whose system dictionary records that build's memory sizes
// (kept in i386/). Each build opens the files the other one wrote, reads the
// customers and adds to them.
TEST_F(BusinessSamples, ADatabaseWrittenByTheOtherBuildIsReadAndExtended) {
    const std::string fixture = testData("bizwriter_3");
    ASSERT_EQ(0, ::mkdir(work.file("database").c_str(), 0755));
    for (const std::string &name : listDirectory(fixture)) {
        if (name == THIRTY_TWO_BIT_FOLDER) continue;
        bool otherDictionary = name == "System.edd" && !THIRTY_TWO_BIT_BUILD;
        std::string from = fixture + "/" + (otherDictionary ? std::string(THIRTY_TWO_BIT_FOLDER) + "/" : "") + name;
        writeFile(work.file("database/" + name), readFile(from));
    }

    EXPECT_EQ(customerLines(0) + customerLines(1) + customerLines(2), query({}));
    EXPECT_EQ("", writer({"2"}));
    EXPECT_EQ(customerLines(1) + customerLines(1), query({"1"}));
    EXPECT_EQ(5u, customersIn(query({})).size());
}

TEST_F(BusinessSamples, EveryProgramReportsAMissingDatabase) {
    EXPECT_EQ(OPEN_FAILED, writer({"3"}));
    EXPECT_EQ(OPEN_FAILED, writerMt({"3", "2"}));
    EXPECT_EQ("Database error:Cannot open the database <database/business>. Cannot open the database.\n", query({}));
}
}  // namespace
