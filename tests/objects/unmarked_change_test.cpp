#include <functional>

#include "runtime_support.h"

namespace {

// Taken while the program starts, before any test sets it.
const bool checkOnAtStart = d_Transaction::getChangeCheck();

// A forgotten mark_modified() must not be lost in a release build either.
TEST(ChangeCheckDefault, IsOnInEveryBuild) { EXPECT_TRUE(checkOnAtStart); }

// A held object changed without mark_modified() is not written. With the
// change check on, the commit fails with 1024 naming the object and its
// first changed member instead of dropping the change, and writes nothing.
class UnmarkedChangeTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        wasOn = d_Transaction::getChangeCheck();
        d_Transaction::setChangeCheck(true);
        db = open("changes");
        target = commitNote(db, 5, "five");
        d_Transaction tx;
        tx.begin();
        Note *note = new (db, "Note") Note;
        note->number = 36;
        note->text = "thirty-six";
        note->next = d_Ref<Note>(target);
        Holder *holder = new (db, "Holder") Holder;
        holder->first.value = 1;
        tx.checkpoint();
        noteId = note->get_oid();
        holderId = holder->get_oid();
        tx.commit();
    }
    void TearDown() override {
        d_Transaction::setChangeCheck(wasOn);
        RuntimeTest::TearDown();
    }

public:  // the cases change the objects set up here
    d_Database *db = nullptr;
    bool wasOn = false;
    oObjectId target{}, noteId{}, holderId{};
};

TEST_F(UnmarkedChangeTest, ACommitCatchesAChangeMadeWithoutMarkModified) {
    struct Case {
        const char *what;
        std::function<void(UnmarkedChangeTest &t)> change;
        const char *member;  // named by the error; null: the commit succeeds
    };
    const std::vector<Case> cases = {
        {"a number", [](UnmarkedChangeTest &t) { d_Ref<Note>(t.noteId)->number = 37; }, "number"},
        {"a string", [](UnmarkedChangeTest &t) { d_Ref<Note>(t.noteId)->text = "other"; }, "text"},
        {"a reference", [](UnmarkedChangeTest &t) { d_Ref<Note>(t.noteId)->next.clear(); }, "next"},
        {"an embedded object", [](UnmarkedChangeTest &t) { d_Ref<Holder>(t.holderId)->first.value = 2; }, "first"},
        {"the first of two members",
         [](UnmarkedChangeTest &t) {
             Note *note = d_Ref<Note>(t.noteId).ptr();
             note->text = "other";
             note->number = 37;
         },
         "number"},
        {"a transient member", [](UnmarkedChangeTest &t) { d_Ref<Note>(t.noteId)->activations = 99; }, nullptr},
        {"an object only read", [](UnmarkedChangeTest &t) { EXPECT_EQ(d_Ref<Note>(t.noteId)->number, 36); }, nullptr},
        {"a new object after the checkpoint that wrote it",
         [](UnmarkedChangeTest &t) {
             Note *note = new (t.db, "Note") Note;
             d_Transaction::current()->checkpoint();
             note->number = 1;
         },
         "number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = stored(noteId) + stored(holderId);
        d_Transaction tx;
        tx.begin();
        c.change(*this);
        Caught caught = catchError([&] { tx.commit(); });
        if (c.member == nullptr) {
            EXPECT_FALSE(caught.thrown);
            continue;
        }
        ASSERT_EQ(caught.kinds.size(), 3u);
        EXPECT_EQ(caught.kinds[0], d_Error_TransactionCommit);
        EXPECT_EQ(caught.kinds[2], d_Error_ObjectChangedUnmarked);
        EXPECT_NE(caught.texts[2].find(std::string("member <") + c.member + ">"), std::string::npos)
            << caught.texts[2];
        EXPECT_NE(caught.texts[1].find("Cannot commit object"), std::string::npos) << caught.texts[1];
        tx.abort();
        EXPECT_EQ(stored(noteId) + stored(holderId), before);
    }
}

// Marked changes are written; with the check off an unmarked change is
// dropped as before (and costs nothing).
TEST_F(UnmarkedChangeTest, MarkedChangesAreWrittenAndTheCheckCanBeOff) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked, check off");
        d_Transaction::setChangeCheck(marked);
        d_Transaction tx;
        tx.begin();
        Note *note = d_Ref<Note>(noteId).ptr();
        if (marked) note->mark_modified();
        note->number = marked ? 37 : 38;
        tx.commit();
        tx.begin();
        EXPECT_EQ(d_Ref<Note>(noteId)->number, 37);
        tx.commit();
    }
}

}  // namespace
