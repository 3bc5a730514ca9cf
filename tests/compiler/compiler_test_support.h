#ifndef TALVOR_TESTS_COMPILER_SUPPORT_H
#define TALVOR_TESTS_COMPILER_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"

class Node;

// The outcome of parsing one source in this process: what the parser printed,
// whether it stopped at a syntax error, and the tree when it did not.
struct ParseResult {
    bool failed = false;
    std::string output;
    Node *root = nullptr;
};
ParseResult parseInProcess(const std::string &text);

// Runs fn with standard output captured; returns what it printed.
std::string captureOutput(const std::function<void()> &fn);

// A node and its subtree on one line: name[values]{children}.
std::string dumpTree(const Node *node);

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// The schemac command: the emulator first on a cross build, then the program.
// In a forked child: changes to dir and runs command, or ends with status 127.
[[noreturn]] void execIn(const std::string &dir, std::vector<std::string> &command);

// A program of this build with its arguments, behind the emulator on a
// cross build.
std::vector<std::string> programCommand(const std::string &program, const std::vector<std::string> &args);
std::vector<std::string> schemacCommand(const std::vector<std::string> &args);

// Runs schemac in dir with standard input closed; exit status and output.
struct ProcessResult {
    int status = -1;
    std::string output;
};
ProcessResult runSchemac(const std::string &dir, const std::vector<std::string> &args);
// Runs a command (from programCommand) in dir the same way.
ProcessResult runProgram(const std::string &dir, std::vector<std::string> command);

// The folder of the test data files.
std::string testData(const std::string &name);

// Database files record the memory sizes of the build that wrote them, so a
// fixture folder keeps the files the 32-bit build writes differently in a
// subfolder of this name.
extern const char THIRTY_TWO_BIT_FOLDER[];
const bool THIRTY_TWO_BIT_BUILD = sizeof(void *) == 4;

#endif
