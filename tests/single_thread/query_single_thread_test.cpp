#include "query/query_fixture.h"

#ifndef TALVOR_SINGLE_THREAD
#error "this suite must be built against the single-thread runtime"
#endif

// Without the scan lock, queries select and count as in the multi-thread
// runtime, and one that fails leaves the next one working.
TEST_F(QueryTest, SingleThreadScansWithoutALock) {
    EXPECT_EQ(select("Customer.code = 3 OR Customer.referrer.name = 'Ivor'"), "1 2 3");
    EXPECT_EQ(oSQLLanguage::countObjects(&storage, customer->getId()), 6u);
    Caught failed = catchError([&] {
        oSQLLanguage::executeQuery(target(), "", [](const d_Ref_Any &) -> bool { throw new d_Error(d_Error_None); });
    });
    EXPECT_TRUE(failed.thrown);
    EXPECT_EQ(oSQLLanguage::countObjects(target(), "NOT Customer.active"), 2u);
}
