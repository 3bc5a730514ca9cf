// schemac on a folder that already holds a database: only the same database
// may be created there again, and a creation the runtime refuses prints the
// cause of the refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/oTalvor.h"

namespace {

// Two different one-class sources: the library is created in SetUp, and the tracker is the second
// database the tests try to put into the same folder.
const char LIBRARY[] = "class Book { attribute string title; };\n";
const char TRACKER[] = "class Task { attribute string title; attribute long points; };\n";
// These are the files SetUp snapshots into before, in this order. expectLibraryUntouched pairs
// before[i] with LIBRARY_FILES[i] by index, so the two must stay in step.
const char *const LIBRARY_FILES[] = {"System.erd", "System.erg", "System.edd", "System.edh", "Book.erd", "Book.erg"};

class DatabaseFolder : public ::testing::Test {
protected:
    // A fatal ASSERT here stops the test before its body runs. Each test therefore starts only
    // from a shared/ folder that holds a successfully created library, with that library's bytes
    // recorded.
    void SetUp() override {
        writeFile(work.file("library.odl"), LIBRARY);
        writeFile(work.file("tracker.odl"), TRACKER);
        ASSERT_EQ(0, system(("mkdir '" + work.file("shared") + "'").c_str()));
        ProcessResult created = runSchemac(work.path(), {"-nso", "library.odl", "shared/library"});
        ASSERT_EQ(0, created.status) << created.output;
        // Reads each file as the creation left it. These are the bytes that later runs must not
        // change.
        for (const char *name : LIBRARY_FILES) before.push_back(readFile(work.file(std::string("shared/") + name)));
    }

    // The library's files are as its creation left them.
    void expectLibraryUntouched(const char *what) {
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i], readFile(work.file(std::string("shared/") + LIBRARY_FILES[i])))
                << what << ": " << LIBRARY_FILES[i];
        }
    }

    TempDir work;
    std::vector<std::string> before;
};

TEST_F(DatabaseFolder, AnotherDatabaseIsRefusedEvenWithOverwrite) {
    const std::vector<std::vector<std::string> > runs = {
        {"-nso", "tracker.odl", "shared/tracker"},
        {"-nso", "-ove", "tracker.odl", "shared/tracker"},
        {"-ove", "-ndb", "tracker.odl", "shared/tracker"},
    };
    const std::string refusal =
        "TALVOR: Generating database <tracker>...\n"
        "No database created: the folder <shared/> holds the database <library>, and a folder holds one database.";
    // Only the first two runs have to be refused. The third run, with -ndb, is checked on its own
    // below because it must succeed.
    for (size_t i = 0; i < 2; ++i) {
        ProcessResult run = runSchemac(work.path(), runs[i]);
        EXPECT_EQ(1, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(refusal)) << run.output;
        // The refusal has to come without the overwrite question being asked.
        EXPECT_EQ(std::string::npos, run.output.find("Overwrite?")) << run.output;
        // The label is runs[i][1]: "tracker.odl" for the first run and "-ove" for the second. A
        // failure then names the run that touched the library.
        expectLibraryUntouched(runs[i][1].c_str());
    }
    // Writing the C++ files alone concerns no database.
    EXPECT_EQ(0, runSchemac(work.path(), runs[2]).status);
    // The library itself may be created again over its own files.
    ProcessResult again = runSchemac(work.path(), {"-nso", "-ove", "library.odl", "shared/library"});
    EXPECT_EQ(0, again.status) << again.output;
}

TEST_F(DatabaseFolder, ACreationRefusedByTheRuntimePrintsEachCause) {
    // held opens the library in this process and stays open for the whole schemac run. The child
    // therefore finds the folder's lock taken. The database is closed only after the run returns.
    oTalvor environment;
    d_Database held;
    held.open(work.file("shared/library").c_str());
    ProcessResult run = runSchemac(work.path(), {"-nso", "-ove", "library.odl", "shared/library"});
    held.close();
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("Database error: Cannot create the database <shared/library>. Cannot create the "
                              "database.\nDatabase error: File locked by another process <shared/System.lock>: another "
                              "process has the database open.\n"
                              "No database created: the runtime reported the errors above."))
        << run.output;
    // Even with -ove, the refused creation leaves every library file exactly as SetUp recorded it.
    expectLibraryUntouched("held by another process");
}

}  // namespace
