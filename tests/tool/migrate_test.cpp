// migrate: each schema change of a table applied to the shop database (with
// references, collections, names and a derived class): what the change
// keeps is kept, what it adds holds its zero value, what it cannot carry
// over is refused with the reason and leaves every file as it was.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <unistd.h>

#include "JsonReader.h"
#include "tool_test_support.h"

namespace {
using Edits = std::vector<std::pair<std::string, std::string> >;

// The shop schema with each edit's text replaced, written as next.odl.
void writeSchema(const std::string &dir, const Edits &edits) {
    // Each edit replaces only the first place its text occurs, and edits apply in order, so a
    // later edit can match text that an earlier one inserted.
    std::string text = readFile(SHOP_ODL);
    for (const auto &edit : edits) {
        std::string::size_type at = text.find(edit.first);
        // An ASSERT in a void helper returns only from the helper: next.odl is then not written,
        // but the calling test goes on with the failure already recorded.
        ASSERT_NE(std::string::npos, at) << edit.first;
        text.replace(at, edit.first.size(), edit.second);
    }
    writeFile(dir + "/next.odl", text);
}

// Every object of a `dump --json`, by identifier (the names are left to info).
std::map<std::string, JsonValue> objectsOf(const std::string &dump) {
    // Keyed by identifier text in a std::map, so iteration runs in sorted order ("Employee#0"
    // before "Person#0"). A repeated identifier would keep only its last line.
    std::map<std::string, JsonValue> objects;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        JsonValue object;
        std::string error;
        // A line that does not parse fails the test but does not stop the loop, so the remaining
        // lines are still collected.
        EXPECT_TRUE(JsonReader::parse(line, object, error)) << error << ": " << line;
        // Name bindings are dumped as {"name":...,"object":...} lines with no "id" member, so they
        // are skipped here.
        if (object.member("id") == nullptr) continue;  // a name
        // Only the "members" value is kept, because the class can be read back from the
        // identifier's prefix before '#'.
        objects[object.member("id")->text] = *object.member("members");
    }
    return objects;
}

// Deep structural equality: kind, flag, text, and items and fields compared position by position.
// Field order and keys must match, so the same members in another order count as different.
bool same(const JsonValue &a, const JsonValue &b) {
    if (a.kind != b.kind || a.flag != b.flag || a.text != b.text || a.items.size() != b.items.size() ||
        a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i])) return false;
    }
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].first != b.fields[i].first || !same(a.fields[i].second, b.fields[i].second)) return false;
    }
    return true;
}

// Replaces every occurrence, resuming after the inserted text so a replacement that contains
// `from` is not scanned again. An empty `from` leaves the text unchanged instead of looping
// forever.
std::string renamed(std::string text, const std::string &from, const std::string &to) {
    for (std::string::size_type at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
         at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string namesOf(const std::string &info) {
    std::string::size_type from = info.find("\nnames\n");
    return info.substr(from, info.find("\nsegments\n") - from);
}

// One migration that must succeed, with what the tests expect it to keep, print and store.
struct Change {
    const char *what;
    Edits edits;
    std::vector<std::string> options;
    // Members whose values may differ afterwards ("Class.member", old names).
    std::vector<std::string> changed;
    // A class renamed: its identifiers are printed with the new name.
    std::pair<std::string, std::string> classRename;
    // Expected in the plan, and in the line of an object after the migration.
    std::string plan;
    // Pairs of an identifier as named after the migration and a fragment that must appear in that
    // object's JSON dump line.
    std::vector<std::pair<std::string, std::string> > holds;
};

// Fields in declaration order: what, edits, options, changed, classRename, plan, holds. For
// example, "rename class" replaces "class Shelf" with "class Rack", passes --rename Shelf=Rack and
// sets classRename to {Shelf, Rack}, so the identifier Shelf#0 is expected as Rack#0.
const Change CARRIED_OVER[] = {
    {"add",
     {{"attribute unsigned short born;",
       "attribute unsigned short born;\n    attribute string nick;\n"
       "    attribute list<long> scores;\n    relationship Shelf desk;"}},
     {},
     {},
     {},
     "added   nick: string",
     {{"Person#0", "\"nick\":\"\",\"scores\":[],\"desk\":null"}, {"Employee#0", "\"nick\":\"\""}}},
    {"remove with --drop",
     {{"attribute short tilt;", ""}},
     {"--drop", "Shelf.tilt"},
     {"Shelf.tilt"},
     {},
     "removed tilt: short",
     {{"Shelf#0", "\"capacity\":-40,\"load\":0.5"}}},
    // The blocks of dropped collections go with them: check finds none left.
    {"remove collections with --drop",
     {{"attribute list<string> notes;", ""}, {"relationship set<Person> readers;", ""}},
     {"--drop", "Shelf.notes", "--drop", "Shelf.readers"},
     {"Shelf.notes", "Shelf.readers"},
     {},
     "removed notes: collection",
     {}},
    {"reorder",
     {{"attribute string label;", ""},
      {"relationship Employee keeper;", "relationship Employee keeper;\n    attribute string label;"}},
     {},
     {},
     {},
     "reordered",
     {{"Shelf#0", "\"keeper\":\"Employee#0\",\"label\":\"front\""}}},
    {"rename member",
     {{"attribute short tilt;", "attribute short slant;"}},
     {"--rename", "Shelf.tilt=slant"},
     {"Shelf.tilt"},
     {},
     "renamed tilt -> slant",
     {{"Shelf#0", "\"slant\":-3"}}},
    {"rename class",
     {{"class Shelf", "class Rack"}},
     {"--rename", "Shelf=Rack"},
     {},
     {"Shelf", "Rack"},
     "102 Rack (renamed from Shelf): records unchanged",
     {{"Rack#0", "\"label\":\"front\""}}},
    {"widen",
     {{"attribute unsigned short born;", "attribute double born;"}},
     {},
     {"Person.born"},
     {},
     "retyped born: unsigned short -> double (widened)",
     {{"Person#0", "\"born\":1961"}, {"Employee#0", "\"born\":1985"}}},
    {"narrow that fits",
     {{"attribute long capacity;", "attribute short capacity;"}},
     {},
     {"Shelf.capacity"},
     {},
     "retyped capacity: long -> short (checked for every object)",
     {{"Shelf#0", "\"capacity\":-40"}}},
    {"retarget",
     {{"relationship Employee keeper;", "relationship Person keeper;"}},
     {},
     {},
     {},
     "retyped keeper: reference to Employee -> reference to Person",
     {{"Shelf#0", "\"keeper\":\"Employee#0\""}}},
    {"base lost with --drop",
     {{"class Employee extends Person", "class Employee"}},
     {"--drop", "Employee.name", "--drop", "Employee.born"},
     {"Employee.name", "Employee.born"},
     {},
     "bases   Person -> none",
     {{"Employee#0", "{\"salary\":2500.75"}}},
    {"base gained",
     {{"class Shelf\n", "class Shelf extends Person\n"}},
     {},
     {},
     {},
     "bases   none -> Person",
     {{"Shelf#0", "{\"name\":\"\",\"born\":0,\"label\":\"front\""}}},
    {"member moved to a derived class",
     {{"attribute unsigned short born;", ""},
      {"attribute double salary;", "attribute unsigned short born;\n    attribute double salary;"}},
     {"--drop", "Person.born"},
     {"Person.born"},
     {},
     "moved   born (from Person)",
     {{"Employee#0", "\"born\":1985,\"salary\":2500.75"}}},
    {"new class",
     {{"class Shelf", "class Tag\n{\n    attribute string text;\n    relationship Shelf on;\n};\n\nclass Shelf"}},
     {},
     {},
     {},
     "103 Tag: new class",
     {}},
};

class MigrateCarriesOver : public ::testing::TestWithParam<Change> {};

// Runs the dry run first and then the real migration. It then checks, in turn, the plan, the
// untouched files, check, the names, every unchanged member value, and the expected new values.
TEST_P(MigrateCarriesOver, KeepsEveryObjectNameAndUntouchedMember) {
    const Change &change = GetParam();
    ShopFolder shop;
    writeSchema(shop.path(), change.edits);
    // Captured before either run, so it holds the objects as the original schema stored them.
    std::string before = shop.run({"dump", "db/shop", "--json"}).out;
    std::string names = namesOf(shop.run({"info", "db/shop"}).out);
    // A record of the database folder, compared after the dry run to prove that the dry run wrote
    // nothing.
    auto files = snapshot(shop.path() + "/db");

    std::vector<std::string> args{"migrate", "db/shop", "next.odl"};
    args.insert(args.end(), change.options.begin(), change.options.end());
    // The same arguments plus --dry-run, so both runs plan exactly the same migration.
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    ToolResult planned = shop.run(dry);
    ASSERT_EQ(0, planned.status) << planned.err;
    EXPECT_NE(std::string::npos, planned.out.find(change.plan)) << planned.out;
    EXPECT_EQ(files, snapshot(shop.path() + "/db")) << "a dry run changed the files";

    ToolResult migrated = shop.run(args);
    ASSERT_EQ(0, migrated.status) << migrated.err;
    // find returning 0 means the real run's output starts with the dry run's output cut just
    // before "dry run". If "dry run" does not occur, substr takes the whole planned output.
    EXPECT_EQ(0u, migrated.out.find(planned.out.substr(0, planned.out.find("dry run")))) << migrated.out;
    ToolResult check = shop.run({"check", "db/shop"});
    EXPECT_EQ(0, check.status) << check.out;
    const std::string &from = change.classRename.first, &to = change.classRename.second;
    // Names must survive unchanged apart from the renamed class's identifiers. With no class
    // rename, from + "#" and to + "#" are both "#", and the replacement leaves the text as it was.
    EXPECT_EQ(renamed(names, from + "#", to + "#"), namesOf(shop.run({"info", "db/shop"}).out));

    std::string after = shop.run({"dump", "db/shop", "--json"}).out;
    std::map<std::string, JsonValue> old = objectsOf(before), now = objectsOf(after);
    // No object is created or deleted; a class the migration adds starts with no objects.
    ASSERT_EQ(old.size(), now.size());
    for (const auto &object : old) {
        // Maps the old identifier to the one expected afterwards, for example "Shelf#0" to
        // "Rack#0" in the class-rename case and unchanged otherwise.
        std::string id = renamed(object.first, from + "#", to + "#");
        ASSERT_EQ(1u, now.count(id)) << id;
        std::string cls = object.first.substr(0, object.first.find('#'));
        for (const auto &member : object.second.fields) {
            bool changed = false;
            // Only the part after the dot is compared. "Shelf.tilt" therefore exempts a member
            // named tilt in every class, not only in Shelf.
            for (const std::string &which : change.changed) {
                changed = changed || which.substr(which.find('.') + 1) == member.first;
            }
            if (changed) continue;
            // References to objects of the renamed class are printed with its new name.
            JsonValue expected = member.second;
            std::string text = renamed(expected.text, from + "#", to + "#");
            expected.text = text;
            for (JsonValue &item : expected.items) item.text = renamed(item.text, from + "#", to + "#");
            for (auto &field : expected.fields) field.second.text = renamed(field.second.text, from + "#", to + "#");
            // Looks the member up by its old name. A renamed member must therefore be listed in
            // `changed` (as Shelf.tilt is for slant), or this lookup finds nothing and the
            // assertion fails.
            const JsonValue *kept = now[id].member(member.first);
            ASSERT_NE(nullptr, kept) << id << "." << member.first;
            EXPECT_TRUE(same(expected, *kept)) << id << "." << member.first << " changed";
        }
    }
    for (const auto &held : change.holds) {
        // The closing quote after the identifier keeps "Person#0" from matching the line of an
        // identifier such as "Person#01".
        std::string::size_type line = after.find("{\"id\":\"" + held.first + "\"");
        ASSERT_NE(std::string::npos, line) << held.first;
        // Only the text of that one line, up to its newline, is searched, so a fragment on another
        // object's line does not count.
        EXPECT_NE(std::string::npos, after.substr(line, after.find('\n', line) - line).find(held.second))
            << after.substr(line, after.find('\n', line) - line);
    }
}

// Test names keep only the letters and digits of `what`, so "remove with --drop" becomes
// "removewithdrop". gtest needs these to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Changes, MigrateCarriesOver, ::testing::ValuesIn(CARRIED_OVER),
                         [](const ::testing::TestParamInfo<Change> &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// A migration that must fail. `reason` is a fragment expected in its standard error.
struct Refusal {
    const char *what;
    Edits edits;
    std::vector<std::string> options;
    const char *reason;
};

// Each entry changes the shop schema in a way the stored objects or the declarations cannot carry
// over, for example narrowing capacity to unsigned short while Shelf#0 holds -40.
const Refusal REFUSED[] = {
    {"remove without --drop",
     {{"attribute short tilt;", ""}},
     {},
     "member Shelf.tilt is not in the new schema: its values would be dropped; give --drop Shelf.tilt"},
    {"narrow that does not fit",
     {{"attribute long capacity;", "attribute unsigned short capacity;"}},
     {},
     "Shelf#0: capacity = -40 does not fit unsigned short"},
    {"retarget that does not fit",
     {{"relationship Person manager;", "relationship Employee manager;"}},
     {},
     "Employee#0: manager = Person#0, which is not Employee or derived from it"},
    {"class removed", {{"class Shelf", "class Stand"}}, {}, "class Shelf is not in the new schema"},
    {"collection element change",
     {{"list<string> notes", "list<long> notes"}},
     {},
     "Shelf#0: notes holds string, the new schema declares long"},
    {"collection kind change",
     {{"set<Person> readers", "dictionary<string, Person> readers"}},
     {},
     "Shelf.readers: collection (d_Varray) does not convert to collection (d_Dictionary)"},
    {"string to number",
     {{"attribute string label;", "attribute long label;"}},
     {},
     "Shelf.label: string does not convert to long"},
    {"base lost without --drop",
     {{"class Employee extends Person", "class Employee"}},
     {},
     "member Employee.name (inherited from Person) is no longer a member of Employee"},
    {"base after its class",
     {{"class Person\n{", "class Stand\n{\n    attribute long x;\n};\n\nclass Person extends Stand\n{"}},
     {},
     "class Person: its new base Stand comes after it"},
    {"rename of an unknown member",
     {{"attribute short tilt;", "attribute short slant;"}},
     {"--rename", "Shelf.tlit=slant"},
     "the class has no member tlit"},
};

class MigrateRefuses : public ::testing::TestWithParam<Refusal> {};

// Tries the dry run first, then the real run. Because a refusal changes nothing, both runs see the
// same files, and each must leave them equal to the first snapshot.
TEST_P(MigrateRefuses, WithTheReasonAndChangesNothing) {
    const Refusal &refusal = GetParam();
    ShopFolder shop;
    writeSchema(shop.path(), refusal.edits);
    auto files = snapshot(shop.path() + "/db");
    for (bool dry : {true, false}) {
        std::vector<std::string> args{"migrate", "db/shop", "next.odl"};
        args.insert(args.end(), refusal.options.begin(), refusal.options.end());
        if (dry) args.push_back("--dry-run");
        ToolResult refused = shop.run(args);
        EXPECT_EQ(1, refused.status) << refused.out;
        EXPECT_NE(std::string::npos, refused.err.find(refusal.reason)) << refused.err;
        EXPECT_EQ(files, snapshot(shop.path() + "/db"));
    }
}

// Uses the same "Changes" prefix as the suite above; the fixture names keep the two sets of tests
// apart.
INSTANTIATE_TEST_SUITE_P(Changes, MigrateRefuses, ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refusal> &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// The whole round: several changes at once, then the program built from the
// new schema reads every object, follows the references and names, and
// stores an object of the new class; the program of the old schema is
// refused by the schema check.
TEST(Migrate, TheNewProgramReadsEveryObjectAndTheOldOneIsRefused) {
    ShopFolder shop;
    // The migration uses the prepared next schema, and renaming born to year lets the stored years
    // carry over under the new member name.
    ToolResult migrated = shop.run({"migrate", "db/shop", SHOP_NEXT_ODL, "--rename", "Person.born=year"});
    ASSERT_EQ(0, migrated.status) << migrated.err;
    ToolResult read = runCapturing(shop.path(), programCommand(READ_SHOP_NEXT_PATH, {"db/shop"}));
    ASSERT_EQ(0, read.status) << read.err;
    // Both Shelves appear, the second with every member at its zero value. Each Person shows the
    // added nick as an empty string.
    EXPECT_EQ(
        "Person Ann year=1961 nick=\"\"\n"
        "Person Bob \"the builder\" year=1970 nick=\"\"\n"
        "Employee Eve year=1985 nick=\"\" salary=2500.75 active=1 grade=B manager=Ann\n"
        "Shelf \"front\" capacity=-40 tilt=-3 load=0.50 flags=200 tag=3 width=0.0 keeper=Eve "
        "notes=[dusty][tab\there] readers=[Bob \"the builder\"][Eve] roles=2 owner=1\n"
        "Shelf \"\" capacity=0 tilt=0 load=0.00 flags=0 tag=0 width=0.0 keeper=null notes= readers= "
        "roles=0 owner=0\n"
        "boss=Ann main shelf=front\n",
        read.out);
    ToolResult check = shop.run({"check", "db/shop"});
    EXPECT_EQ(0, check.status) << check.out;
    // The Tag stored by the new program holds a reference to the first Shelf, which the class dump
    // prints as "on: Shelf#0".
    EXPECT_NE(std::string::npos, shop.run({"dump", "db/shop", "Tag"}).out.find("on: Shelf#0"));

    // The program built from the old schema runs against the migrated database and must fail with
    // status 1, reporting Error 1000.
    ToolResult old = runCapturing(shop.path(), programCommand(MAKE_SHOP_PATH, {"add", "db/shop"}));
    EXPECT_EQ(1, old.status);
    EXPECT_NE(std::string::npos, old.err.find("Error 1000")) << old.err;
}

// The shop schema without its last class, Shelf, and with a new class in
// its place.
std::string withoutShelf(const std::string &added) {
    // Keeps everything before the first "class Shelf", so this works only while Shelf is the last
    // class. If the text is not found, substr keeps the whole schema.
    std::string text = readFile(SHOP_ODL);
    return text.substr(0, text.find("class Shelf")) + added;
}

// Dropping the last class deletes its objects with their collections'
// blocks, unbinds the names of its objects and removes its files; a class
// added in the same step takes its id. What stays is untouched.
TEST(Migrate, DroppingAClassDeletesItsObjectsNamesAndFiles) {
    ShopFolder shop;
    // Stand replaces Shelf as the last class, so it can take Shelf's class id.
    writeFile(shop.path() + "/next.odl", withoutShelf("class Stand\n{\n    attribute long height;\n};\n"));
    std::string before = shop.run({"dump", "db/shop", "--json"}).out;
    ToolResult migrated = shop.run({"migrate", "db/shop", "next.odl", "--drop", "Shelf"});
    ASSERT_EQ(0, migrated.status) << migrated.err;
    // Both lines name id 102: the dropped Shelf's id is given to Stand in the same migration.
    EXPECT_NE(std::string::npos, migrated.out.find("102 Shelf: dropped, 2 objects deleted\n102 Stand: new class\n"))
        << migrated.out;
    // The name bound to a Shelf object is removed along with its object.
    EXPECT_NE(std::string::npos, migrated.out.find("name \"main shelf\" unbound")) << migrated.out;

    ToolResult check = shop.run({"check", "db/shop"});
    EXPECT_EQ(0, check.status) << check.out;  // no block or record of a Shelf is left behind
    std::map<std::string, JsonValue> old = objectsOf(before),
                                     now = objectsOf(shop.run({"dump", "db/shop", "--json"}).out);
    for (const auto &object : old) {
        // "Shelf#" is six characters, so only identifiers of the dropped class are expected to be
        // gone.
        if (object.first.compare(0, 6, "Shelf#") == 0) {
            EXPECT_EQ(0u, now.count(object.first));
            continue;
        }
        ASSERT_EQ(1u, now.count(object.first)) << object.first;
        // Whole member objects are compared here, so even member order must be unchanged for
        // objects that stay.
        EXPECT_TRUE(same(object.second, now[object.first])) << object.first;
    }
    std::string info = shop.run({"info", "db/shop"}).out;
    // Exactly the two names whose objects survive remain, in this order.
    EXPECT_EQ("\nnames\n  \"boss\" -> Person#0\n  \"sysSchema\" -> sysDatabase#1\n", namesOf(info));
    EXPECT_NE(std::string::npos, info.find("102 Stand")) << info;
    EXPECT_EQ(std::string::npos, info.find("Shelf")) << info;
    // access failing means the file no longer exists, so both Shelf files must have been removed.
    for (const char *gone : {"Shelf.erd", "Shelf.erg"}) EXPECT_NE(0, ::access(shop.file(gone).c_str(), F_OK)) << gone;
}

// An object that stays may not keep a reference to one that is dropped:
// the Stand in a Shelf's readers stops the drop of Stand.
TEST(Migrate, DroppingAClassStillReferredToIsRefused) {
    ShopFolder shop;
    // Stand derives from Person, so a Stand can be stored in a Shelf's readers, a set of Person.
    std::string stand = "class Stand extends Person\n{\n    attribute long height;\n};\n";
    writeFile(shop.path() + "/with.odl", readFile(SHOP_ODL) + stand);
    // The first migration only adds Stand, which needs no --drop.
    ASSERT_EQ(0, shop.run({"migrate", "db/shop", "with.odl"}).status);
    // The loaded lines refer to each other by the local ids "s" and "f". The Shelf becomes Shelf#2
    // after the shop's two Shelves, as the expected message shows.
    writeFile(shop.path() + "/add.json",
              "{\"id\":\"s\",\"class\":\"Stand\",\"members\":{\"name\":\"tall\",\"born\":1,\"height\":9}}\n"
              "{\"id\":\"f\",\"class\":\"Shelf\",\"members\":{\"label\":\"side\",\"readers\":[\"s\"]}}\n");
    ASSERT_EQ(0, shop.run({"load", "db/shop", "add.json"}).status);
    // The original schema has no Stand, so migrating to it drops Stand, and Shelf#2 still refers
    // to a Stand.
    writeFile(shop.path() + "/next.odl", readFile(SHOP_ODL));
    auto files = snapshot(shop.path() + "/db");
    for (bool dry : {true, false}) {
        std::vector<std::string> args{"migrate", "db/shop", "next.odl", "--drop", "Stand"};
        if (dry) args.push_back("--dry-run");
        ToolResult refused = shop.run(args);
        EXPECT_EQ(1, refused.status);
        EXPECT_NE(std::string::npos,
                  refused.err.find("Shelf#2.readers = Stand#0, an object of the dropped class Stand"))
            << refused.err;
        EXPECT_EQ(files, snapshot(shop.path() + "/db"));
    }
}

// Dropping a class moves every class after it down one id: each identifier
// of their objects moves with them wherever it is stored (reference
// members, embedded objects, sequences and dictionaries of references,
// names), and every record goes to its class's new place. The objects
// are loaded from a file, so no program of the schema is needed.
TEST(Migrate, DroppingAClassRenumbersTheClassesAfterIt) {
    // Classes are numbered in declaration order from 100. Before the drop Gone is 101, Part 102,
    // Address 103 and Holder 104; afterwards Part is 101, Address 102 and Holder 103.
    const std::string odl =
        "class Place\n{\n    attribute string city;\n};\n\n"
        "class Gone\n{\n    attribute long x;\n};\n\n"
        "class Part\n{\n    attribute string label;\n    relationship Part next;\n};\n\n"
        "class Address\n{\n    attribute string street;\n    relationship Part part;\n};\n\n"
        "class Holder\n{\n    attribute string name;\n    relationship Part main;\n"
        "    relationship set<Part> parts;\n    relationship dictionary<string, Part> byName;\n"
        "    attribute Address where;\n    attribute list<long> numbers;\n};\n";
    // Part identifiers are stored in every way the comment above lists: a reference, a set, a
    // dictionary, an embedded Address and a name.
    const std::string kept =
        "{\"id\":\"Place#0\",\"class\":\"Place\",\"members\":{\"city\":\"Lyon\"}}\n"
        "{\"id\":\"Part#0\",\"class\":\"Part\",\"members\":{\"label\":\"a\",\"next\":\"Part#1\"}}\n"
        "{\"id\":\"Part#1\",\"class\":\"Part\",\"members\":{\"label\":\"b\",\"next\":null}}\n"
        "{\"id\":\"Holder#0\",\"class\":\"Holder\",\"members\":{\"name\":\"h\",\"main\":\"Part#1\","
        "\"parts\":[\"Part#0\",\"Part#1\"],\"byName\":{\"first\":\"Part#0\"},"
        "\"where\":{\"street\":\"Elm\",\"part\":\"Part#1\"},\"numbers\":[1,2]}}\n";
    const std::string gone = "{\"id\":\"Gone#0\",\"class\":\"Gone\",\"members\":{\"x\":7}}\n";
    const std::string names =
        "{\"name\":\"holder\",\"object\":\"Holder#0\"}\n"
        "{\"name\":\"part\",\"object\":\"Part#1\"}\n";
    KindsFolder folder;
    writeFile(folder.path() + "/chain.odl", odl);
    // Cuts out the text from "class Gone" to "class Part", so next.odl is the same schema without
    // Gone.
    writeFile(folder.path() + "/next.odl",
              odl.substr(0, odl.find("class Gone")) + odl.substr(odl.find("class Part")));
    // Besides the kept objects and names, the file loads the Gone object and a name bound to it,
    // both of which the drop must remove.
    writeFile(folder.path() + "/chain.json", kept + gone + names + "{\"name\":\"gone\",\"object\":\"Gone#0\"}\n");
    ASSERT_EQ(0, ::mkdir((folder.path() + "/chain").c_str(), 0755));
    // Creates an empty database from chain.odl in the new folder.
    ProcessResult created = runSchemac(folder.path(), {"-ove", "-nso", "chain.odl", "chain/chain"});
    ASSERT_EQ(0, created.status) << created.output;
    ToolResult loaded = folder.run({"load", "chain/chain", "chain.json", "--schema", "chain.odl"});
    ASSERT_EQ(0, loaded.status) << loaded.err;

    ToolResult migrated = folder.run({"migrate", "chain/chain", "next.odl", "--drop", "Gone"});
    ASSERT_EQ(0, migrated.status) << migrated.err;
    // Gone's id is printed as dropped and then reused by Part, which reports its previous id.
    EXPECT_NE(std::string::npos, migrated.out.find("101 Gone: dropped, 1 object deleted\n"
                                                   "101 Part (class id 102 before)"))
        << migrated.out;
    ToolResult check = folder.run({"check", "chain/chain"});
    EXPECT_EQ(0, check.status) << check.out;
    // The dump must match the loaded text exactly. Identifiers such as Part#1 keep their printed
    // form even though Part's class id moved, and the Gone object and the name "gone" are absent.
    EXPECT_EQ(kept + names, folder.run({"dump", "chain/chain", "--json"}).out);
    // The query engine finds the objects in their class's new place.
    ToolResult query = folder.run({"query", "chain/chain", "Part", "Part.label = 'b'"});
    EXPECT_NE(std::string::npos, query.out.find("Part#1")) << query.out << query.err;
    std::string info = folder.run({"info", "chain/chain"}).out;
    // Part now has id 101, and Holder has moved down from 104 to 103.
    EXPECT_NE(std::string::npos, info.find("  101 Part\n")) << info;
    EXPECT_NE(std::string::npos, info.find("  103 Holder\n")) << info;
    EXPECT_EQ(std::string::npos, info.find("Gone")) << info;
}

// A database migrated holds the same dictionary entries as one schemac
// creates from the new schema: the same classes and members, and new class
// files of the same bytes.
TEST(Migrate, DescribesTheClassesAsACreatedDatabaseDoes) {
    ShopFolder shop;
    // The same migration as the whole-round test, so a fresh database created from SHOP_NEXT_ODL
    // can be compared with it.
    ASSERT_EQ(0, shop.run({"migrate", "db/shop", SHOP_NEXT_ODL, "--rename", "Person.born=year"}).status);
    ASSERT_EQ(0, ::mkdir((shop.path() + "/fresh").c_str(), 0755));
    ProcessResult created = runSchemac(shop.path(), {"-ove", "-nso", SHOP_NEXT_ODL, "fresh/shop"});
    ASSERT_EQ(0, created.status) << created.output;
    // Keeps info's output after its first line and before the objects section, so only the class
    // descriptions are compared.
    auto classes = [&](const std::string &db) {
        std::string info = shop.run({"info", db}).out;
        return info.substr(0, info.find("\nobjects\n")).substr(info.find('\n'));
    };
    EXPECT_EQ(classes("fresh/shop"), classes("db/shop"));
    // The class files of the added class Tag must match byte for byte between the migrated and the
    // created database.
    for (const char *file : {"Tag.erd", "Tag.erg"}) {
        EXPECT_EQ(readFile(shop.path() + "/fresh/" + file), readFile(shop.file(file))) << file;
    }
}
}  // namespace

namespace {
// Declarations that cannot be read are usage errors (status 2) that touch
// no database.
TEST(Migrate, MalformedDeclarationsAreUsageErrors) {
    // Covers a missing value after an option, a rename without "=", a member with no class,
    // missing schema and an unknown option.
    const std::vector<std::vector<std::string> > cases = {
        {"migrate", "db/shop", "next.odl", "--rename"},
        {"migrate", "db/shop", "next.odl", "--rename", "Shelf"},
        {"migrate", "db/shop", "next.odl", "--rename", ".tilt=slant"},
        {"migrate", "db/shop", "next.odl", "--drop"},
        {"migrate", "db/shop"},
        {"migrate", "db/shop", "next.odl", "--fast"},
    };
    ShopFolder shop;
    auto files = snapshot(shop.path() + "/db");
    for (const auto &args : cases) {
        ToolResult refused = shop.run(args);
        // args.back() identifies which case failed in the message.
        EXPECT_EQ(2, refused.status) << args.back();
        EXPECT_NE(std::string::npos, refused.err.find("usage: talvor migrate")) << refused.err;
    }
    // Checked once after all cases, because a usage error must not touch the database at all.
    EXPECT_EQ(files, snapshot(shop.path() + "/db"));
}
}  // namespace
