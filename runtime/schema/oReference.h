#ifndef TALVOR_SCHEMA_OREFERENCE_H
#define TALVOR_SCHEMA_OREFERENCE_H

#include "core/oObjectId.h"

class oPersistent;

// The memory shape of a persistent reference: the identifier of the referenced
// object, which is what records store (the first 8 bytes), and the object in
// memory once it is known. References are plain values; destroying one never
// touches its object. The record format and class layouts work on this shape;
// the object runtime's d_Ref_Any adds loading on top of it and no fields.
class oReference {
public:
    oReference() : oid{0, 0, 0, 0}, ptr(nullptr) {}
    explicit oReference(const oObjectId &id) : oid(id), ptr(nullptr) {}
    explicit oReference(oPersistent *object);

    void setOid(unsigned char valid, unsigned char database, unsigned short classId, unsigned long record);
    const oObjectId &get_oid() const { return oid; }
    bool is_null() const { return !oid.isValid(); }
    void clear();
    // Takes the identifier of the object in memory once it received its
    // record number.
    void refresh();
    // True for a reference taken from a new object that had no record number
    // yet and that has not learnt the number since (see UNNUMBERED).
    bool is_unnumbered() const { return oid.valid == UNNUMBERED; }
    // Makes sure a reference to a new object carries an identifier before it
    // is written: reserves a record number for it. True only when it did.
    bool check_for_oid();
    // The identifier text "valid:database:class:record" in a new buffer that
    // the caller releases with delete[].
    char *dump() const;

    // Decides whether the pointer of a reference with that identifier may be
    // followed; one that may not is dropped before use. The object runtime
    // installs it while it runs, since it frees objects when their
    // transaction ends; without one every pointer is followed.
    using PointerCheck = bool (*)(const oObjectId &oid, const oPersistent *object);
    static void setPointerCheck(PointerCheck check);

    // The valid byte of a reference taken from a new object before the object
    // had a record number. Such a reference cannot name the object by number:
    // its record field holds the tag the object runtime gave the object
    // instead (oPersistent::referenceTag), which only the pointer, while the
    // object is held, can be matched with. It exists in memory only: a record
    // is written with the object's number, or not at all.
    static constexpr std::uint8_t UNNUMBERED = 2;

protected:
    // The pointer if it may be followed; a stale one is dropped.
    oPersistent *livePointer();
    // refresh() for a pointer just found live.
    void takeNumberOfLive();

    // Points at `object` and takes its identifier; no object makes the
    // reference null, since keeping the old identifier would bring the
    // previous object back on the next use and in the record.
    void bind(oPersistent *object);

    oObjectId oid;
    oPersistent *ptr;
};

#endif
