/*
 * Checks how the object manager places records and reports failures, on databases opened through
 * RuntimeTest. Each test opens a database, commits or creates objects inside a d_Transaction, and
 * then inspects one of three things: the storage segments, the cache table, or the chain of error
 * kinds and texts that catchError collects. Segment numbers follow the order in which open adds
 * reference segments: System first, then one per class of classNames.
 */
#include "runtime_support.h"

namespace {

TEST_F(RuntimeTest, ObjectsAreStoredThroughTheReferenceSegmentOfTheirClass) {
    d_Database *db = open("alpha");
    oObjectId note = commitNote(db, 7, "seven");
    EXPECT_EQ(note.classId, 101);
    unsigned long count = 0;
    // Note is the second class after System, so its records land in segment 2, while Part's
    // segment 1 stays empty.
    objects()->getStorage(db)->countRecords(2, count);  // class 101: segment 2
    EXPECT_EQ(count, 1u);
    objects()->getStorage(db)->countRecords(1, count);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(stored(note), "<absent>");

    // A System class (id below 100) has no storage of its own: found by the
    // identifier's database, stored through segment 0.
    oClass *sys = new oClass("SysPart");
    sys->makePersistent();
    sys->addProperty("value", oMember::tLong, oMember::PERSISTENT);
    oInterfaceManager::getInstance()->registerInterface(oInterfaceManager::SYSTEM_DOMAIN, sys);
    d_Transaction tx;
    tx.begin();
    // The Part type serves as the compiled layout of SysPart, whose description also holds a
    // single d_Long, value.
    Part *part = new (db, "SysPart") Part;
    EXPECT_EQ(part->get_oid().classId, sys->getId());
    tx.commit();
    objects()->getStorage(db)->countRecords(0, count);
    EXPECT_EQ(count, 1u);
}

TEST_F(RuntimeTest, LoadingAReservedOrDeletedNumberGivesAnEmptyImage) {
    d_Database *db = open("alpha");
    oObjectId gone = commitNote(db, 1);
    oObjectId reserved{1, idOf(db), 101, 0};
    unsigned long number = 0;
    // A number taken in Note's segment but never written, so the reserved identifier names a
    // record that has no image.
    objects()->getStorage(db)->reservePos(2, number);
    reserved.record = static_cast<std::uint32_t>(number);
    {
        d_Transaction tx;
        tx.begin();
        tx.deleteObject(gone);
        tx.commit();
    }

    d_Transaction tx;
    tx.begin();
    for (const oObjectId &oid : {gone, reserved}) {
        // Both the deleted and the reserved number still load: the image is non-null but of length
        // 0, and the object is entered as active in the cache.
        d_Binary *image = objects()->loadObject(oid, &tx);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getLength(), 0u);
        EXPECT_EQ(cache()->whereIs(oid), oCacheManager::TABLE_ACTIVE);
        // Nothing to rebuild from: the reference names no object, and says so.
        Caught caught = catchError([&] { d_Ref<Note>(oid).ptr(); });
        EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_RecordDeleted}));
        ASSERT_EQ(caught.texts.size(), 2u);
        EXPECT_NE(caught.texts[0].find("(oid=" + std::string(oid.toString().c_str()) + ")."), std::string::npos)
            << caught.texts[0];
        EXPECT_NE(caught.texts[1].find("record " + std::to_string(oid.record) + " of class <Note>"),
                  std::string::npos)
            << caught.texts[1];
    }
    tx.commit();
}

// Errors of the object operations, each under its own kind with the cause
// below; the storage of an unknown database id is 4107.
TEST_F(RuntimeTest, ObjectOperationsWrapTheirFailures) {
    d_Database *db = open("alpha");
    // Database id 9 is one that no open storage has.
    oObjectId stray{1, 9, 101, 0};
    d_Transaction tx;
    tx.begin();
    Note *note = new (db, "Note") Note;
    // An object of a class whose database is gone and whose id names none.
    note->getInterface()->getDomain()->setStorage(nullptr);
    note->get_oid().database = 9;
    // Each case pairs an operation with the kind chain it must raise and the text of the outermost
    // error; abort raises the storage error alone, unwrapped.
    const struct {
        const char *name;
        std::function<void()> operation;
        std::vector<long> kinds;
        std::string text;
    } cases[] = {
        {"reserve",
         [&] { objects()->reserveObject(note); },
         {d_Error_ObjectReserve, d_Error_StorageNotFound},
         "Cannot reserve space for persistent object in database (oid=1:9:101:0)."},
        {"new",
         [&] { delete objects()->newObject(note); },
         {d_Error_ObjectCreate, d_Error_StorageNotFound},
         "Cannot create persistent object in database (oid=1:9:101:0)."},
        {"confirm",
         [&] { delete objects()->confirmObject(note); },
         {d_Error_ObjectConfirm, d_Error_StorageNotFound},
         "Cannot confirm space for persistent object in database"},
        {"update",
         [&] { delete objects()->updateObject(note); },
         {d_Error_ObjectModify, d_Error_StorageNotFound},
         "Cannot modify persistent object in database"},
        {"delete",
         [&] { objects()->deleteObject(stray); },
         {d_Error_ObjectDelete, d_Error_StorageNotFound},
         "Cannot delete persistent object in database"},
        {"load",
         [&] { objects()->loadObject(stray, &tx); },
         {d_Error_ObjectLoad, d_Error_StorageNotFound},
         "Cannot load persistent object in database (oid=1:9:101:0)."},
        {"abort", [&] { objects()->abortObject(&stray); }, {d_Error_StorageNotFound}, "Storage not found id=9"},
    };
    for (const auto &c : cases) {
        Caught caught = catchError(c.operation);
        EXPECT_EQ(caught.kinds, c.kinds) << c.name;
        // With no texts the kinds check has already failed, so the text checks are skipped instead
        // of indexing an empty vector.
        if (!caught.texts.empty()) {
            EXPECT_EQ(caught.texts[0], c.text) << c.name;
            EXPECT_EQ(caught.texts.back(), "Storage not found id=9") << c.name;
        }
    }
    // Puts back the note's real database and its domain's storage before aborting, so the abort
    // deals with a note that points at an open storage.
    note->get_oid().database = idOf(db);
    note->getInterface()->getDomain()->setStorage(objects()->getStorage(db));
    tx.abort();
}

}  // namespace
