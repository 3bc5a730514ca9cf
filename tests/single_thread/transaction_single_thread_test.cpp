#include "../objects/runtime_support.h"

namespace {

// Without locking, two transactions of the one session may both change an
// object they read; each commit writes its own image, and the cache takes it.
TEST_F(RuntimeTest, SingleThreadTransactionsNeverConflict) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 1, "first");
    d_Transaction outer;
    outer.begin();
    Note *mine = d_Ref<Note>(oid).ptr();
    d_Transaction inner;
    inner.begin();
    Note *theirs = d_Ref<Note>(oid).ptr();
    ASSERT_NE(mine, theirs);
    theirs->text = "inner";
    theirs->mark_modified();
    inner.commit();
    mine->text = "outer";
    mine->mark_modified();
    EXPECT_EQ(mine->getState(), d_Object::MODIFIED);
    outer.commit();
    EXPECT_EQ(cache()->whereIs(oid), oCacheManager::TABLE_UNPINNED);

    d_Transaction reader;
    reader.begin();
    EXPECT_STREQ(d_Ref<Note>(oid)->text.c_str(), "outer");
    reader.commit();
}

}  // namespace
