#ifndef TALVOR_OBJECTS_D_REF_ANY_H
#define TALVOR_OBJECTS_D_REF_ANY_H

#include "schema/oReference.h"

class d_Object;

// A persistent reference of the application binding. Its data and its
// identifier handling are oReference's, which records and class layouts are
// built on; d_Ref_Any adds resolving through the current transaction and no
// fields.
//
// A pointer is followed only while the current transaction holds its object:
// a reference kept past the end of the transaction that resolved it (whose
// objects are freed then) resolves again by identifier.
class d_Ref_Any : public oReference {
public:
    d_Ref_Any() {}
    d_Ref_Any(const oObjectId &id) : oReference(id) {}
    d_Ref_Any(d_Object *object);
    d_Ref_Any(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(d_Object *object);

    // The pointer as held, unchecked.
    d_Object *get_pointer() const;
    // First step of resolving: the object in memory, or null with needLoad
    // set when it has to be loaded. 1019 without a transaction, 1015 for an
    // object the transaction deleted, 1023 for a reference taken from a new
    // object before it was stored, once that object is no longer held.
    d_Object *ptr_check(bool &needLoad);
    // Fills the freshly built object from its image. On failure the object is
    // discarded, the pointer stays null and 2105 naming the object is raised
    // over the cause: 4103 for a record that is deleted or was never written,
    // 4108 for one that does not decode, or the storage's error. Null only
    // when there is no object to fill.
    d_Object *ptr_load();
    // Releases the object from memory (not from the database), then clear().
    void free_object();
    // Deletes the object from the database in the current transaction, then
    // clear(). 1019 when there is no transaction to do it in, 1023 as for
    // ptr_check.
    void delete_object();

    // Whether the current transaction may follow the pointer of a reference
    // with that identifier; installed as the reference pointer check while
    // the runtime runs.
    static bool followable(const oObjectId &oid, const oPersistent *object);

protected:
    using Builder = d_Object *(*)(oObjectId &oid);
    // The empty object the stored object is rebuilt into, of its stored
    // class: built by `exact` when that class is the target, else by the
    // builder registered for it (oClassBuilders) when it derives from the
    // target. 2105 naming the object over 1021 when the stored class is not
    // the target nor derived from it (naming both), or when the program
    // registers no compiled class to build it as; 2105 as d_Object's
    // operator new.
    d_Object *buildStored(const char *target, Builder exact);
    // 1021 naming the object's class and the target's; the reference lets go
    // of the object it found.
    [[noreturn]] void raiseNotA(const d_Object *found, const char *target);
    [[noreturn]] void raiseNotA(const char *stored, const char *target) const;
    // Second step of resolving, for an object just built for the identifier.
    d_Object *adopt(d_Object *built);
    d_Object *followed();
};

static_assert(sizeof(d_Ref_Any) == sizeof(oReference), "d_Ref_Any adds no fields to a reference");
static_assert(alignof(d_Ref_Any) == alignof(oReference), "d_Ref_Any keeps the alignment of a reference");

#endif
