// copy: a plain and a compacted copy hold the same objects as the original,
// the compacted one without holes, and both are databases of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_test_support.h"

namespace {
// Returns the size in bytes that stat reports, or 0 when stat fails, so a file that is not there
// counts as empty.
unsigned long long sizeOf(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
}

// mass adds 3000 people and keeps only every tenth of them, so about 300 stay. The assertion is a
// precondition: the test reads a nonzero word at offset 4 of System.edh as holes left by the
// deletes.
TEST(Copy, ACompactCopyAfterMassDeletesIsSmallerSoundAndHoldsTheSameObjects) {
    ShopFolder shop;
    makeShop(shop.path(), {"mass", "db/shop", "3000"});
    ASSERT_GT(wordAt(shop.file("System.edh"), 4), 0u) << "the deletes left no hole";
    ToolResult original = shop.run({"dump", "db/shop", "--json"});
    ASSERT_EQ(0, original.status) << original.err;

    // Runs the compact copy first, then the plain one. *mode tests the first character, so the
    // empty string picks "plain" and adds no flag. Each copy must pass check and dump the same
    // JSON as the original.
    for (const char *mode : {"--compact", ""}) {
        std::string target = std::string(*mode ? "compact" : "plain");
        std::vector<std::string> args = {"copy", "db/shop", target + "/shop"};
        if (*mode) args.push_back(mode);
        ToolResult copied = shop.run(args);
        ASSERT_EQ(0, copied.status) << target << ": " << copied.err;
        ToolResult check = shop.run({"check", target + "/shop"});
        EXPECT_EQ(0, check.status) << target << ":\n" << check.out;
        EXPECT_EQ(original.out, shop.run({"dump", target + "/shop", "--json"}).out) << target;
    }
    std::string compact = shop.path() + "/compact/";
    // Only about one person in ten of the mass survives, so a copy without holes should need under
    // a quarter of the original's data bytes.
    EXPECT_LT(sizeOf(compact + "System.edd"), sizeOf(shop.file("System.edd")) / 4);
    EXPECT_EQ(0u, wordAt(compact + "System.edh", 4)) << "the compact copy has holes";
    // The plain copy keeps the holes, so its data file has exactly the original's size.
    EXPECT_EQ(sizeOf(shop.file("System.edd")), sizeOf(shop.path() + "/plain/System.edd"));

    // The copies are databases of their own: an application adds to one, and
    // neither the original nor the other copy sees it.
    makeShop(shop.path(), {"add", "compact/shop"});
    // makeShop add wrote only to compact/shop. The copy must still pass check and bind "zed",
    // while the original and the plain copy must not list that name.
    ToolResult grown = shop.run({"check", "compact/shop"});
    EXPECT_EQ(0, grown.status) << grown.out;
    EXPECT_NE(std::string::npos, shop.run({"info", "compact/shop"}).out.find("\"zed\" -> Person#"));
    for (const char *other : {"db/shop", "plain/shop"}) {
        EXPECT_EQ(std::string::npos, shop.run({"info", other}).out.find("\"zed\"")) << other;
    }
}

TEST(Copy, IsRefusedWhereItWouldOverwriteOrCopyDamage) {
    ShopFolder shop;
    ASSERT_EQ(0, shop.run({"copy", "db/shop", "first/shop"}).status);
    // The snapshot lets the refused second copy prove that it left the files already in first/
    // untouched.
    auto first = snapshot(shop.path() + "/first");

    ToolResult again = shop.run({"copy", "db/shop", "first/shop", "--compact"});
    EXPECT_EQ(1, again.status);
    EXPECT_NE(std::string::npos, again.err.find("exists already")) << again.err;
    EXPECT_EQ(first, snapshot(shop.path() + "/first"));

    // "./db/shop" spells the source directory differently, yet it must still be refused as the
    // same place.
    ToolResult same = shop.run({"copy", "db/shop", "./db/shop"});
    EXPECT_EQ(1, same.status);
    EXPECT_NE(std::string::npos, same.err.find("another directory")) << same.err;

    // Damaged objects: copied only when asked to, with the problems told.
    setWordAt(shop.file("System.edd"), entryOf(shop.file("Employee.erd"), 0).payload() + 20 + 4, 2);
    // The expected message shows that the word just written makes Employee#0.manager refer to
    // Person#2, a deleted person, so check would find one problem.
    ToolResult refused = shop.run({"copy", "db/shop", "objects/shop"});
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ(
        "talvor copy: the objects of db/shop are damaged (1 problem); run talvor check, or copy them as they "
        "are with --force\n",
        refused.err);
    struct stat info;
    // A refused copy writes nothing: no System.erd appears under objects/.
    EXPECT_NE(0, ::stat((shop.path() + "/objects/System.erd").c_str(), &info));
    // With --force the copy succeeds, but each problem is still reported on stderr together with a
    // summary line.
    ToolResult forced = shop.run({"copy", "db/shop", "objects/shop", "--force"});
    EXPECT_EQ(0, forced.status) << forced.err;
    EXPECT_EQ(
        "Employee#0.manager: refers to Person#2, which is deleted\n"
        "talvor copy: copied with 1 problem of the objects as they are\n",
        forced.err);
    EXPECT_EQ(0, ::stat((shop.path() + "/objects/System.erd").c_str(), &info));

    setWordAt(shop.file("Person.erg"), 16, 0);  // a ghost naming a live number
    // The earlier damage is still in db/shop, so this copy is refused too, and again no file is
    // written under second/.
    ToolResult damaged = shop.run({"copy", "db/shop", "second/shop"});
    EXPECT_EQ(1, damaged.status);
    EXPECT_NE(std::string::npos, damaged.err.find("are damaged")) << damaged.err;
    EXPECT_NE(0, ::stat((shop.path() + "/second/System.erd").c_str(), &info));
}
}  // namespace
