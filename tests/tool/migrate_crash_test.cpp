// A migration stopped at every write-side file operation (every ftruncate,
// mmap and mremap, msync, write and sync of the runtime, N = 1, 2, ... until
// it completes) leaves the database as it was before or as the completed
// migration leaves it: the next process finds it sound, and its objects
// are the ones of one of the two.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "MigrateCommand.h"
#include "core/oFaultInjection.h"
#include "tool_test_support.h"

namespace {
unsigned long stopAt = 0;
unsigned long seen = 0;

bool stopHere(oFaultInjection::points point) {
    if (point == oFaultInjection::ALLOC) return false;
    if (++seen == stopAt) ::_exit(77);
    return false;
}

// Migrates in a child process of this one, ended at write-side operation
// `n` (0: never); its exit status.
int migrateStoppedAt(const std::string &dir, const std::vector<std::string> &args, unsigned long n) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        stopAt = n;
        seen = 0;
        oFaultInjection::setHook(stopHere);
        std::ostringstream out, err;
        ::_exit(MigrateCommand().run(args, out, err));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void copyFolder(const std::string &from, const std::string &to) {
    ASSERT_EQ(0, std::system(("rm -rf '" + to + "' && cp -a '" + from + "' '" + to + "'").c_str()));
}

struct Shape {
    const char *what;
    std::vector<std::pair<std::string, std::string> > edits;
    std::vector<std::string> options;
    // The migration makes or renames class files, outside the unit.
    bool namesFiles;
};

// True when every finding of `check` is a file no segment names.
bool onlyStrayFiles(const ToolResult &check) {
    std::istringstream lines(check.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 8, "checked ") != 0 && line.find("belongs to no segment") == std::string::npos)
            return false;
    }
    return true;
}

void sweep(const Shape &shape) {
    // Each stop costs three processes: under an emulator only every few
    // operations are tried.
    unsigned long stride = std::string(SCHEMAC_EMULATOR).empty() ? 1 : 7;
    ShopFolder shop;
    makeShop(shop.path(), {"mass", "db/shop", "200"});
    std::string text = readFile(SHOP_ODL);
    for (const auto &edit : shape.edits) text.replace(text.find(edit.first), edit.first.size(), edit.second);
    writeFile(shop.path() + "/next.odl", text);
    std::vector<std::string> args{"db/shop", "next.odl"};
    args.insert(args.end(), shape.options.begin(), shape.options.end());

    std::string before = shop.run({"dump", "db/shop"}).out;
    copyFolder(shop.path() + "/db", shop.path() + "/original");
    ASSERT_EQ(0, migrateStoppedAt(shop.path(), args, 0)) << shape.what;
    std::string after = shop.run({"dump", "db/shop"}).out;
    ASSERT_NE(before, after);

    unsigned long stops = 0, kept = 0;
    for (unsigned long n = 1;; n += stride) {
        copyFolder(shop.path() + "/original", shop.path() + "/db");
        int status = migrateStoppedAt(shop.path(), args, n);
        std::string context = std::string(shape.what) + ", stop at operation " + std::to_string(n);
        ASSERT_TRUE(status == 77 || status == 0) << context << ": the migration ended with " << status;
        ToolResult check = shop.run({"check", "db/shop"});
        if (shape.namesFiles)
            EXPECT_TRUE(onlyStrayFiles(check)) << context << ":\n" << check.out << check.err;
        else
            EXPECT_EQ(0, check.status) << context << ":\n" << check.out << check.err;
        std::string found = shop.run({"dump", "db/shop"}).out;
        if (status == 0) {
            EXPECT_EQ(after, found) << context << " (completed)";
            break;
        }
        ++stops;
        if (found == after) ++kept;
        EXPECT_TRUE(found == before || found == after) << context << ": neither before nor after";
        if (found != before || !shape.namesFiles) continue;
        // The files a stopped migration made are made again by the next one.
        EXPECT_EQ(0, migrateStoppedAt(shop.path(), args, 0)) << context << " (run again)";
        EXPECT_EQ(after, shop.run({"dump", "db/shop"}).out) << context << " (run again)";
        EXPECT_EQ(0, shop.run({"check", "db/shop"}).status) << context << " (run again)";
    }
    // The sweep reached well into the migration: operations tried, whatever the stride.
    EXPECT_GT(stops * stride, 60u) << shape.what;
    // Stops after the commit point keep the migration.
    EXPECT_GT(kept, 0u) << shape.what;
    std::printf("%s: %lu stops, %lu after the commit point\n", shape.what, stops, kept);
}

TEST(MigrateCrash, EveryStopLeavesTheDatabaseBeforeOrAfter) {
    const Shape shapes[] = {
        {"records grow, move and are reordered",
         {{"attribute unsigned short born;", "attribute string nick;\n    attribute long born;"},
          {"attribute short tilt;", ""}},
         {"--drop", "Shelf.tilt"},
         false},
        {"members renamed and retargeted, records in place",
         {{"attribute double salary;", "attribute double pay;"},
          {"relationship Employee keeper;", "relationship Person keeper;"}},
         {"--rename", "Employee.salary=pay"},
         false},
    };
    for (const Shape &shape : shapes) sweep(shape);
}

// A class added and one renamed, or one dropped: their file names are made
// before the unit and the old ones removed after it, so a stop can leave a name that no
// segment holds beside the database before or after; it is the only
// finding, and the next migration makes the files again.
TEST(MigrateCrash, EveryStopOfAMigrationThatNamesFilesLeavesOnlyStrayNames) {
    sweep({"a class added and one renamed",
           {{"class Shelf", "class Tag\n{\n    attribute string text;\n};\n\nclass Rack"}},
           {"--rename", "Shelf=Rack"},
           true});
    // The dropped class's objects, blocks and name go in the unit, its files after it.
    sweep(
        {"a class dropped and one added in its place", {{"class Shelf", "class Stand"}}, {"--drop", "Shelf"}, true});
    // Dropping Employee moves Shelf down one id: its records, its name and
    // its class description move in the same unit.
    sweep({"a class dropped before another",
           {{"class Employee extends Person", "class Gone"},
            {"relationship set<Person> readers;", ""},
            {"relationship dictionary<string, Person> byRole;", ""},
            {"relationship Employee keeper;", ""}},
           {"--drop", "Employee", "--drop", "Shelf.readers", "--drop", "Shelf.byRole", "--drop", "Shelf.keeper"},
           true});
}
}  // namespace
