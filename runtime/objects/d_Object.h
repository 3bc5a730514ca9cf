#ifndef TALVOR_OBJECTS_D_OBJECT_H
#define TALVOR_OBJECTS_D_OBJECT_H

#include <cstddef>

#include "schema/oPersistent.h"

class d_Binary;
class d_Database;
class d_Error;
class d_Transaction;
class oInterface;

// Base of every persistent class of an application. The header fields, the
// hooks and the record streaming are oPersistent's; d_Object adds the object
// runtime's behaviour on top of them and no fields of its own.
//
// Persistent objects are made by the `new` forms below. What a form decides
// (class, identity, state) is handed to the d_Object constructor of the very
// object it allocated, which applies it: nothing is written into the raw
// memory before construction, so the constructor cannot undo it.
class d_Object : public oPersistent {
public:
    d_Object();
    // An object still held by its transaction that is destroyed with `delete`
    // is deleted from its database at commit (see operator delete).
    ~d_Object() override;

    // A new persistent object of the named class in db, held by the current
    // transaction. Null for a null class name; transient for a null db.
    // 1019 without a transaction, 1001 for a class the database does not
    // have, 1000 when the compiled class's size differs from its description.
    static void *operator new(size_t size, d_Database *db, const char *className);
    // A transient object.
    static void *operator new(size_t size);
    // The empty object that a stored one is rebuilt into. 2105 naming the
    // object when its database is not open (4107 below) or has no class of
    // its class id (1001 below), as a damaged reference may say.
    static void *operator new(size_t size, oObjectId &oid);
    // Frees the memory. A held persistent object has been taken out of its
    // transaction by its destructor, and its deletion recorded there.
    static void operator delete(void *p);
    // Used when a constructor fails after one of the placement forms.
    static void operator delete(void *p, d_Database *db, const char *className);
    static void operator delete(void *p, oObjectId &oid);

    // The class of the stored object the identifier names, found through its
    // open database; 2105 naming the object as for operator new above.
    static oInterface *storedClass(const oObjectId &oid);
    // Raises 2105 naming the object with the identifier, with `cause` (may
    // be null, owned) as its detail: the error of every object that cannot be
    // rebuilt from its record.
    [[noreturn]] static void raiseUnloadable(const oObjectId &oid, d_Error *cause);

    // Raw memory for an object (3300 when exhausted): from the arena of tx
    // when given, else from the heap. Released by operator delete.
    static d_Object *newObject(size_t size, d_Transaction *tx);
    // Releases an object from memory without deleting it from the database:
    // d_deactivate() for a persistent one, then the destructor and the memory.
    static void free(d_Object *p);
    // Ends the arena space that the members of an object rebuilt from its
    // record take their buffers from: once the object is built.
    static void endMemberSpace();
    // The current transaction for an object being made; without one, frees
    // p and raises 1019.
    static d_Transaction *assignTransaction(d_Object *p);

    // Announces a change: 3601 when d_onUpdate() refuses. A clean object
    // becomes modified; one loaded from the database first takes the
    // exclusive cache lock (2101 or 4203 on conflict). On a part embedded
    // in a held object, the change is announced on the owner.
    void mark_modified();

    // Gives a new object a record number so that a reference to it can be
    // written before the object itself is stored; false when it is not new.
    bool reserveIdentity() override;
    // The tag of a new object without a record number, given by its
    // transaction on first use; 0 once it has a number.
    std::uint32_t referenceTag() override;

    // Deletes, in the current transaction, the records that only this object
    // reaches through its embedded parts as `described` lays them out: each
    // embedded part is asked in turn, and a collection deletes its blocks.
    // Called as the object itself is deleted.
    virtual void deleteOwnedRecords(const oInterface *described);
    // True for a part embedded in a held object that is being destroyed with
    // `delete` (which deletes it from the database), false once the object
    // has left its transaction (freed from memory, or deleted through a
    // reference, which deletes the parts' records first).
    bool ownerIsBeingDeleted() const;

    // Hands the image over; the object keeps none.
    d_Binary *takeImage();
    // True for an object a transaction holds and writes.
    bool isTracked() const { return interface != nullptr && state != TRANSIENT; }

private:
    // The setup a `new` form made for the object it allocated.
    struct Setup;
    static void *allocate(size_t size, const Setup &setup);
    void applySetup();
    void joinConstruction(d_Transaction *tx);
    void detach();
    bool isEmbeddedPart() const;
    d_Object *ownerIfEmbedded() const;
};

// Members of persistent classes lie where the schema computed them only while
// d_Object is exactly its header.
static_assert(sizeof(d_Object) == sizeof(oPersistent), "d_Object adds no fields to the persistent header");
static_assert(alignof(d_Object) == alignof(oPersistent), "d_Object keeps the alignment of the persistent header");

#endif
