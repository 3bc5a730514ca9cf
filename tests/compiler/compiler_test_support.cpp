/*
 * Helps the compiler tests parse ODL in process and run schemac as a separate program.
 * captureOutput swaps std::cout's buffer so that anything printed can be compared as a string, and
 * parseInProcess uses it after turning the parser's fatal-error hook into an exception, so a
 * syntax error ends the parse without ending the test. runSchemac builds its command through
 * schemacCommand and programCommand and hands it to runProgram, which forks, sends the child's
 * standard output into a pipe and, through execIn, runs the command in the given folder with an
 * empty standard input. readFile and writeFile move whole files as raw bytes.
 */
#include "compiler_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Node.h"
#include "ODL_InputLanguage.h"
#include "ParseRule.h"

namespace {
// Thrown by the fatal hook; because the hook is [[noreturn]], control never returns into the
// parser after a fatal error.
struct SyntaxAbort {};
[[noreturn]] void throwSyntaxAbort() { throw SyntaxAbort(); }
}  // namespace

// std::cout is restored on the exception path too, before rethrowing; otherwise it would go on
// writing into the destroyed local stream.
std::string captureOutput(const std::function<void()> &fn) {
    std::ostringstream captured;
    std::streambuf *original = std::cout.rdbuf(captured.rdbuf());
    try {
        fn();
    } catch (...) {
        std::cout.rdbuf(original);
        throw;
    }
    std::cout.rdbuf(original);
    return captured.str();
}

// On a syntax abort, failed is set and root keeps its default value; the hook is cleared
// afterwards so that later parses use the parser's own fatal handling.
ParseResult parseInProcess(const std::string &text) {
    ParseResult result;
    ParseRule::onFatal = throwSyntaxAbort;
    ODL_InputLanguage odl;
    result.output = captureOutput([&] {
        try {
            result.root = odl.parse(text.c_str(), text.size());
        } catch (const SyntaxAbort &) {
            result.failed = true;
        }
    });
    ParseRule::onFatal = nullptr;
    return result;
}

// Renders a node as name[value,value] followed, when it has children, by {child child}; for
// example, X with values a and b and one bare child Y gives X[a,b]{Y[]}.
std::string dumpTree(const Node *node) {
    std::string text = node->name.c_str();
    text += "[";
    for (size_t i = 0; i < node->values.size(); ++i) {
        if (i > 0) text += ",";
        text += node->values[i].c_str();
    }
    text += "]";
    if (!node->subNodes.empty()) {
        text += "{";
        for (size_t i = 0; i < node->subNodes.size(); ++i) {
            if (i > 0) text += " ";
            text += dumpTree(node->subNodes[i]);
        }
        text += "}";
    }
    return text;
}

const char THIRTY_TWO_BIT_FOLDER[] = "i386";

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs only in the forked child, and exec returns only on failure. _exit(127) ends the child at
// once, without running the parent's exit handlers or flushing copied stream buffers. argv points
// into the strings of command, which is why it is taken by non-const reference.
void execIn(const std::string &dir, std::vector<std::string> &command) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char *> argv;
    for (std::string &word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// An empty SCHEMAC_EMULATOR means the program runs directly; otherwise the emulator comes first
// and the program path becomes its first argument.
std::vector<std::string> programCommand(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> command;
    if (std::string(SCHEMAC_EMULATOR).size() > 0) command.push_back(SCHEMAC_EMULATOR);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> schemacCommand(const std::vector<std::string> &args) {
    return programCommand(SCHEMAC_PATH, args);
}

ProcessResult runSchemac(const std::string &dir, const std::vector<std::string> &args) {
    return runProgram(dir, schemacCommand(args));
}

// Standard input comes from /dev/null, so every overwrite question schemac asks reads end of input
// and the existing file is kept. The parent closes its write end so that read sees end of file
// once the child exits; only standard output is captured.
ProcessResult runProgram(const std::string &dir, std::vector<std::string> command) {
    int output[2];
    if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child == 0) {
        int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        execIn(dir, command);
    }
    ::close(output[1]);
    ProcessResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, rather than by exiting, is reported as status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string testData(const std::string &name) { return std::string(TALVOR_TEST_DATA) + "/" + name; }
