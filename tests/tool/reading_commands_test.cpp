// info, dump and query on the shop database, their usage errors, and the
// promise that looking never changes a byte of the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_test_support.h"

namespace {
// A single ShopFolder is shared by every test of the suite. The writer test changes db/shop, so
// the fixed outputs checked earlier depend on gtest's default run in order of declaration.
class Inspect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shop = new ShopFolder(); }
    static void TearDownTestSuite() {
        delete shop;
        shop = nullptr;
    }
    static ShopFolder *shop;
};
ShopFolder *Inspect::shop = nullptr;

// Setting TALVOR_UPDATE_GOLDEN makes expectGolden rewrite these files instead of comparing them.
TEST_F(Inspect, InfoDumpAndJsonMatchTheirGoldenOutputs) {
    struct Case {
        std::vector<std::string> args;
        const char *golden;
    } cases[] = {
        {{"info", "db/shop"}, "shop.info"},
        {{"dump", "db/shop"}, "shop.dump"},
        {{"dump", "db/shop", "--json"}, "shop.json"},
    };
    for (const Case &c : cases) {
        ToolResult result = shop->run(c.args);
        EXPECT_EQ(0, result.status) << c.golden << ": " << result.err;
        EXPECT_EQ("", result.err) << c.golden;
        expectGolden(c.golden, result.out);
    }
}

TEST_F(Inspect, DumpOfOneClassShowsOnlyItsOwnObjects) {
    ToolResult result = shop->run({"dump", "db/shop", "Employee"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(
        "Employee#0\n  name: \"Eve\"\n  born: 1985\n  salary: 2500.75\n  active: true\n  grade: 'B'\n"
        "  manager: Person#0\n",
        result.out);
}

TEST_F(Inspect, QueryPrintsTheSelectedObjectsAndTheirCount) {
    struct Case {
        const char *cls;
        const char *predicate;
        std::string out;
    } cases[] = {
        {"Person", "Person.born < 1965", "Person#0\n  name: \"Ann\"\n  born: 1961\n\n1 object\n"},
        {"Employee", "Employee.manager.name = 'Ann' AND Employee.born > 1980",
         "Employee#0\n  name: \"Eve\"\n  born: 1985\n  salary: 2500.75\n  active: true\n  grade: 'B'\n"
         "  manager: Person#0\n\n1 object\n"},
        {"Person", "Person.name = 'Gone'", "0 objects\n"},
        {"Shelf", "", ""},
    };
    for (const Case &c : cases) {
        ToolResult result = shop->run({"query", "db/shop", c.cls, c.predicate});
        EXPECT_EQ(0, result.status) << c.predicate << ": " << result.err;
        // The Shelf case, with an empty output, checks only the exit status; its full output is
        // compared further down against what dump prints.
        if (!c.out.empty()) {
            EXPECT_EQ(c.out, result.out) << c.predicate;
        }
    }
    // Every object of the class, as dump shows them, and the count behind.
    ToolResult all = shop->run({"query", "db/shop", "Shelf", ""});
    ToolResult dumped = shop->run({"dump", "db/shop", "Shelf"});
    // A query prints the objects the way dump does, then a blank line and the count.
    EXPECT_EQ(dumped.out + "\n2 objects\n", all.out);
    // JSON lines stay alone on standard output; the count goes to the errors.
    ToolResult json = shop->run({"query", "db/shop", "Person", "Person.born = 1970", "--json"});
    EXPECT_EQ(
        "{\"id\":\"Person#1\",\"class\":\"Person\",\"members\":{\"name\":\"Bob \\\"the builder\\\"\","
        "\"born\":1970}}\n",
        json.out);
    EXPECT_EQ("1 object\n", json.err);
}

// An empty expected text always matches, because find of an empty string returns 0, so those cases
// check only the other stream.
TEST_F(Inspect, BadUsageExitsWithTwoAndErrorsWithOne) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;  // a part of standard output
        const char *err;  // a part of standard error
    } cases[] = {
        {{}, 2, "", "usage: talvor <command>"},
        {{"frob", "db/shop"}, 2, "", "unknown command 'frob'"},
        {{"info"}, 2, "", "talvor info: missing operand"},
        {{"info", "db/shop", "more"}, 2, "", "unexpected operand 'more'"},
        {{"dump", "--bogus", "db/shop"}, 2, "", "unknown option --bogus"},
        {{"query", "db/shop", "Person"}, 2, "", "usage: talvor query"},
        {{"copy", "db/shop", "elsewhere/other"}, 2, "", "the copy keeps the database's name"},
        {{"--help"}, 0, "commands:", ""},
        {{"check", "--help"}, 0, "usage: talvor check <db>", ""},
        {{"info", "nowhere/shop"}, 1, "", "Error 3100: Cannot open the database <nowhere/shop>."},
        {{"dump", "db/shop", "Nobody"}, 1, "", "the database has no class Nobody"},
        {{"query", "db/shop", "Person", "Person.born >"}, 1, "", "Error 3200: "},
        {{"query", "db/shop", "Person", "Person.height = 2"}, 1, "", "Error 3200: "},
    };
    for (const Case &c : cases) {
        ToolResult result = shop->run(c.args);
        // With no arguments there is no command name, so "(none)" labels the failure.
        std::string shown = c.args.empty() ? std::string("(none)") : c.args[0];
        EXPECT_EQ(c.status, result.status) << shown << " printed " << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find(c.out)) << shown << ": " << result.out;
        EXPECT_NE(std::string::npos, result.err.find(c.err)) << shown << ": " << result.err;
    }
}

TEST_F(Inspect, ReadingCommandsChangeNoByteOfTheFiles) {
    // Only db is snapshotted. The compact copy writes to copy/shop, beside it, so the copy itself
    // leaves the snapshot unchanged.
    auto before = snapshot(shop->path() + "/db");
    const std::vector<std::vector<std::string> > commands = {
        {"info", "db/shop"},
        {"check", "db/shop"},
        {"dump", "db/shop"},
        {"dump", "db/shop", "Shelf", "--json"},
        {"query", "db/shop", "Person", "Person.born > 1900"},
        {"copy", "db/shop", "copy/shop", "--compact"},
    };
    for (const auto &args : commands) {
        ToolResult result = shop->run(args);
        EXPECT_EQ(0, result.status) << args[0] << ": " << result.err;
        // Comparing after each command names the first command that changed anything.
        EXPECT_EQ(before, snapshot(shop->path() + "/db")) << args[0] << " changed the files";
    }
}

// A journal left by a commit stopped after its commit point (its header
// cleared) is removed by any opening: every command says so, once.
TEST(ReadingCommands, SayWhenTheyRecoveredAnInterruptedCommit) {
    // Each command gets a fresh folder, because the first run removes the journal and that changes
    // the files.
    for (const char *command : {"info", "check", "dump"}) {
        ShopFolder shop;
        std::string journal = shop.file("System.journal");
        writeFile(journal, std::string(24, '\0'));
        ToolResult first = shop.run({command, "db/shop"});
        EXPECT_EQ(0, first.status) << command << ": " << first.err;
        EXPECT_EQ("talvor: recovered an interrupted commit in db/shop\n", first.err) << command;
        struct stat info;
        // A stat that fails shows the journal file is gone.
        EXPECT_NE(0, ::stat(journal.c_str(), &info)) << command;
        // The second run prints nothing on standard error, which shows the recovery message
        // appears once only.
        EXPECT_EQ("", shop.run({command, "db/shop"}).err) << command;
    }
}

// Another process writes the database, commit after commit: the reading
// commands work beside it, each on one committed state, and a copy taken
// meanwhile is a sound database.
TEST_F(Inspect, TheReadingCommandsWorkBesideAWriter) {
    // input becomes the writer's standard input and output its standard output. The parent keeps
    // the write end of input open until it closes it before waiting for the writer.
    int input[2];
    int output[2];
    ASSERT_EQ(0, ::pipe(input));
    ASSERT_EQ(0, ::pipe(output));
    pid_t writer = ::fork();
    // In the child, the standard streams are redirected and the ends it does not use are closed
    // before exec.
    if (writer == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(input[1]);
        ::close(output[0]);
        std::vector<std::string> command = programCommand(MAKE_SHOP_PATH, {"write", "db/shop"});
        execIn(shop->path(), command);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The read blocks until the writer sends 5 bytes; a short read means it stopped before that.
    char ready[5] = {};
    ASSERT_EQ(5, ::read(output[0], ready, 5)) << "the writer did not commit";
    const std::vector<std::vector<std::string> > commands = {
        {"info", "db/shop"},
        {"check", "db/shop"},
        {"dump", "db/shop"},
        {"query", "db/shop", "Person", "Person.born >= 1900"},
        {"copy", "db/shop", "backup/shop"},
    };
    // Each reading command has to succeed and print no "Error" while the writer is still running.
    for (const auto &command : commands) {
        ToolResult result = shop->run(command);
        EXPECT_EQ(0, result.status) << command[0] << ": " << result.out << result.err;
        EXPECT_EQ(std::string::npos, result.err.find("Error")) << command[0] << ": " << result.err;
    }
    // The commands that write want the database alone: refused beside the writer.
    writeFile(shop->path() + "/empty.json", "");
    ToolResult load = shop->run({"load", "db/shop", "empty.json"});
    EXPECT_EQ(1, load.status);
    // Error 2402 is the refusal of a writing command beside the writer.
    EXPECT_NE(std::string::npos, load.err.find("Error 2402: ")) << load.err;
    ::close(input[1]);
    ::close(output[0]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // The writer has to exit by itself with status 0, after the parent closed its ends of both
    // pipes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ToolResult backup = shop->run({"check", "backup/shop"});
    EXPECT_EQ(0, backup.status) << backup.out << backup.err;
    ToolResult latest = shop->run({"query", "backup/shop", "Person", "Person.born >= 1900"});
    EXPECT_EQ(0, latest.status) << latest.err;
    // The backup taken while the writer was running holds a Person whose output contains "writer
    // ", and the backup passes check.
    EXPECT_NE(std::string::npos, latest.out.find("writer ")) << latest.out;
}
}  // namespace
