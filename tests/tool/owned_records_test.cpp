// Deleting an object deletes the records only it reaches (its collections'
// blocks), and check reports records that nothing reaches.
#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {
const char NO_PROBLEMS[] = "no problems found\n";

std::string checkOutput(const KindsFolder &kinds) { return kinds.run({"check", "db/kinds"}).out; }

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OwnedRecords, StoringAndDeletingAnObjectWithCollectionsLeavesNoRecordBehind) {
    for (const char *way : {"stored", "loaded", "new", "destroyed", "destroyed-new"}) {
        SCOPED_TRACE(way);
        KindsFolder kinds;
        makeKinds(kinds.path(), {"churn", "db/kinds", "1", way});
        std::string records = kinds.file("System.edd");
        std::size_t afterOne = readFile(records).size();
        makeKinds(kinds.path(), {"churn", "db/kinds", "49", way});
        // The blocks of each round leave holes the next round fills.
        EXPECT_EQ(afterOne, readFile(records).size());
        std::string check = checkOutput(kinds);
        EXPECT_TRUE(endsWith(check, NO_PROBLEMS)) << check;
    }
}

// The texts collection of the full object: block size 64, head and tail
// blocks (class 5), element code 10, 4 elements.
std::size_t findTextsCollection(const std::string &bytes) {
    for (std::size_t at = 0; at + 24 <= bytes.size(); ++at) {
        if (bytes.compare(at, 6, std::string("\x40\x00\x01\x00\x05\x00", 6)) == 0 &&
            bytes.compare(at + 10, 4, std::string("\x01\x00\x05\x00", 4)) == 0 &&
            bytes.compare(at + 18, 6, std::string("\x0a\x00\x04\x00\x00\x00", 6)) == 0) {
            return at;
        }
    }
    return std::string::npos;
}

TEST(OwnedRecords, CheckReportsABlockThatNothingReaches) {
    KindsFolder kinds;
    EXPECT_TRUE(endsWith(checkOutput(kinds), NO_PROBLEMS));
    // Emptying the collection record by hand leaves its block where it was.
    std::string records = kinds.file("System.edd");
    std::string bytes = readFile(records);
    std::size_t texts = findTextsCollection(bytes);
    ASSERT_NE(std::string::npos, texts);
    std::uint32_t block = wordAt(records, texts + 6);
    bytes.replace(texts + 2, 16, std::string(16, '\0'));
    bytes.replace(texts + 20, 4, std::string(4, '\0'));
    writeFile(records, bytes);

    ToolResult result = kinds.run({"check", "db/kinds"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("System#" + std::to_string(block) + ": no object, name or dictionary entry reaches this record\n",
              result.out.substr(0, result.out.find("checked")));
    EXPECT_TRUE(endsWith(result.out, "1 problem found\n")) << result.out;

    // A compact copy leaves the block out, and is sound.
    ToolResult copied = kinds.run({"copy", "db/kinds", "compact/kinds", "--compact"});
    EXPECT_EQ(0, copied.status) << copied.err;
    EXPECT_TRUE(endsWith(copied.out, ", 1 record that nothing reached left out\n")) << copied.out;
    ToolResult copyChecked = kinds.run({"check", "compact/kinds"});
    EXPECT_EQ(0, copyChecked.status) << copyChecked.out;
    EXPECT_TRUE(endsWith(copyChecked.out, NO_PROBLEMS)) << copyChecked.out;
}
}  // namespace
