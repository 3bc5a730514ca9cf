// load: what `dump --json` wrote is made again in a database created from
// the same schema, references mapped to the new objects, collections
// filled, names bound; an edited dump is loaded with what does not match told, and a
// value of the wrong type fails naming its line and loads nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_test_support.h"

namespace {
// An empty shop database in new/shop beside the filled one.
void createEmpty(const ShopFolder &shop) {
    ASSERT_EQ(0, ::mkdir((shop.path() + "/new").c_str(), 0755));
    ProcessResult created = runSchemac(shop.path(), {"-ove", "-nso", SHOP_ODL, "new/shop"});
    ASSERT_EQ(0, created.status) << created.output;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    std::string::size_type at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Load, ADumpLoadedIntoAnEmptyDatabaseDumpsTheSame) {
    ShopFolder shop;
    createEmpty(shop);
    std::string dump = shop.run({"dump", "db/shop", "--json"}).out;
    writeFile(shop.path() + "/shop.json", dump);
    ToolResult loaded = shop.run({"load", "new/shop", "shop.json"});
    ASSERT_EQ(0, loaded.status) << loaded.err;
    EXPECT_EQ("loaded 5 objects into new/shop\n", loaded.out);
    EXPECT_EQ("", loaded.err);
    // The fixture's numbers have no gap but a deleted person's, the last of
    // its class: the loaded objects get the same identifiers.
    EXPECT_EQ(dump, shop.run({"dump", "new/shop", "--json"}).out);
    ToolResult check = shop.run({"check", "new/shop"});
    EXPECT_EQ(0, check.status) << check.out;

    // The names are bound now: loading them again is refused whole.
    auto files = snapshot(shop.path() + "/new");
    ToolResult again = shop.run({"load", "new/shop", "shop.json"});
    EXPECT_EQ(1, again.status);
    EXPECT_NE(std::string::npos, again.err.find("line 6: the name \"boss\" is bound already")) << again.err;
    EXPECT_EQ(files, snapshot(shop.path() + "/new"));
}

// Names past the first block of the names dictionary go to blocks of their
// own, chained after it.
TEST(Load, ManyNamesFillBlocksPastTheFirst) {
    ShopFolder shop;
    createEmpty(shop);
    std::string dump = shop.run({"dump", "db/shop", "Person", "--json"}).out;
    std::string file = dump.substr(0, dump.find('\n') + 1);
    for (int i = 0; i < 150; ++i) file += "{\"name\":\"n" + std::to_string(i) + "\",\"object\":\"Person#0\"}\n";
    writeFile(shop.path() + "/names.json", file);
    ToolResult loaded = shop.run({"load", "new/shop", "names.json"});
    ASSERT_EQ(0, loaded.status) << loaded.err;
    ToolResult check = shop.run({"check", "new/shop"});
    EXPECT_EQ(0, check.status) << check.out;
    EXPECT_NE(std::string::npos, check.out.find("151 names")) << check.out;
    std::string info = shop.run({"info", "new/shop"}).out;
    EXPECT_NE(std::string::npos, info.find("\"n149\" -> Person#0")) << info;
}

TEST(Load, AMemberRenamedInTheFileIsToldAndGetsItsZeroValue) {
    ShopFolder shop;
    createEmpty(shop);
    std::string dump = shop.run({"dump", "db/shop", "--json"}).out;
    writeFile(shop.path() + "/shop.json", replaced(dump, "\"label\":\"front\"", "\"title\":\"front\""));
    ToolResult loaded = shop.run({"load", "new/shop", "shop.json"});
    ASSERT_EQ(0, loaded.status) << loaded.err;
    EXPECT_EQ(
        "talvor load: line 4: Shelf.label is not in the file: it gets its zero value\n"
        "talvor load: line 4: class Shelf has no member title: left out\n",
        loaded.err);
    std::string shelf = shop.run({"dump", "new/shop", "Shelf"}).out;
    EXPECT_NE(std::string::npos, shelf.find("Shelf#0\n  label: \"\"\n  capacity: -40")) << shelf;
}

struct BadFile {
    const char *what;
    std::string from, to;
    const char *reason;
};

TEST(Load, AValueOfTheWrongTypeFailsNamingTheLineAndLoadsNothing) {
    const BadFile cases[] = {
        {"a string for a number", "\"capacity\":-40", "\"capacity\":\"x\"",
         "line 4: Shelf#0.capacity: a number was expected"},
        {"a number too large", "\"tilt\":-3", "\"tilt\":40000", "line 4: Shelf#0.tilt: 40000 does not fit short"},
        {"a reference out of the file", "\"keeper\":\"Employee#0\"", "\"keeper\":\"Employee#7\"",
         "line 4: Shelf#0.keeper: Employee#7 is no object of the file"},
        {"an unknown class", "\"class\":\"Shelf\"", "\"class\":\"Stand\"", "line 4: the database has no class Stand"},
        {"a name bound to no object of the file", "\"object\":\"Person#0\"}", "\"object\":\"Person#9\"}",
         "line 6: name \"boss\" object: Person#9 is no object of the file"},
        {"a line that is no JSON", "{\"id\":\"Shelf#0\"", "{\"id\":Shelf#0", "line 4: "},
    };
    ShopFolder shop;
    createEmpty(shop);
    std::string dump = shop.run({"dump", "db/shop", "--json"}).out;
    auto files = snapshot(shop.path() + "/new");
    for (const BadFile &bad : cases) {
        writeFile(shop.path() + "/shop.json", replaced(dump, bad.from, bad.to));
        ToolResult loaded = shop.run({"load", "new/shop", "shop.json"});
        EXPECT_EQ(1, loaded.status) << bad.what;
        EXPECT_NE(std::string::npos, loaded.err.find(bad.reason)) << bad.what << ": " << loaded.err;
        EXPECT_EQ(files, snapshot(shop.path() + "/new")) << bad.what;
    }
}

// The database does not record the element types of its collections: with
// the ODL it was created from, every kind of element and key loads, floats
// and -0 included, and the dump of the loaded objects is the dump loaded.
// Without it, a collection of numbers is refused and nothing is loaded.
TEST(Load, CollectionsOfEveryTypeLoadWithTheSchema) {
    KindsFolder kinds;
    std::string dump = kinds.run({"dump", "db/kinds", "--json"}).out;
    writeFile(kinds.path() + "/kinds.json", dump);
    ASSERT_EQ(0, ::mkdir((kinds.path() + "/new").c_str(), 0755));
    ProcessResult created = runSchemac(kinds.path(), {"-ove", "-nso", KINDS_ODL, "new/kinds"});
    ASSERT_EQ(0, created.status) << created.output;
    auto files = snapshot(kinds.path() + "/new");

    ToolResult refused = kinds.run({"load", "new/kinds", "kinds.json"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("shorts: the type of the elements is not recorded in the database: "
                                                  "give --schema"))
        << refused.err;
    EXPECT_EQ(files, snapshot(kinds.path() + "/new"));

    ToolResult loaded = kinds.run({"load", "new/kinds", "kinds.json", "--schema", KINDS_ODL});
    ASSERT_EQ(0, loaded.status) << loaded.err;
    EXPECT_EQ(dump, kinds.run({"dump", "new/kinds", "--json"}).out);
    ToolResult check = kinds.run({"check", "new/kinds"});
    EXPECT_EQ(0, check.status) << check.out;
}

// Embedded objects are made from their JSON objects, members they lack
// told; keys of a dictionary are read as their declared type, and a key or
// an element of the wrong type fails naming the line.
TEST(Load, EmbeddedObjectsAndTypedKeys) {
    const char *odl =
        "class Address\n{\n    attribute string street;\n    attribute long number;\n};\n\n"
        "class Home\n{\n    attribute string owner;\n    attribute Address where;\n"
        "    attribute bag<double> sizes;\n    attribute dictionary<long, boolean> open;\n};\n";
    const std::string home =
        "{\"id\":\"Home#0\",\"class\":\"Home\",\"members\":{\"owner\":\"ann\",\"where\":{\"street\":\"Elm\","
        "\"number\":12},\"sizes\":[1.5,-0],\"open\":{\"7\":true,\"-2\":false}}}\n";
    KindsFolder folder;
    writeFile(folder.path() + "/home.odl", odl);
    ASSERT_EQ(0, ::mkdir((folder.path() + "/home").c_str(), 0755));
    ProcessResult created = runSchemac(folder.path(), {"-ove", "-nso", "home.odl", "home/home"});
    ASSERT_EQ(0, created.status) << created.output;
    auto files = snapshot(folder.path() + "/home");
    const BadFile cases[] = {
        {"a key that is no number", "\"7\":true", "\"seven\":true", "line 1: Home#0.open: a number was expected"},
        {"an element that is no number", "[1.5,", "[\"x\",", "line 1: Home#0.sizes: a number was expected"},
        {"an embedded member of the wrong type", "\"number\":12", "\"number\":\"12\"",
         "line 1: Home#0.where.number: a number was expected"},
        {"an embedded object that is no object", "{\"street\":\"Elm\",\"number\":12}", "7",
         "line 1: Home#0.where: an object was expected"},
    };
    for (const BadFile &bad : cases) {
        writeFile(folder.path() + "/home.json", replaced(home, bad.from, bad.to));
        ToolResult loaded = folder.run({"load", "home/home", "home.json", "--schema", "home.odl"});
        EXPECT_EQ(1, loaded.status) << bad.what;
        EXPECT_NE(std::string::npos, loaded.err.find(bad.reason)) << bad.what << ": " << loaded.err;
        EXPECT_EQ(files, snapshot(folder.path() + "/home")) << bad.what;
    }
    writeFile(folder.path() + "/home.json", replaced(home, "\"number\":12", "\"number\":12,\"zip\":\"x\""));
    ToolResult loaded = folder.run({"load", "home/home", "home.json", "--schema", "home.odl"});
    ASSERT_EQ(0, loaded.status) << loaded.err;
    EXPECT_EQ("talvor load: line 1: class Address has no member zip: left out\n", loaded.err);
    EXPECT_EQ(home, folder.run({"dump", "home/home", "--json"}).out);
    EXPECT_EQ(0, folder.run({"check", "home/home"}).status);
}
}  // namespace
