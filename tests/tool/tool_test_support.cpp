/*
 * Helpers that run the tool's programs as child processes in a scratch folder and inspect the
 * database files they leave. runCapturing forks, sends standard output and standard error to files
 * and returns both with the exit status; talvor, makeShop and makeKinds build their commands on
 * it. ShopFolder and KindsFolder create a database with schemac and then fill it through
 * runCapturing. wordAt, setWordAt and entryOf read and patch little-endian words at raw file
 * offsets, and snapshot captures a folder's bytes for before-and-after comparisons.
 */
#include "tool_test_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Because output goes to files rather than pipes, a child that prints a lot cannot block on a full
// pipe while the parent sits in waitpid.
ToolResult runCapturing(const std::string &dir, const std::vector<std::string> &command) {
    // Both streams go to files beside each other, read once the child ended.
    TempDir streams;
    std::string outPath = streams.file("out");
    std::string errPath = streams.file("err");
    pid_t child = ::fork();
    if (child == 0) {
        int nothing = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 before exec marks a failed redirection, which tells it apart from the
        // program's own statuses 0, 1 and 2.
        if (nothing < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<std::string> words = command;
        execIn(dir, words);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ToolResult result;
    // A child ended by a signal gets -1, so a crash never passes for a success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

ToolResult talvor(const std::string &dir, const std::vector<std::string> &args) {
    return runCapturing(dir, programCommand(TALVOR_PATH, args));
}

// A failed ASSERT_EQ here returns only from makeShop, so the calling test keeps running with a
// database that was never filled.
void makeShop(const std::string &dir, const std::vector<std::string> &args) {
    ToolResult made = runCapturing(dir, programCommand(MAKE_SHOP_PATH, args));
    ASSERT_EQ(0, made.status) << "make_shop " << args[0] << " printed " << made.out << made.err;
}

// The db directory must exist before schemac writes db/shop into it. Filling happens after
// creation because make_shop opens the created database.
ShopFolder::ShopFolder() {
    std::string dir = work.path() + "/db";
    EXPECT_EQ(0, ::mkdir(dir.c_str(), 0755));
    ProcessResult created = runSchemac(work.path(), {"-ove", "-nso", SHOP_ODL, "db/shop"});
    EXPECT_EQ(0, created.status) << created.output;
    makeShop(work.path(), {"fill", "db/shop"});
}

void makeKinds(const std::string &dir, const std::vector<std::string> &args) {
    ToolResult made = runCapturing(dir, programCommand(MAKE_KINDS_PATH, args));
    ASSERT_EQ(0, made.status) << "make_kinds " << args[0] << " printed " << made.out << made.err;
}

KindsFolder::KindsFolder() {
    std::string dir = work.path() + "/db";
    EXPECT_EQ(0, ::mkdir(dir.c_str(), 0755));
    ProcessResult created = runSchemac(work.path(), {"-ove", "-nso", KINDS_ODL, "db/kinds"});
    EXPECT_EQ(0, created.status) << created.output;
    makeKinds(work.path(), {"fill", "db/kinds"});
}

void expectGolden(const std::string &name, const std::string &actual) {
    std::string path = testData(name);
    // With the variable set, the golden file is rewritten and no comparison is made, so the test
    // passes whatever was printed.
    if (std::getenv("TALVOR_UPDATE_GOLDEN") != nullptr) {
        writeFile(path, actual);
        return;
    }
    EXPECT_EQ(readFile(path), actual) << "differs from " << path;
}

// The file is read again on every call. For example, the bytes 01 02 03 04 at the offset give
// 0x04030201. A read past the end records a failure and returns 0.
std::uint32_t wordAt(const std::string &path, unsigned long offset) {
    std::string bytes = readFile(path);
    if (offset + 4 > bytes.size()) ADD_FAILURE() << path << " has no word at " << offset;
    if (offset + 4 > bytes.size()) return 0;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(bytes.data() + offset);
    // The top byte is shifted as a uint32_t, because shifting it as an int could overflow into the
    // sign bit.
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}

void setWordAt(const std::string &path, unsigned long offset, std::uint32_t value) {
    std::string bytes = readFile(path);
    ASSERT_LE(offset + 4, bytes.size()) << path;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    writeFile(path, bytes);
}

StoredEntry entryOf(const std::string &refFile, unsigned long number) {
    // There is a 16-byte header, then 20-byte entries. For example, entry 2 starts at 16 + 2 × 20
    // = 56: in-use comes from the low byte of the word at 56, the position from offset 64 and the
    // size from offset 68.
    unsigned long at = 16 + number * 20;
    return StoredEntry{(wordAt(refFile, at) & 0xFF) != 0, wordAt(refFile, at + 8), wordAt(refFile, at + 12)};
}

// Equality of two snapshots depends on listDirectory giving the same order both times.
std::vector<std::pair<std::string, std::string> > snapshot(const std::string &dir) {
    std::vector<std::pair<std::string, std::string> > files;
    for (const std::string &name : listDirectory(dir)) {
        // The lock file holds no data: only the counter that tells other
        // processes the files changed.
        if (name != "System.lock") files.emplace_back(name, readFile(dir + "/" + name));
    }
    return files;
}
