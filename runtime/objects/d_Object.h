#ifndef TALVOR_OBJECTS_D_OBJECT_H
#define TALVOR_OBJECTS_D_OBJECT_H

#include <cstddef>
#include <cstdint>

#include "objects/oObjectId.h"
#include "schema/oStreamable.h"

class d_Binary;
class d_Database;
class d_Transaction;
class oInterface;

// Base of every persistent class. The header carries the object's identity,
// its life-cycle state, the transaction holding it and its class; the class
// description says where the members of the derived class lie, which is how
// the object writes itself into a record and reads itself back.
//
// Persistent objects are made by the `new` forms below. What a form decides
// (class, identity, state) is handed to the d_Object constructor of the very
// object it allocated, which applies it: nothing is written into the raw
// memory before construction, so the constructor cannot undo it.
class d_Object : public oStreamable {
public:
    enum states { TRANSIENT = 0, CLEAN = 1, NEW = 2, STORED = 3, RESERVED = 4, MODIFIED = 5 };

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
    // The empty object that a stored one is rebuilt into; null when its
    // database or class is not open.
    static void *operator new(size_t size, oObjectId &oid);
    // Frees the memory. A held persistent object has been taken out of its
    // transaction by its destructor, and its deletion recorded there.
    static void operator delete(void *p);
    // Used when a constructor fails after one of the placement forms.
    static void operator delete(void *p, d_Database *db, const char *className);
    static void operator delete(void *p, oObjectId &oid);

    // Raw memory for an object (3300 when exhausted).
    static d_Object *newObject(size_t size);
    // Releases an object from memory without deleting it from the database:
    // d_deactivate() for a persistent one, then the destructor and the memory.
    static void free(d_Object *p);
    // The current transaction for an object being made; without one, frees
    // p and raises 1019.
    static d_Transaction *assignTransaction(d_Object *p);

    // Writes the record of this object as an instance of iface (its own
    // class when null): the bases' members first, then iface's own.
    bool toStream(d_Binary &out, oInterface *iface) override;
    // Fills the persistent members from a record read as an instance of iface
    // (own class when null), then runs d_activate() for that class level.
    // False, with nothing read outside the buffer, for a record that does not
    // fit the class.
    bool fromStream(d_Binary &in, oInterface *iface) override;

    // Hooks of the persistent classes.
    virtual void d_activate() {}
    virtual void d_deactivate() {}
    virtual bool d_beforeNew() { return true; }
    virtual bool d_onUpdate() { return true; }
    virtual bool d_beforeUpdate() { return true; }

    // Announces a change: 3601 when d_onUpdate() refuses. A clean object
    // becomes modified; one loaded from the database first takes the
    // exclusive cache lock (2101 or 4203 on conflict).
    void mark_modified();

    // Gives a new object a record number so that a reference to it can be
    // written before the object itself is stored; false when it is not new.
    bool reserveIdentity();

    oObjectId &get_oid() { return oid; }
    const oObjectId &get_oid() const { return oid; }
    states getState() const { return static_cast<states>(state); }
    void setState(states value) { state = static_cast<std::uint8_t>(value); }
    bool is_reserved() const { return state == RESERVED; }
    bool is_new() const { return isNew; }
    void setNew(bool value) { isNew = value; }
    d_Transaction *getTransaction() const { return transaction; }
    void setTransaction(d_Transaction *value) { transaction = value; }
    d_Binary *getImage() const { return image; }
    void setImage(d_Binary *value) { image = value; }
    // Hands the image over; the object keeps none.
    d_Binary *takeImage();
    oInterface *getInterface() const { return interface; }
    void setInterface(oInterface *value) { interface = value; }
    bool is_pinned() const { return pinned; }
    void pin() { pinned = true; }
    void unpin() { pinned = false; }
    // True for an object a transaction holds and writes.
    bool isTracked() const { return interface != nullptr && state != TRANSIENT; }

protected:
    std::uint8_t state;
    bool isNew;
    d_Transaction *transaction;
    d_Binary *image;
    oInterface *interface;
    bool pinned;
    oObjectId oid;

private:
    // The setup a `new` form made for the object it allocated.
    struct Setup;
    static void *allocate(size_t size, const Setup &setup);
    void applySetup();
    void joinConstruction(d_Transaction *tx);
    void detach();
};

#endif
