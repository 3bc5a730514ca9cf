#ifndef TALVOR_DATABASE_OSCHEMA_H
#define TALVOR_DATABASE_OSCHEMA_H

#include <cstdint>

#include "collections/d_Varray.h"
#include "core/d_String.h"
#include "objects/d_Object.h"
#include "objects/d_Ref.h"

class d_Database;
class oClass;
class oProperty;
class oStorage;
class sysClass;
class sysProperty;
class sysSegment;

// The dictionary every database carries about itself: a root object
// (sysDatabase) listing the database's classes with their properties and the
// segment files created after the first two. It is written when the database
// is created and read back at every opening to register the classes again.
// These are ordinary persistent objects of the System domain (class ids 7 to
// 10), stored through reference segment 0.
//
// Records (fixed parts; strings and collections keep their bytes behind):
//
//   sysDatabase  name, id (16-bit), classes, refSegs, dataSegs
//   sysClass     name, id (16-bit), mSize, pSize (32-bit), then two
//                collections: the first slot holds the class's properties,
//                the second its bases
//   sysProperty  name, id (16-bit), mOffset, mSize, pOffset, pSize (32-bit),
//                type (16-bit), pers (8-bit), items (32-bit), emb
//   sysSegment   id (16-bit), path

class sysDatabase : public d_Object {
public:
    // The empty object a stored root is rebuilt into.
    sysDatabase();
    // A new root for the handle's storage: its name and database id.
    explicit sysDatabase(d_Database *handle);
    ~sysDatabase() override {}

    // The handle that owns the storage with database id `id`.
    void d_activate() override;
    void d_deactivate() override;

    // Creates and appends a segment of the handle's storage on `path`; with
    // `record`, also lists it in refSegs (dataSegs) as a new sysSegment.
    void add_refSeg(d_String path, unsigned long start, unsigned long step, bool record);
    void add_dataSeg(d_String path, unsigned long start, unsigned long step, bool record);
    // Describes every class of the storage's domain, in class-id order.
    void create();
    // Registers the described classes in the named domain, in stored order,
    // so that each gets back the class id it had at creation.
    void load(d_String domain);

    d_String name;
    std::uint16_t id;
    d_Varray<d_Ref<sysClass> > classes;
    d_Varray<d_Ref<sysSegment> > refSegs;
    d_Varray<d_Ref<sysSegment> > dataSegs;
    d_Database *db;

private:
    oStorage *storage() const;
    // Gives the reference members of a registered class the targets their
    // descriptions name.
    static void resolveReferences(oClass *cls, sysClass &stored, const d_String &domain);
    sysSegment *recordSegment(d_Varray<d_Ref<sysSegment> > &list, const d_String &path);
};

class sysClass : public d_Object {
public:
    sysClass();
    // Describes `cls`: its figures, its direct bases among the classes the
    // root already lists, and its own properties in declaration order.
    sysClass(d_Database *handle, sysDatabase *root, oClass *cls);
    ~sysClass() override {}

    void d_deactivate() override;

    d_String name;
    std::uint16_t id;
    std::uint32_t mSize;
    std::uint32_t pSize;
    // Declared in this order while the registered members name the slots the
    // other way round: a stored record holds the properties in the slot
    // registered as "bases". Both are varrays of the same layout, so the
    // objects read back are the ones written.
    d_Varray<d_Ref<sysProperty> > properties;
    d_Varray<d_Ref<sysClass> > bases;
};

class sysProperty : public d_Object {
public:
    sysProperty();
    // Copies the property; `index` is its place among its class's own
    // properties, which becomes its id.
    sysProperty(oProperty *p, unsigned long index);
    ~sysProperty() override {}

    void d_deactivate() override;

    d_String name;
    std::uint16_t id;
    std::uint32_t mOffset;
    std::uint32_t mSize;
    std::uint32_t pOffset;
    std::uint32_t pSize;
    std::uint16_t type;
    bool pers;
    std::uint32_t items;
    d_String emb;
};

class sysSegment : public d_Object {
public:
    sysSegment();
    sysSegment(d_String path, unsigned short id);
    ~sysSegment() override {}

    void d_deactivate() override;

    std::uint16_t id;
    d_String path;
};

#endif
