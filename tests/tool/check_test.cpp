// check on the shop database: clean as made, then with one fault put into
// its files at a time, and on the damaged segment files of the storage tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tool_test_support.h"

namespace {
// Shelf records: label 0, capacity 8, tilt 12, load 14, flags 18, tag 19,
// notes 27, readers 35, byRole 43, keeper 51. Employee: manager at 20.
const unsigned long SHELF_READERS = 35;
const unsigned long SHELF_KEEPER = 51;
const unsigned long EMPLOYEE_MANAGER = 20;
const std::uint32_t GONE = 2;  // the number of the deleted person

// The file offset of a collection record that a Shelf member's descriptor points at.
unsigned long shelfCollection(const ShopFolder &shop, unsigned long slot) {
    StoredEntry shelf = entryOf(shop.file("Shelf.erd"), 0);
    return shelf.payload() + wordAt(shop.file("System.edd"), shelf.payload() + slot);
}

// The file offset of the identifier a name is bound to in the names dictionary.
unsigned long boundTo(const ShopFolder &shop, const std::string &name) {
    std::string key(4, '\0');
    key[0] = static_cast<char>(name.size() + 1);
    key += name + std::string(1, '\0') + std::string("\x08\0\0\0", 4);
    std::string bytes = readFile(shop.file("System.edd"));
    std::string::size_type at = bytes.find(key);
    EXPECT_NE(std::string::npos, at) << name;
    return at + key.size();
}

TEST(Check, TheShopDatabaseAsMadeIsSound) {
    ShopFolder shop;
    ToolResult result = shop.run({"check", "db/shop"});
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ("checked 10 files, 39 records, 5 objects of 3 classes, 3 names: no problems found\n", result.out);
}

TEST(Check, EachFaultPutIntoTheFilesIsReported) {
    struct Case {
        const char *name;
        std::function<void(ShopFolder &)> damage;
        const char *finding;
    } cases[] = {
        {"record cut short",
         [](ShopFolder &shop) { setWordAt(shop.file("System.edd"), 4, wordAt(shop.file("System.edd"), 4) - 3); },
         "is cut short by the end of the"},
        {"broken block chain",
         [](ShopFolder &shop) { setWordAt(shop.file("System.edd"), shelfCollection(shop, SHELF_READERS) + 6, 999); },
         "Shelf#0.readers: block oCollBlock#999 cannot be read"},
        {"count of a collection",
         [](ShopFolder &shop) { setWordAt(shop.file("System.edd"), shelfCollection(shop, SHELF_READERS) + 20, 5); },
         "Shelf#0.readers: the collection counts 5 elements, its blocks hold 2"},
        {"dangling reference",
         [](ShopFolder &shop) {
             setWordAt(shop.file("System.edd"),
                       entryOf(shop.file("Employee.erd"), 0).payload() + EMPLOYEE_MANAGER + 4, GONE);
         },
         "Employee#0.manager: refers to Person#2, which is deleted"},
        {"reference to an object of another class",
         [](ShopFolder &shop) {
             // Class id 100 (Person) in place of 101 (Employee), record 0.
             unsigned long at = entryOf(shop.file("Shelf.erd"), 0).payload() + SHELF_KEEPER;
             setWordAt(shop.file("System.edd"), at, 0x00640001);
             setWordAt(shop.file("System.edd"), at + 4, 0);
         },
         "Shelf#0.keeper: refers to Person#0, which is not of class Employee"},
        {"NUL put inside a string",
         [](ShopFolder &shop) {
             std::string records = shop.file("System.edd");
             unsigned long label = entryOf(shop.file("Shelf.erd"), 0).payload();
             std::string bytes = readFile(records);
             bytes[label + wordAt(records, label) + 1] = '\0';  // "front" becomes "f\0ont"
             writeFile(records, bytes);
         },
         "Shelf#0.label: the string's 6 stored bytes hold a NUL at byte 1, before their end"},
        {"name bound to a deleted object",
         [](ShopFolder &shop) { setWordAt(shop.file("System.edd"), boundTo(shop, "boss") + 4, GONE); },
         "names[boss]: refers to Person#2, which is deleted"},
        {"reference entry past the records",
         [](ShopFolder &shop) { setWordAt(shop.file("Person.erd"), 16 + 20 + 8, 1000000); },
         "Person#1: its entry points at position 1000000, past the"},
        {"ghost naming a number in use", [](ShopFolder &shop) { setWordAt(shop.file("Person.erg"), 16, 0); },
         "Person.erg ghost 0: names Person#0, which is in use"},
        {"header that does not fit its file", [](ShopFolder &shop) { setWordAt(shop.file("Person.erd"), 0, 12); },
         "Person.erd: the header gives a capacity of 12 bytes but the file holds 10000"},
        {"file of no segment", [](ShopFolder &shop) { writeFile(shop.file("Old.erd"), std::string(16, '\0')); },
         "Old.erd: belongs to no segment of the system dictionary"},
    };
    for (const Case &c : cases) {
        ShopFolder shop;
        c.damage(shop);
        ToolResult result = shop.run({"check", "db/shop"});
        EXPECT_EQ(1, result.status) << c.name << ": " << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find(c.finding)) << c.name << ":\n" << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find(" found\n")) << c.name << ": no summary";
    }
}

// A backslash ends the directory part of a database path, for the library
// and the tool alike: the files of "sh\\shop" are named "sh\\System.erd" and
// so on, in the working folder.
TEST(Check, ThePathIsSplitAsTheLibrarySplitsIt) {
    ShopFolder shop;
    for (const auto &file : snapshot(shop.path() + "/db")) {
        ASSERT_EQ(0, std::rename(shop.file(file.first).c_str(), (shop.path() + "/sh\\" + file.first).c_str()));
    }
    ToolResult checked = shop.run({"check", "sh\\shop"});
    EXPECT_EQ(0, checked.status) << checked.out << checked.err;
    EXPECT_EQ("checked 10 files, 39 records, 5 objects of 3 classes, 3 names: no problems found\n", checked.out);
    ToolResult copied = shop.run({"copy", "sh\\shop", "out\\shop"});
    EXPECT_EQ(0, copied.status) << copied.out << copied.err;
    ToolResult copyChecked = shop.run({"check", "out\\shop"});
    EXPECT_EQ(0, copyChecked.status) << copyChecked.out << copyChecked.err;
}

// A hole needs deletes with more records behind them than are shifted.
TEST(Check, AnEntryPointingIntoAHoleIsReported) {
    ShopFolder shop;
    makeShop(shop.path(), {"mass", "db/shop", "400"});
    ASSERT_GT(wordAt(shop.file("System.edh"), 4), 0u) << "no hole was made";
    std::uint32_t hole = wordAt(shop.file("System.edh"), 16);
    // A person the deletes kept: the fill's persons took numbers 0 to 2 and
    // the deleted one's number is not given again, so the mass's people start
    // at number 3 and every tenth of them is kept.
    setWordAt(shop.file("Person.erd"), 16 + 20 * 13 + 8, hole);
    ToolResult result = shop.run({"check", "db/shop"});
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.out.find("Person#13: its entry points at position " + std::to_string(hole) +
                                                 ", inside the hole at position " + std::to_string(hole)))
        << result.out;
}

// The damaged segment files of the storage tests, each standing in for the
// System segment of a database: the runtime refuses to open them and check
// tells what is wrong with the files.
TEST(Check, TheStorageTestsDamagedFilesAreReported) {
    struct Case {
        const char *base;
        std::vector<const char *> extensions;
        const char *finding;
    } cases[] = {
        {"outside", {"erd", "erg", "edd", "edh"}, "System#0: its entry points at position 1000, past the 17 used"},
        {"oversize", {"erd", "erg", "edd", "edh"}, "System#0: its entry gives 4000 bytes, the record header"},
        {"misnamed", {"erd", "erg", "edd", "edh"}, "the record names System#7, past the end of its entries"},
        {"noseg", {"erd", "erg", "edd", "edh"}, "names data segment 3, which does not exist"},
        {"badhole", {"erd", "erg", "edd", "edh"}, "System.edh hole 0: 50 bytes at position 10 reach past"},
        {"badghost", {"erd", "erg", "edd", "edh"}, "System.erg ghost 0: names System#0, which is in use"},
        {"crossing", {"erd", "erg", "edd", "edh"}, "the record of 300 bytes is cut short"},
        {"cut", {"erd", "erg"}, "System.erd: the used length 30 is not a multiple of the 20-byte entries"},
        {"short", {"edd"}, "System.edd: the file has 6 bytes, fewer than its 16-byte header"},
        {"capacity", {"edd"}, "System.edd: the header gives a capacity of 100 bytes"},
        {"used", {"edd"}, "System.edd: the header says 200 bytes are used"},
    };
    for (const Case &c : cases) {
        TempDir work;
        ASSERT_EQ(0, ::mkdir(work.file("db").c_str(), 0755));
        for (const char *extension : c.extensions) {
            writeFile(work.file("db/System.") + extension,
                      readFile(std::string(STORAGE_TEST_DATA) + "/" + c.base + "." + extension));
        }
        ToolResult result = talvor(work.path(), {"check", "db/any"});
        EXPECT_EQ(1, result.status) << c.base << ": " << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find("db/any: the database does not open (the errors above)"))
            << c.base;
        EXPECT_NE(std::string::npos, result.out.find(c.finding)) << c.base << ":\n" << result.out;
    }
}
}  // namespace
