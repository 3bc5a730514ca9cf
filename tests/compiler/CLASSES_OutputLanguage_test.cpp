// The class descriptions file (schemac -cls): what it describes must be what
// the database generator stores for the same source, and schemac writes it
// only when asked, anew, without the overwrite question.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CLASSES_OutputLanguage.h"
#include "TALVOR_OutputLanguage.h"
#include "compiler_test_support.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/oTalvor.h"
#include "schema/oCompiledClasses.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"

namespace {
// Every kind of member: each literal type, an embedded class, references to
// the class itself and to a later class, collections, an interface base and
// a chain of bases. A name declared twice is stored as first declared.
const char EVERY_KIND[] =
    "class Address { attribute string street; attribute unsigned short number; };\n"
    "interface Named { attribute string name; };\n"
    "class Person extends Named {\n"
    "  attribute short a; attribute unsigned short b; attribute long c; attribute unsigned long d;\n"
    "  attribute timestamp t; attribute float f; attribute double g; attribute char h; attribute octet o;\n"
    "  attribute boolean k; attribute date dt; attribute time tm; attribute interval iv; attribute binary bin;\n"
    "  attribute Address home; relationship Person partner; relationship Team team;\n"
    "  attribute list<string> notes; relationship dictionary<string, Team> byRole;\n"
    "  long age(in long year);\n"
    "};\n"
    "class Employee extends Person { attribute long salary; };\n"
    "class Team { attribute string name; };\n"
    "class Address { attribute long other; };\n";

// The descriptions as the generated file holds them.
class Registered {
public:
    explicit Registered(const std::vector<CLASSES_OutputLanguage::Description> &descriptions) {
        for (const auto &described : descriptions) {
            bases.emplace_back();
            for (const std::string &base : described.bases) bases.back().push_back(base.c_str());
            members.emplace_back();
            for (const auto &member : described.members) {
                members.back().push_back(
                    {member.name.c_str(), static_cast<unsigned short>(member.type), member.embedded.c_str(), true});
            }
        }
        for (unsigned long i = 0; i < descriptions.size(); ++i) {
            classes.push_back({descriptions[i].name.c_str(), bases[i].data(), bases[i].size(), members[i].data(),
                               members[i].size()});
        }
        registration.reset(new oCompiledClasses::Registration(classes.data(), classes.size()));
    }

private:
    std::vector<std::vector<const char *> > bases;
    std::vector<std::vector<oCompiledMember> > members;
    std::vector<oCompiledClass> classes;
    std::unique_ptr<oCompiledClasses::Registration> registration;
};

// The kind raised by comparing each described class of the open database
// with its description, in order; 0 for a class that passes.
std::vector<long> compareAll(const std::string &path,
                             const std::vector<CLASSES_OutputLanguage::Description> &descriptions) {
    oTalvor environment;
    d_Database database;
    database.open(path.c_str());
    std::vector<long> kinds;
    for (const auto &described : descriptions) {
        oInterface *stored =
            oInterfaceManager::getInstance()->searchInterface(database.getDomain(), described.name.c_str());
        EXPECT_NE(stored, nullptr) << described.name;
        if (stored == nullptr) continue;
        try {
            oCompiledClasses::check(*stored);
            kinds.push_back(0);
        } catch (d_Error *error) {
            kinds.push_back(error->get_kind());
            delete error;
        }
    }
    database.close();
    return kinds;
}

TEST(ClassDescriptions, DescribeWhatTheDatabaseGeneratorStoresForTheSameSource) {
    const std::vector<std::string> sources = {EVERY_KIND, readFile(testData("forward.odl")),
                                              readFile(testData("collections.odl"))};
    for (const std::string &source : sources) {
        SCOPED_TRACE(source.substr(0, 40));
        TempDir work;
        ParseResult parsed = parseInProcess(source);
        ASSERT_FALSE(parsed.failed) << parsed.output;
        TALVOR_OutputLanguage generator;
        std::string output = captureOutput(
            [&] { generator.translate(parsed.root, work.file("shop").c_str(), 5104, 5120, 1008, 1024); });
        ASSERT_FALSE(generator.failed()) << output;

        // Described for another database name: the domain part of a type
        // is not compared.
        std::vector<CLASSES_OutputLanguage::Description> descriptions =
            CLASSES_OutputLanguage::describe(parsed.root, "elsewhere/other");
        {
            Registered registered(descriptions);
            EXPECT_EQ(compareAll(work.file("shop"), descriptions), std::vector<long>(descriptions.size(), 0));
        }
        // The comparison sees each stored type: the last member of the first
        // class with members, changed to another type, is refused.
        for (auto &described : descriptions) {
            if (described.members.empty()) continue;
            int &type = described.members.back().type;
            type = type == oMember::tLong ? oMember::tULong : oMember::tLong;
            Registered registered(descriptions);
            std::vector<long> kinds = compareAll(work.file("shop"), descriptions);
            EXPECT_EQ(kinds.front() == 0 ? kinds.back() : kinds.front(), d_Error_DatabaseClassMismatch);
            break;
        }
    }
}

TEST(ClassDescriptions, EveryKindOfMemberIsDescribedAsStored) {
    ParseResult parsed = parseInProcess(EVERY_KIND);
    ASSERT_FALSE(parsed.failed) << parsed.output;
    std::vector<CLASSES_OutputLanguage::Description> descriptions =
        CLASSES_OutputLanguage::describe(parsed.root, "db/shop");
    std::vector<std::string> names;
    for (const auto &described : descriptions) names.push_back(described.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Address", "Named", "Person", "Employee", "Team"}));
    EXPECT_EQ(descriptions[0].members.size(), 2u);  // the first Address
    EXPECT_EQ(descriptions[2].bases, std::vector<std::string>{"Named"});
    std::string person;
    for (const auto &member : descriptions[2].members) {
        person += member.name + ":" + std::to_string(member.type) + ":" + member.embedded + " ";
    }
    EXPECT_EQ(person,
              "a:1: b:2: c:3: d:4: t:4: f:5: g:6: h:7: o:8: k:9: dt:10: tm:10: iv:10: bin:14: home:15:shop::Address "
              "partner:11:shop::Person team:11:shop::Team notes:15:System::d_Varray byRole:15:System::d_Dictionary ");
}

TEST(ClassDescriptions, SchemacWritesThemWhenAskedAnewAndWithoutAsking) {
    const char source[] = "class A { attribute long n; };\n";
    TempDir work;
    writeFile(work.file("model.odl"), source);

    ProcessResult plain = runSchemac(work.path(), {"-ndb", "model.odl", "db"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(work.list(), (std::vector<std::string>{"A.cpp", "A.h", "db.h", "model.odl"}));
    EXPECT_EQ(plain.output.find("class descriptions"), std::string::npos);

    // The other files exist: each is asked about (and kept, standard input
    // being empty); the descriptions file is replaced without a question.
    writeFile(work.file("db.classes.cpp"), "stale");
    ProcessResult described = runSchemac(work.path(), {"-ndb", "-cls", "model.odl", "db"});
    ASSERT_EQ(described.status, 0) << described.output;
    EXPECT_NE(described.output.find("  Generating database header file <db.h> Overwrite?"), std::string::npos);
    EXPECT_NE(described.output.find("\n  Generating class descriptions file <db.classes.cpp>\n"), std::string::npos)
        << described.output;
    ParseResult parsed = parseInProcess(source);
    EXPECT_EQ(readFile(work.file("db.classes.cpp")), CLASSES_OutputLanguage::compose(parsed.root, "db").c_str());

    for (const char *without : {"-tst", "-nso"}) {
        TempDir other;
        writeFile(other.file("model.odl"), source);
        ProcessResult run = runSchemac(other.path(), {"-ndb", "-cls", without, "model.odl", "db"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(other.list(), std::vector<std::string>{"model.odl"}) << without;
    }
}
}  // namespace
