// schemac run as a program: its whole output and every file it writes are
// compared byte for byte with the files under data/golden/<case>/ (only the
// compile time in the generated banners is normalised). Setting
// TALVOR_UPDATE_GOLDEN=1 rewrites those files from the current run, for review.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "compiler_test_support.h"

namespace {
const char PERSON[] = "class Person { attribute string name; attribute long age; long count(inout Customer c); };";
const char PERSON_WITH_METHODS[] =
    "class Person {\n"
    "    attribute string name;\n"
    "    attribute long age;\n"
    "    void greet(in string text, out long answer);\n"
    "};\n";
const char NO_SOURCE[] = "<none>";

struct GoldenCase {
    const char *name;
    std::vector<std::string> args;
    std::string source;  // written to model.odl; NO_SOURCE writes nothing
    int status;
};

std::string dataFile(const char *name) { return readFile(testData(name)); }

const GoldenCase GOLDEN_CASES[] = {
    {"person", {"model.odl", "biz"}, PERSON, 0},
    // The class files go to the current folder; the database folder must exist.
    {"database_folder_missing", {"model.odl", "data/biz"}, PERSON, 1},
    // A base must be declared before the class that extends it.
    {"base_declared_later", {"model.odl", "biz"}, "class B extends A { };\nclass A { attribute long n; };", 1},
    // An array member is stored, so the members after it keep their places.
    {"array_member",
     {"-nso", "model.odl", "biz"},
     "class Item { attribute long before; attribute array<long> values; attribute long after; };",
     0},
    {"tst", {"-tst", "model.odl", "biz"}, PERSON, 0},
    {"no_arguments", {}, NO_SOURCE, 1},
    {"one_argument", {"model.odl"}, PERSON, 1},
    // The database name is checked before the source is read.
    {"no_database_name", {"-tst", "model.odl"}, NO_SOURCE, 1},
    {"size_option_last", {"-tst", "-ds"}, NO_SOURCE, 1},
    {"unknown_tstx", {"-tstx", "model.odl", "biz"}, PERSON, 1},
    {"unknown_ds5", {"-ds5", "model.odl", "biz"}, PERSON, 1},
    // Sizes the database cannot be created with: the class files are written,
    // the runtime's error is shown and the status tells the run failed.
    {"ds_abc", {"-ds", "abc", "-dt", "-7", "-rs", " 12x", "-rt", "9", "model.odl", "biz"}, PERSON, 1},
    // After the source file name nothing is an option.
    {"positional_ndb", {"model.odl", "biz", "-ndb"}, PERSON, 0},
    {"dll_ndb", {"-dll", "-ndb", "model.odl", "biz"}, PERSON, 0},
    {"nso", {"-nso", "model.odl", "biz"}, PERSON, 0},
    {"missing_source", {"absent.odl", "biz"}, NO_SOURCE, 1},
    {"directory_source", {".", "biz"}, NO_SOURCE, 1},
    {"syntax_error", {"model.odl", "biz"}, "class Person {\n  attribute string name\n};\n", 1},
    {"nul_byte", {"model.odl", "biz"}, std::string("class A {};\n\0class B {};\n", 25), 1},
    {"extends_parameters",
     {"model.odl", "biz"},
     "class A { attribute long n; };\nclass B extends A (extent Bs, start 100, step 50) { attribute short m; };",
     0},
    {"collections", {"model.odl", "shop"}, dataFile("collections.odl"), 0},
    {"business", {"model.odl", "business"}, dataFile("../../../samples/business/business.odl"), 0},
    // An attribute of a type that is neither the language's nor declared
    // writes nothing.
    {"undefined_attribute_type",
     {"model.odl", "biz"},
     "class Counter { attribute int count; attribute set<Counter> others; attribute dictionary<string, uint> d; };",
     1},
    // A class header declares the classes it refers to that come later.
    {"forward_references", {"-ndb", "model.odl", "tracker"}, dataFile("forward.odl"), 0},
    {"pri", {"-pri", "model.odl", "biz"}, PERSON_WITH_METHODS, 0},
    {"pro", {"-pro", "model.odl", "biz"}, PERSON_WITH_METHODS, 0},
    {"nco_nde", {"-nco", "-nde", "model.odl", "biz"}, PERSON_WITH_METHODS, 0},
    {"nco_nde_no_methods", {"-nco", "-nde", "model.odl", "biz"}, "class Plain { attribute long n; };", 0},
    // Methods are declared in the header, and the source leaves their bodies
    // to the application.
    {"nme", {"-nme", "-ndb", "model.odl", "biz"}, PERSON_WITH_METHODS, 0},
    // An interface: no constructors, destructor or source file; its methods are
    // pure virtual, and one without parameters reads "area(  )".
    {"interface",
     {"model.odl", "biz"},
     "interface Shape { double area(); void scale(in double f, out set<long> ids); };",
     0},
    // No class declared: there is no schema to create a database with.
    {"empty_source", {"model.odl", "biz"}, "", 1},
};

std::string normalised(std::string bytes) {
    const std::string label = "// Compiled at: ";
    size_t at = bytes.find(label);
    if (at == std::string::npos) return bytes;
    at += label.size();
    bytes.replace(at, bytes.find("\r\n", at) - at, "TIME");
    return bytes;
}

bool updating() {
    const char *update = std::getenv("TALVOR_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

std::vector<std::string> withoutName(std::vector<std::string> names, const std::string &drop) {
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (*it == drop) {
            names.erase(it);
            break;
        }
    }
    return names;
}

// The system dictionary stores each class's memory size and member offsets,
// which are the build's own: where the 32-bit build writes other bytes, its
// files are recorded in the case's i386/ folder and take the place of the
// files of the same name.

// The files a case expects, each with the golden file that holds its bytes.
std::map<std::string, std::string> goldenFiles(const std::string &goldenDir) {
    std::map<std::string, std::string> files;
    for (const std::string &name : listDirectory(goldenDir)) {
        if (name != "stdout.txt" && name != THIRTY_TWO_BIT_FOLDER) files[name] = goldenDir + "/" + name;
    }
    std::string targetDir = goldenDir + "/" + THIRTY_TWO_BIT_FOLDER;
    struct stat status;
    if (THIRTY_TWO_BIT_BUILD && ::stat(targetDir.c_str(), &status) == 0) {
        for (const std::string &name : listDirectory(targetDir)) {
            if (name != "stdout.txt") files[name] = targetDir + "/" + name;
        }
    }
    return files;
}

// The recorded output: the 32-bit build's own when it differs (a size that
// fails at another step of the creation reports another chain of causes).
std::string goldenOutput(const std::string &goldenDir) {
    std::string own = goldenDir + "/" + THIRTY_TWO_BIT_FOLDER + "/stdout.txt";
    struct stat status;
    if (THIRTY_TWO_BIT_BUILD && ::stat(own.c_str(), &status) == 0) return readFile(own);
    return readFile(goldenDir + "/stdout.txt");
}

// Records the run: the 64-bit build writes the case's files; the 32-bit
// build writes only the files whose bytes differ into i386/.
void recordGolden(const std::string &goldenDir, const TempDir &work, const std::vector<std::string> &written,
                  const std::string &output) {
    ::mkdir(goldenDir.c_str(), 0755);
    std::string targetDir = goldenDir + "/" + THIRTY_TWO_BIT_FOLDER;
    if (!THIRTY_TWO_BIT_BUILD) {
        writeFile(goldenDir + "/stdout.txt", output);
    } else if (readFile(goldenDir + "/stdout.txt") != output) {
        ::mkdir(targetDir.c_str(), 0755);
        writeFile(targetDir + "/stdout.txt", output);
    }
    for (const std::string &name : written) {
        std::string bytes = normalised(readFile(work.file(name)));
        if (!THIRTY_TWO_BIT_BUILD) {
            writeFile(goldenDir + "/" + name, bytes);
        } else if (readFile(goldenDir + "/" + name) != bytes) {
            ::mkdir(targetDir.c_str(), 0755);
            writeFile(targetDir + "/" + name, bytes);
        }
    }
}

class SchemacGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SchemacGolden, MatchesTheRecordedOutputAndFiles) {
    const GoldenCase &c = GetParam();
    TempDir work;
    if (c.source != NO_SOURCE) writeFile(work.file("model.odl"), c.source);
    ProcessResult run = runSchemac(work.path(), c.args);
    EXPECT_EQ(c.status, run.status) << run.output;

    std::string goldenDir = testData(std::string("golden/") + c.name);
    std::vector<std::string> written = withoutName(work.list(), "model.odl");
    if (updating()) {
        recordGolden(goldenDir, work, written, run.output);
        return;
    }
    EXPECT_EQ(goldenOutput(goldenDir), run.output);
    std::map<std::string, std::string> expected = goldenFiles(goldenDir);
    std::vector<std::string> expectedNames;
    for (const auto &file : expected) expectedNames.push_back(file.first);
    EXPECT_EQ(expectedNames, written);
    for (const std::string &name : written) {
        if (expected.count(name) == 0) continue;
        EXPECT_EQ(readFile(expected[name]), normalised(readFile(work.file(name)))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SchemacGolden, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) {
                             return std::string(info.param.name);
                         });
}  // namespace

namespace {
const char ONE_CLASS[] = "class Person { attribute long age; };";

// A file that cannot be written is reported, the run goes on with the next,
// and the exit status tells that the run did not do all it was asked.
TEST(SchemacFiles, UnwritableFileIsReportedAndTheRunGoesOn) {
    TempDir work;
    writeFile(work.file("model.odl"), ONE_CLASS);
    ASSERT_EQ(0, ::mkdir(work.file("Person.h").c_str(), 0755));
    ProcessResult run = runSchemac(work.path(), {"-ove", "model.odl", "biz"});
    ::rmdir(work.file("Person.h").c_str());
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.output.find("  Generating header file <Person.h>\n"
                                                 "Error: cannot write to file <Person.h>!\n"
                                                 "\n  Generating source file <Person.cpp>\n"))
        << run.output;
    EXPECT_EQ(0u, readFile(work.file("Person.cpp")).find("// ----"));
}

// Generated files are created with every permission bit the umask leaves.
TEST(SchemacFiles, FilesAreCreatedWithAllBitsTheUmaskAllows) {
    TempDir work;
    writeFile(work.file("model.odl"), ONE_CLASS);
    mode_t previous = ::umask(027);
    ProcessResult run = runSchemac(work.path(), {"model.odl", "biz"});
    ::umask(previous);
    EXPECT_EQ(0, run.status) << run.output;
    for (const char *name : {"Person.h", "Person.cpp", "biz.h"}) {
        struct stat status;
        ASSERT_EQ(0, ::stat(work.file(name).c_str(), &status)) << name;
        EXPECT_EQ(0750u, status.st_mode & 0777u) << name;
    }
}

// With no one to answer (input at its end), an existing file is kept.
TEST(SchemacFiles, QuestionWithoutAnAnswerKeepsTheFile) {
    TempDir work;
    writeFile(work.file("model.odl"), ONE_CLASS);
    writeFile(work.file("Person.h"), "mine");
    ProcessResult run = runSchemac(work.path(), {"model.odl", "biz"});
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos,
              run.output.find("  Generating header file <Person.h> Overwrite? [N]o,[y]es,[a]ll,[c]ancel\n"))
        << run.output;
    EXPECT_EQ("mine", readFile(work.file("Person.h")));
    EXPECT_EQ(0u, readFile(work.file("biz.h")).find("// ----"));
}
}  // namespace
