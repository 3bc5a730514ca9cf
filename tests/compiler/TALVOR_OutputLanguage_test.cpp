// The database schema generator: the database schemac creates is opened again
// and its stored classes are checked against the ODL they came from.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "SegmentSize.h"
#include "TALVOR_OutputLanguage.h"
#include "compiler_test_support.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/oTalvor.h"
#include "objects/d_Transaction.h"
#include "query/oSQLLanguage.h"
#include "layout.h"
#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"

namespace {
// Holds what one generator run printed on standard output and whether the generator reported that
// it failed.
struct Generated {
    std::string output;
    bool failed = false;
};

// Parses the source in process and runs the schema generator on the tree with the fixed sizes
// 5104, 5120, 1008 and 1024, in the -ds, -dt, -rs, -rt order that the negative-size test below
// uses. A parse failure is recorded as a test failure, but generation still runs, so the
// generator's own output can show what went wrong.
Generated generate(const std::string &source, const std::string &databasePath) {
    ParseResult parsed = parseInProcess(source);
    EXPECT_FALSE(parsed.failed) << parsed.output;
    TALVOR_OutputLanguage generator;
    Generated result;
    result.output =
        captureOutput([&] { generator.translate(parsed.root, databasePath.c_str(), 5104, 5120, 1008, 1024); });
    result.failed = generator.failed();
    return result;
}

// The database opened again with its stored classes registered.
class StoredSchema {
public:
    // The members are built in declaration order, so the oTalvor environment exists before the
    // database is built and opened. The destructor closes the database, and the environment is
    // destroyed only after the database is gone.
    explicit StoredSchema(const std::string &path) { database.open(path.c_str()); }
    ~StoredSchema() { database.close(); }
    // Returns null both when no interface has that name in the database's domain and when the
    // interface found is not an oClass.
    oClass *find(const char *name) const {
        return dynamic_cast<oClass *>(oInterfaceManager::getInstance()->searchInterface(database.getDomain(), name));
    }

    // Exposes the open database, because the query runner takes a d_Database pointer.
    d_Database &handle() { return database; }

private:
    oTalvor environment;
    d_Database database;
};

// Formats a member's embedded class as domain::name, for example biz::Customer, or as an empty
// string for a literal member; "?" stands in for a missing domain.
std::string embeddedName(const oMember *member) {
    const oInterface *embedded = member->getEmbeddedInterface();
    if (embedded == nullptr) return "";
    return std::string(embedded->getDomain() ? embedded->getDomain()->getName().c_str() : "?") +
           "::" + embedded->getName().c_str();
}

TEST(SchemaGenerator, ClassesAreStoredInDeclarationOrderWithTheirBasesAndParameters) {
    TempDir work;
    Generated run = generate(
        "interface I { attribute long n; };\n"
        "class A { attribute long n; };\n"
        "class B extends A (extent Bs, start 500, step 100) { attribute short m; };\n",
        work.file("biz"));
    ASSERT_FALSE(run.failed) << run.output;
    EXPECT_EQ(
        "\n\nTALVOR: Generating database <biz>...\n  Generating persistent class <I>"
        "\n  Generating persistent class <A>\n  Generating persistent class <B>",
        run.output);

    StoredSchema schema(work.file("biz"));
    oClass *i = schema.find("I");
    oClass *a = schema.find("A");
    oClass *b = schema.find("B");
    ASSERT_TRUE(i && a && b);
    // Identifiers are handed out from 100 in source order, so I, A and B get 100, 101 and 102.
    EXPECT_EQ(100, i->getId());
    EXPECT_EQ(101, a->getId());
    EXPECT_EQ(102, b->getId());
    EXPECT_TRUE(i->is_persistent_object());
    ASSERT_EQ(1u, b->getBases().getCount());
    EXPECT_EQ(a, b->getBases()[0]);
    EXPECT_TRUE(b->is_persistent_object());
    // B declares only m, so finding n here shows that searchMember looks through the base A.
    EXPECT_NE(nullptr, b->searchMember("n"));
    // The class parameters size the class's reference segment file (its
    // 16-byte header and the start size).
    EXPECT_EQ(16u + 500u, readFile(work.file("B.erd")).size());
    // A declares no class parameters, and the test expects its file to hold 10000 bytes after the
    // 16-byte header.
    EXPECT_EQ(16u + 10000u, readFile(work.file("A.erd")).size());
}

// Each kind of member is checked for its stored type code, its embedded class and its persistence.
TEST(SchemaGenerator, EachKindOfMemberGetsItsTypeAndEmbeddedClass) {
    TempDir work;
    Generated run = generate(
        "class Customer { attribute long id; };\n"
        "class D { attribute Customer c; relationship Customer r; attribute set<long> s;\n"
        "          relationship list<Customer> l; attribute dictionary<string, long> d;\n"
        "          attribute array<long> a; attribute timestamp t; attribute binary bin;\n"
        "          attribute date day; attribute boolean flag; void f(); };\n",
        work.file("biz"));
    ASSERT_FALSE(run.failed) << run.output;

    StoredSchema schema(work.file("biz"));
    oClass *d = schema.find("D");
    ASSERT_NE(nullptr, d);
    struct Expected {
        const char *member;
        oMember::types type;
        const char *embedded;
    };
    const Expected expected[] = {
        {"c", oMember::tObject, "biz::Customer"},
        {"r", oMember::tRef, "biz::Customer"},
        {"s", oMember::tObject, "System::d_Varray"},
        {"l", oMember::tObject, "System::d_Varray"},
        {"d", oMember::tObject, "System::d_Dictionary"},
        {"a", oMember::tObject, "System::d_Varray"},
        {"t", oMember::tULong, ""},
        {"bin", oMember::tBinary, ""},
        {"day", oMember::tString, ""},
        {"flag", oMember::tBoolean, ""},
    };
    // The operation f() is not stored as a member, so D has exactly the ten attributes and
    // relationships, in declaration order.
    ASSERT_EQ(std::size(expected), d->getMembers().getCount());
    for (unsigned long i = 0; i < std::size(expected); ++i) {
        const oMember *member = d->getMembers()[i];
        SCOPED_TRACE(expected[i].member);
        EXPECT_STREQ(expected[i].member, member->getName().c_str());
        EXPECT_EQ(expected[i].type, member->getType());
        EXPECT_EQ(expected[i].embedded, embeddedName(member));
        EXPECT_TRUE(member->isPersistent());
    }
    // The operation f is not reachable as a member at all.
    EXPECT_EQ(nullptr, d->searchMember("f"));
}

// A reference knows its target class whatever the declaration order: to the
// class itself, to a later class, to an earlier one. Queries follow each.
TEST(SchemaGenerator, ReferencesToTheClassItselfAndToLaterClassesKnowTheirTarget) {
    TempDir work;
    Generated run = generate(
        "class Person { attribute string name; };\n"
        "class Employee extends Person { attribute boolean active; relationship Employee manager;\n"
        "          relationship Team team; relationship Person mentor; };\n"
        "class Team { attribute string name; relationship Employee lead; };\n",
        work.file("biz"));
    ASSERT_FALSE(run.failed) << run.output;

    StoredSchema schema(work.file("biz"));
    const struct {
        const char *cls;
        const char *member;
        const char *target;
        const char *predicate;
    } cases[] = {
        {"Employee", "manager", "biz::Employee", "Employee.manager.name = 'b'"},
        {"Employee", "team", "biz::Team", "Employee.team.name = 'b'"},
        {"Employee", "mentor", "biz::Person", "Employee.mentor.name = 'b'"},
        {"Team", "lead", "biz::Employee", "Team.lead.manager.team.lead.name = 'b'"},
    };
    // For each reference, the test checks its target class and then runs a query that follows it.
    // The database is empty, so the expected count is 0, and any d_Error the query throws means a
    // path could not be resolved.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.predicate);
        oClass *cls = schema.find(c.cls);
        ASSERT_NE(nullptr, cls);
        const oMember *member = cls->searchMember(c.member);
        ASSERT_NE(nullptr, member);
        EXPECT_EQ(c.target, embeddedName(member));
        // Each query runs inside its own transaction, begun and committed around the count.
        d_Transaction tx;
        tx.begin();
        long kind = 0;
        try {
            EXPECT_EQ(0UL, oSQLLanguage::countObjects(&schema.handle(), cls->getId(), c.predicate));
        } catch (d_Error *error) {
            kind = error->get_kind();
            ADD_FAILURE() << error->what();
            delete error;
        }
        EXPECT_EQ(0, kind);
        tx.commit();
    }
}

// The stored layout must match the class the C++ generator writes for the
// same source, array members included, or objects would be read at the
// wrong offsets.
TEST(SchemaGenerator, StoredOffsetsMatchTheGeneratedClass) {
    TempDir work;
    Generated run = generate(readFile(testData("layout.odl")), work.file("layout"));
    ASSERT_FALSE(run.failed) << run.output;
    StoredSchema schema(work.file("layout"));
    oClass *part = schema.find("Part");
    ASSERT_NE(nullptr, part);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // offsetof on a class that is not standard-layout draws -Winvalid-offsetof; the warning is
    // silenced just for this table.
    const struct {
        const char *member;
        std::size_t offset;
    } members[] = {
        {"before", offsetof(Part, before)}, {"values", offsetof(Part, values)}, {"after", offsetof(Part, after)},
        {"notes", offsetof(Part, notes)},   {"last", offsetof(Part, last)},
    };
#pragma GCC diagnostic pop
    for (const auto &expected : members) {
        const oMember *member = part->searchMember(expected.member);
        ASSERT_NE(nullptr, member) << expected.member;
        // Each stored memory offset must equal the offset the compiler gives the member in the
        // generated Part class.
        EXPECT_EQ(expected.offset, member->getMemoryOffset()) << expected.member;
    }
    // The size stored for an embedded Part must equal sizeof(Part), so that arrays of embedded
    // objects keep the same stride.
    EXPECT_EQ(sizeof(Part), part->getEmbeddedSize());
}

TEST(SchemaGenerator, FailuresCreateNoDatabaseAndAreReported) {
    const struct {
        const char *name;
        const char *source;
        // The database path is relative to each case's own fresh work folder.
        const char *database;  // under the work folder
        const char *ending;    // how the output ends
    } cases[] = {
        {"base declared later", "class B extends A { };\nclass A { };\n", "biz",
         "  Generating persistent class <B>\nNo database created: the base class <A> of <B> is not declared before "
         "it."},
        {"misspelt base", "class A { };\nclass B extends Z { };\n", "biz",
         "  Generating persistent class <B>\nNo database created: the base class <Z> of <B> is not declared before "
         "it."},
        {"missing folder", "class A { };\n", "absent/biz",
         "/absent/System.erd>.\nDatabase error: File not found\n"
         "No database created: the runtime reported the errors above."},
        {"no classes", "", "biz",
         "TALVOR: Generating database <biz>...Database error: Cannot create the database\n"
         "No database created: the runtime reported the errors above."},
    };
    // Each case runs in a new folder, so the check that the folder is empty afterwards shows that
    // no files were left behind, even when the failure comes after some were created.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        Generated run = generate(c.source, work.file(c.database));
        EXPECT_TRUE(run.failed);
        std::string ending(c.ending);
        // Checking the length first keeps substr from being called with a start past the end of
        // the output, which would throw instead of failing cleanly.
        ASSERT_GE(run.output.size(), ending.size()) << run.output;
        EXPECT_EQ(ending, run.output.substr(run.output.size() - ending.size())) << run.output;
        EXPECT_EQ(std::vector<std::string>{}, work.list());
    }
}

// Type names must match exactly: a trailing blank, a bare "unsigned", an empty string, void or a
// class name all give -1.
TEST(SchemaGenerator, LiteralTypeCodes) {
    const struct {
        const char *type;
        int code;
    } cases[] = {
        {"short", 1},   {"unsigned short", 2}, {"long", 3},      {"unsigned long", 4}, {"timestamp", 4},
        {"float", 5},   {"double", 6},         {"char", 7},      {"octet", 8},         {"boolean", 9},
        {"string", 10}, {"date", 10},          {"time", 10},     {"interval", 10},     {"binary", 14},
        {"void", -1},   {"Customer", -1},      {"unsigned", -1}, {"long ", -1},        {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.code, TALVOR_OutputLanguage::translateLiteral(c.type)) << c.type;
}
}  // namespace

// Sizes from the command line and from class parameters are read by one
// function: leading blanks and a sign, up to the first non-digit, stopping
// at the signed 32-bit limits on every build (a class parameter used to wrap
// modulo 2^32 on the 64-bit build and stop at the limit on the 32-bit one).
TEST(SegmentSizes, OptionsAndClassParametersReadTheSameWay) {
    // Each text is read with the same rule the class parameters use; values outside the signed
    // 32-bit range are clamped rather than wrapped.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"500", 500},
        {"  +12x", 12},
        {"abc", 0},
        {"-7", -7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967796", 2147483647},  // 2^32 + 500 used to give 500
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.value, SegmentSize::read(c.text)) << c.text;
}

// A size that no file can be created with stops the generator before it
// writes anything, saying which size it is.
TEST(SegmentSizes, ANegativeSizeIsRefusedBeforeAnyFileIsWritten) {
    // The four sizes are given in the -ds, -dt, -rs, -rt order, and each case makes exactly one of
    // them negative.
    const struct {
        int sizes[4];
        const char *message;
    } cases[] = {
        {{-1, 5120, 1008, 1024}, "\nNo database created: -ds is -1; a size goes from 0 to 2147483647."},
        {{5104, -7, 1008, 1024}, "\nNo database created: -dt is -7; a size goes from 0 to 2147483647."},
        {{5104, 5120, -2147483647 - 1, 1024},
         "\nNo database created: -rs is -2147483648; a size goes from 0 to 2147483647."},
        {{5104, 5120, 1008, -1}, "\nNo database created: -rt is -1; a size goes from 0 to 2147483647."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        TempDir work;
        // The class parameter start 500 is valid, so the refusal can only come from the
        // command-line size under test.
        ParseResult parsed = parseInProcess("class A (start 500) { attribute long n; };\n");
        ASSERT_FALSE(parsed.failed) << parsed.output;
        TALVOR_OutputLanguage generator;
        std::string output = captureOutput([&] {
            generator.translate(parsed.root, work.file("biz").c_str(), c.sizes[0], c.sizes[1], c.sizes[2],
                                c.sizes[3]);
        });
        EXPECT_TRUE(generator.failed());
        // Only the opening line is printed before the refusal, and the message names the offending
        // option and its value.
        EXPECT_EQ("\n\nTALVOR: Generating database <biz>..." + std::string(c.message), output);
        EXPECT_EQ(std::vector<std::string>{}, listDirectory(work.path()));
    }
}
