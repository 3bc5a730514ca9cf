#ifndef TALVOR_OBJECTS_D_REF_ANY_H
#define TALVOR_OBJECTS_D_REF_ANY_H

#include "objects/oObjectId.h"

class d_Object;

// A persistent reference: the identifier of the referenced object, which is
// what records store (the first 8 bytes), and the object in memory once it is
// known. References are plain values; destroying one never touches its object.
//
// A pointer is followed only while the current transaction holds its object:
// a reference kept past the end of the transaction that resolved it (whose
// objects are freed then) resolves again by identifier.
class d_Ref_Any {
public:
    d_Ref_Any() : oid{0, 0, 0, 0}, ptr(nullptr) {}
    d_Ref_Any(const oObjectId &id) : oid(id), ptr(nullptr) {}
    d_Ref_Any(d_Object *object);
    d_Ref_Any(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(d_Object *object);

    void setOid(unsigned char valid, unsigned char database, unsigned short classId, unsigned long record);
    const oObjectId &get_oid() const { return oid; }
    bool is_null() const { return !oid.isValid(); }
    // The pointer as held, unchecked.
    d_Object *get_pointer() const { return ptr; }
    void clear();
    // Takes the record number of the object in memory once it received one.
    void refresh();
    // Makes sure a reference to a new object carries an identifier before it
    // is written: reserves a record number for it. True only when it did.
    bool check_for_oid();
    // First step of resolving: the object in memory, or null with needLoad
    // set when it has to be loaded. 1019 without a transaction, 1015 for an
    // object the transaction deleted.
    d_Object *ptr_check(bool &needLoad);
    // Fills the freshly built object `ptr` from its image; on failure the
    // object is discarded and the result is null.
    d_Object *ptr_load();
    // Releases the object from memory (not from the database), then clear().
    void free_object();
    // Deletes the object from the database in the current transaction, then
    // clear(). 1019 when there is no transaction to do it in.
    void delete_object();
    // The identifier text "valid:database:class:record" in a new buffer that
    // the caller releases with delete[].
    char *dump() const;

protected:
    // The pointer when it may be followed; a stale one is dropped.
    d_Object *livePointer();
    // Second step of resolving for an object just built for the identifier.
    d_Object *adopt(d_Object *built);

    oObjectId oid;
    d_Object *ptr;
};

#endif
