#ifndef TALVOR_TESTS_TOOL_SUPPORT_H
#define TALVOR_TESTS_TOOL_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "compiler_test_support.h"

// What a program printed on each stream and how it ended.
struct ToolResult {
    int status = -1;  // the exit status; -1 when it did not exit (a crash)
    std::string out;
    std::string err;
};

// Runs a command (from programCommand) in dir with standard input closed.
ToolResult runCapturing(const std::string &dir, const std::vector<std::string> &command);
// talvor with its arguments, in dir.
ToolResult talvor(const std::string &dir, const std::vector<std::string> &args);
// make_shop with its arguments, in dir; the test fails when it does.
void makeShop(const std::string &dir, const std::vector<std::string> &args);

// A scratch folder with the shop database in db/shop: created by schemac
// from data/shop.odl and filled by `make_shop fill`.
class ShopFolder {
public:
    ShopFolder();
    const std::string &path() const { return work.path(); }
    std::string file(const std::string &name) const { return work.path() + "/db/" + name; }
    ToolResult run(const std::vector<std::string> &args) const { return talvor(work.path(), args); }

private:
    TempDir work;
};

// A scratch folder with the kinds database in db/kinds: created by schemac
// from data/kinds.odl and filled by `make_kinds fill`.
class KindsFolder {
public:
    KindsFolder();
    const std::string &path() const { return work.path(); }
    std::string file(const std::string &name) const { return work.path() + "/db/" + name; }
    ToolResult run(const std::vector<std::string> &args) const { return talvor(work.path(), args); }

private:
    TempDir work;
};
// make_kinds with its arguments, in dir; the test fails when it does.
void makeKinds(const std::string &dir, const std::vector<std::string> &args);

// The expected output kept in data/<name>; with TALVOR_UPDATE_GOLDEN set in
// the environment the file is written from the actual output instead.
void expectGolden(const std::string &name, const std::string &actual);

// Little-endian words of a file, at a byte offset of the whole file.
std::uint32_t wordAt(const std::string &path, unsigned long offset);
void setWordAt(const std::string &path, unsigned long offset, std::uint32_t value);

// Entry n of a reference file: where its record lies in the record file.
struct StoredEntry {
    bool inUse;
    std::uint32_t position;
    std::uint32_t size;
    // The file offset of the record's payload in the record file.
    unsigned long payload() const { return 16 + position + 12; }
};
StoredEntry entryOf(const std::string &refFile, unsigned long number);

// Every file of a folder with its bytes, for before-and-after comparisons.
std::vector<std::pair<std::string, std::string> > snapshot(const std::string &dir);

#endif
