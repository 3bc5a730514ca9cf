/*
 * Tests oCompiledClasses::check. It compares a database's stored class descriptions, built here as
 * oClass objects in a registry, with compiled descriptions that are visible only while an
 * oCompiledClasses::Registration holds them. A mismatch throws a d_Error pointer of kind
 * d_Error_DatabaseClassMismatch, whose message names the class and the first member or base that
 * differs. A passing verdict sticks to the stored class, which is why each case builds its stored
 * classes in a fresh domain. Registrations nest: the first one holding a name is the one found,
 * and System classes are exempt.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/d_Error.h"
#include "schema/oClass.h"
#include "schema/oCompiledClasses.h"
#include "schema_fixture.h"

namespace {
// This suffix ends every mismatch message, after the detail that names the difference.
const char CHANGED[] = ". The class changed since the database was created.";

// A database's descriptions of Person {name, email} and Customer : Person
// {code, owner -> Person, notes (varray)}, against classes compiled from
// variants of the same schema.
class CompiledClasses : public RegistryTest {
protected:
    // notes refers to System::d_Varray, and one case swaps it for System::d_Dictionary, so both
    // must exist in the System domain before any description names them.
    void SetUp() override {
        RegistryTest::SetUp();
        registry->registerInterface("System", new oClass("d_Varray"));
        registry->registerInterface("System", new oClass("d_Dictionary"));
    }

    // The stored classes, in a domain of their own for each case: a
    // description keeps its verdict once it passed.
    void describeDatabase(const std::string &domain) {
        // New oClass objects are made on each call, and person and customer are repointed to the
        // latest pair.
        person = new oClass("Person");
        person->makePersistent();
        person->addProperty("name", oMember::tString, oMember::PERSISTENT);
        person->addProperty("email", oMember::tString, oMember::PERSISTENT);
        ASSERT_TRUE(registry->registerInterface(domain.c_str(), person));
        customer = new oClass("Customer");
        customer->addBase(person);
        customer->addProperty("code", oMember::tULong, oMember::PERSISTENT);
        // owner is a reference to Person in the same domain, for example "shop3::Person" in case
        // 3.
        customer->addProperty("owner", oMember::tRef, oMember::PERSISTENT, d_String((domain + "::Person").c_str()));
        customer->addProperty("notes", oMember::tObject, oMember::PERSISTENT, d_String("System::d_Varray"));
        ASSERT_TRUE(registry->registerInterface(domain.c_str(), customer));
    }

    // The message check() raises for the class, or "" when it passes.
    static std::string checked(const oInterface &stored) {
        // The error is caught as a pointer and handed to unique_ptr, so it is deleted. The
        // std::string returned from what() is built before that deletion runs.
        try {
            oCompiledClasses::check(stored);
        } catch (d_Error *error) {
            std::unique_ptr<d_Error> owned(error);
            EXPECT_EQ(error->get_kind(), d_Error_DatabaseClassMismatch);
            return error->what();
        }
        return "";
    }

    oClass *person = nullptr;
    oClass *customer = nullptr;
};

// The compiled side of a case: the description arrays of the two classes.
struct Compiled {
    // Each entry holds a name, a type code, the class it embeds or refers to, and a persistent
    // flag. The expected messages print code 10 as string, 3 as long and 2 as unsigned short. The
    // compiled reference names "shop::Person" while the database says "shopN::Person", yet the
    // unchanged case expects a pass.
    std::vector<oCompiledMember> personMembers{{"name", 10, "", true}, {"email", 10, "", true}};
    std::vector<const char *> customerBases{"Person"};
    std::vector<oCompiledMember> customerMembers{
        {"code", 4, "", true}, {"owner", 11, "shop::Person", true}, {"notes", 15, "System::d_Varray", true}};
    // Clearing this leaves Person out of the registration, so only Customer has a compiled
    // description to compare.
    bool describePerson = true;

    // The entries hold data() pointers into this object's vectors. The Compiled must therefore
    // outlive every use of the returned classes, and no edit may resize a vector after this call.
    std::vector<oCompiledClass> classes() const {
        std::vector<oCompiledClass> all;
        // Person has no bases, hence the null list with a count of 0.
        if (describePerson) all.push_back({"Person", nullptr, 0, personMembers.data(), personMembers.size()});
        all.push_back(
            {"Customer", customerBases.data(), customerBases.size(), customerMembers.data(), customerMembers.size()});
        return all;
    }
};

// Builds the full expected text: the error kind's description, the case's detail, then CHANGED.
std::string mismatch(const std::string &detail) {
    return std::string(d_Error::findDescription(d_Error_DatabaseClassMismatch)) + detail + CHANGED;
}

TEST_F(CompiledClasses, EachSchemaChangeNamesTheClassAndTheFirstMemberThatDiffers) {
    // Each case edits a default Compiled that matches the database, then checks one class and
    // expects either no error or the given detail.
    struct Case {
        const char *change;
        void (*edit)(Compiled &);
        bool checkPerson;      // else Customer is checked
        std::string expected;  // the detail; empty when the classes match
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Compiled &) {}, false, ""},
        {"a base without a compiled description: only the class itself is compared",
         [](Compiled &c) { c.describePerson = false; }, false, ""},
        {"two members of the same type swapped",
         [](Compiled &c) { std::swap(c.personMembers[0], c.personMembers[1]); }, true,
         " (class=Person, member=email): the compiled class declares member 1 as \"email\" (string), the "
         "database's description as \"name\" (string)"},
        {"a member renamed", [](Compiled &c) { c.personMembers[1].name = "mail"; }, true,
         " (class=Person, member=mail): the compiled class declares member 2 as \"mail\" (string), the "
         "database's description as \"email\" (string)"},
        {"a member's type changed", [](Compiled &c) { c.personMembers[1].type = 3; }, true,
         " (class=Person, member=email): the compiled class declares member 2 as \"email\" (long), the "
         "database's description as \"email\" (string)"},
        {"a member added",
         [](Compiled &c) {
             // Appended as member 4, since the messages number members from 1 (code 1, owner 2,
             // notes 3).
             c.customerMembers.push_back({"age", 2, "", true});
         },
         false,
         " (class=Customer, member=age): the compiled class declares member 4 as \"age\" (unsigned short), the "
         "database's description has no member 4"},
        {"a member removed", [](Compiled &c) { c.customerMembers.pop_back(); }, false,
         " (class=Customer, member=notes): the compiled class has no member 3, the database's description "
         "declares it as \"notes\" (d_Varray)"},
        {"a base's member changed: the base is named",
         [](Compiled &c) {
             // Only Customer is checked here, yet the message names Person and adds that Person is
             // a base of Customer. So checking a class also checks its bases.
             c.personMembers.push_back({"phone", 10, "", true});
         },
         false,
         " (class=Person, member=phone): the compiled class declares member 3 as \"phone\" (string), the "
         "database's description has no member 3; Person is a base of Customer"},
        {"the base list changed", [](Compiled &c) { c.customerBases.clear(); }, false,
         " (class=Customer, base=Person): the compiled class has no base 1, the database's description "
         "derives from \"Person\""},
        {"another base", [](Compiled &c) { c.customerBases[0] = "Party"; }, false,
         " (class=Customer, base=Party): the compiled class derives from \"Party\" as base 1, the database's "
         "description from \"Person\""},
        {"a reference to another class", [](Compiled &c) { c.customerMembers[1].embedded = "shop::Customer"; }, false,
         " (class=Customer, member=owner): the compiled class declares member 2 as \"owner\" (d_Ref<Customer>), "
         "the database's description as \"owner\" (d_Ref<Person>)"},
        {"another kind of collection", [](Compiled &c) { c.customerMembers[2].embedded = "System::d_Dictionary"; },
         false,
         " (class=Customer, member=notes): the compiled class declares member 3 as \"notes\" (d_Dictionary), the "
         "database's description as \"notes\" (d_Varray)"},
        {"a member made transient", [](Compiled &c) { c.personMembers[0].persistent = false; }, true,
         " (class=Person, member=name): the compiled class declares member 1 as \"name\" (string, transient), the "
         "database's description as \"name\" (string)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.change);
        // A fresh domain per case keeps an earlier pass from being reused, which would hide the
        // difference this case expects.
        describeDatabase("shop" + std::to_string(i));
        Compiled compiled;
        c.edit(compiled);
        std::vector<oCompiledClass> classes = compiled.classes();
        // The registration ends with the loop body, so one case's compiled classes are gone before
        // the next case registers its own.
        oCompiledClasses::Registration registration(classes.data(), classes.size());
        std::string message = checked(c.checkPerson ? *person : *customer);
        EXPECT_EQ(message, c.expected.empty() ? "" : mismatch(c.expected));
    }
}

// The order of calls matters here. A failing check leaves no verdict, so it fails again. One pass
// then makes Person immune even to a differing registration. Customer never passed, so it is still
// compared and still fails.
TEST_F(CompiledClasses, OnlyAPassingVerdictIsKept) {
    describeDatabase("shop");
    Compiled changed;
    changed.personMembers[1].type = 3;
    {
        std::vector<oCompiledClass> classes = changed.classes();
        oCompiledClasses::Registration registration(classes.data(), classes.size());
        // A difference is found again at every use.
        EXPECT_NE(checked(*person), "");
        EXPECT_NE(checked(*person), "");
    }
    Compiled same;
    std::vector<oCompiledClass> classes = same.classes();
    {
        // The registration ends with the block, but the pass it produced remains on Person.
        oCompiledClasses::Registration registration(classes.data(), classes.size());
        EXPECT_EQ(checked(*person), "");
    }
    // Passed once, the class is not compared again.
    std::vector<oCompiledClass> differing = changed.classes();
    oCompiledClasses::Registration registration(differing.data(), differing.size());
    EXPECT_EQ(checked(*person), "");
    EXPECT_NE(checked(*customer), "");
}

// find returns the registered entry itself. The inner registration of the same names neither
// replaces the outer one nor removes it when it ends. Once the outer one ends, nothing is found.
TEST_F(CompiledClasses, RegistrationsLastAsLongAsTheirHolderAndTheFirstOfANameCounts) {
    Compiled first;
    Compiled second;
    std::vector<oCompiledClass> firstClasses = first.classes();
    std::vector<oCompiledClass> secondClasses = second.classes();
    EXPECT_EQ(oCompiledClasses::find("Person"), nullptr);
    {
        oCompiledClasses::Registration registration(firstClasses.data(), firstClasses.size());
        {
            oCompiledClasses::Registration again(secondClasses.data(), secondClasses.size());
            EXPECT_EQ(oCompiledClasses::find("Person"), &firstClasses[0]);
        }
        EXPECT_EQ(oCompiledClasses::find("Person"), &firstClasses[0]);
    }
    EXPECT_EQ(oCompiledClasses::find("Person"), nullptr);
}

// The compiled d_Varray declares a member that the System class lacks, yet the check of the System
// class still passes.
TEST_F(CompiledClasses, SystemClassesAreNeverCompared) {
    // A compiled class that shares a System class's name says nothing about it.
    oCompiledMember member{"x", 3, "", true};
    oCompiledClass varray{"d_Varray", nullptr, 0, &member, 1};
    oCompiledClasses::Registration registration(&varray, 1);
    EXPECT_EQ(checked(*registry->searchInterface("System", "d_Varray")), "");
}
}  // namespace
