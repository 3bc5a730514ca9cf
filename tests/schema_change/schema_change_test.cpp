#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "changes.h"
#include "compiler_test_support.h"

namespace {
// What a first use of a class raised: the kinds down the chain and the text
// of the mismatch among them ("" when nothing was raised).
struct Raised {
    std::vector<long> kinds;
    std::string mismatch;
};

Raised raisedBy(const std::function<void()> &use) {
    Raised raised;
    try {
        use();
    } catch (d_Error *error) {
        std::unique_ptr<d_Error> owned(error);
        for (const d_Error *each = error; each != nullptr; each = each->get_detail()) {
            raised.kinds.push_back(each->get_kind());
            if (each->get_kind() == d_Error_DatabaseClassMismatch) raised.mismatch = each->what();
        }
    }
    return raised;
}

// The database of data/old.odl with one object of each class, written by a
// program compiled from that schema; this program's classes come from
// data/new.odl.
class SchemaChange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        ProcessResult created = runSchemac(folder->path(), {"-nso", testData("old.odl"), "changes"});
        ASSERT_EQ(created.status, 0) << created.output;
        // The writer's own classes are those of the database: making and
        // loading objects of each passes.
        ProcessResult written = runProgram(folder->path(), programCommand(WRITE_OLD_PATH, {"changes"}));
        ASSERT_EQ(written.status, 0) << written.output;
        ProcessResult read = runProgram(folder->path(), programCommand(WRITE_OLD_PATH, {"changes", "read"}));
        ASSERT_EQ(read.status, 0) << read.output;
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override {
        talvor.reset(new oTalvor);
        db.open((folder->path() + "/changes").c_str());
    }
    void TearDown() override {
        db.close();
        talvor.reset();
    }

    static TempDir *folder;
    std::unique_ptr<oTalvor> talvor;
    d_Database db;
};
TempDir *SchemaChange::folder = nullptr;

struct Case {
    const char *className;
    // The start of the mismatch's detail, after the kind's text; empty when
    // the class is unchanged.
    std::string detail;
    std::function<void(d_Database &)> make;
    std::function<d_Object *(d_Database &)> load;
};

template <class T>
Case row(const char *className, const std::string &detail) {
    return Case{className, detail, [className](d_Database &db) { new (&db, className) T; },
                [className](d_Database &db) -> d_Object * { return d_Ref<T>(db.lookup_object(className)).ptr(); }};
}

TEST_F(SchemaChange, AChangedClassIsRefusedAtItsFirstUseNamingTheMemberThatDiffers) {
    const std::vector<Case> cases = {
        row<Same>("Same", ""),
        row<Swapped>("Swapped",
                     " (class=Swapped, member=email): the compiled class declares member 1 as \"email\" (string), "
                     "the database's description as \"name\" (string)"),
        row<Renamed>("Renamed",
                     " (class=Renamed, member=mobile): the compiled class declares member 2 as \"mobile\" (string)"),
        row<Retyped>("Retyped",
                     " (class=Retyped, member=code): the compiled class declares member 2 as \"code\" "
                     "(unsigned long), the database's description as \"code\" (long)"),
        row<Added>("Added",
                   " (class=Added, member=age): the compiled class declares member 2 as \"age\" (long), "
                   "the database's description has no member 2"),
        row<Removed>("Removed", " (class=Removed, member=age): the compiled class has no member 2"),
        row<Base>("Base", " (class=Base, member=height)"),
        row<Derived>("Derived",
                     " (class=Base, member=height): the compiled class declares member 3 as \"height\" "
                     "(long), the database's description has no member 3; Base is a base of Derived"),
        row<Rebased>("Rebased", " (class=Rebased, base=Same): the compiled class has no base 1"),
    };
    const std::string kindText = d_Error::findDescription(d_Error_DatabaseClassMismatch);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        d_Transaction tx;
        tx.begin();
        Raised made = raisedBy([&] { c.make(db); });
        d_Object *loaded = nullptr;
        Raised load = raisedBy([&] { loaded = c.load(db); });
        if (c.detail.empty()) {
            EXPECT_TRUE(made.kinds.empty());
            EXPECT_TRUE(load.kinds.empty());
            EXPECT_NE(loaded, nullptr);
        } else {
            EXPECT_EQ(made.kinds, std::vector<long>{d_Error_DatabaseClassMismatch});
            EXPECT_EQ(made.mismatch.substr(0, kindText.size() + c.detail.size()), kindText + c.detail);
            EXPECT_EQ(load.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_DatabaseClassMismatch}));
            EXPECT_EQ(load.mismatch, made.mismatch);
        }
        tx.abort();
    }
}

// Queries read the stored members by their stored names and build no object:
// they still work on the changed class, and its objects cannot be had.
TEST_F(SchemaChange, QueriesStillMatchStoredMembersButTheObjectsAreRefused) {
    d_Transaction tx;
    tx.begin();
    d_Extent<Swapped> swapped(&db);
    d_Iterator<d_Ref<Swapped> > found = swapped.select("Swapped.name LIKE '%'");
    d_Ref<Swapped> first;
    ASSERT_TRUE(found.next(first));
    Raised load = raisedBy([&] { first.ptr(); });
    EXPECT_EQ(load.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_DatabaseClassMismatch}));
    tx.abort();
}
}  // namespace
