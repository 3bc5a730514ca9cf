#ifndef TALVOR_SCHEMA_OVECTOR_H
#define TALVOR_SCHEMA_OVECTOR_H

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "schema/oDynaObject.h"
#include "schema/oStreamable.h"

// The streaming part of a vector: elements of type T, kept in memory as
// `Stored` (T itself except for booleans, see oVector<bool>).
template <class T, class Stored = T>
class oStreamedVector : public std::vector<Stored>, public oStreamable {
public:
    using std::vector<Stored>::vector;
    oStreamedVector() = default;
    oStreamedVector(const oStreamedVector &) = default;
    oStreamedVector &operator=(const oStreamedVector &) = default;
    ~oStreamedVector() override = default;

    // Appends the elements as a length-prefixed sequence, typed by the
    // element type's name looked up in the domain of the interface. A failed
    // write takes back what it appended, so no half sequence is left behind.
    bool toStream(d_Binary &out, oInterface *iface) override {
        const oDynaObject description = oDynaObject::ofElements<T>(iface);
        unsigned long start = out.getLength();
        for (const Stored &element : *this) {
            if (!oStreamable::appendElement(static_cast<const T &>(element), out, description)) {
                out.truncate(start);
                return false;
            }
        }
        return true;
    }

    // Appends the elements read from the buffer; the vector is not emptied.
    bool fromStream(d_Binary &in, oInterface *iface) override {
        const oDynaObject description = oDynaObject::ofElements<T>(iface);
        return oStreamable::readElements<T>(in, description, iface, [this](const T &element) {
            this->push_back(element);
            return true;
        });
    }
};

// A standard vector that can write its elements into a byte buffer and read
// them back. The pointer-only helpers (destroy, deleteAll, searchByName) are
// instantiated only by the pointer instances that use them.
template <class T>
class oVector : public oStreamedVector<T> {
public:
    using oStreamedVector<T>::oStreamedVector;
    oVector() = default;
    oVector(const oVector &) = default;
    oVector &operator=(const oVector &) = default;
    ~oVector() override = default;

    // Erases the first element equal to `element`; the pointed object stays.
    bool destroy(const T &element) {
        auto found = std::find(this->begin(), this->end(), element);
        if (found == this->end()) return false;
        this->erase(found);
        return true;
    }

    void deleteAll() {
        for (T &element : *this) delete element;
        this->clear();
    }

    T searchByName(const char *name) const {
        for (const T &element : *this) {
            if (std::strcmp(element->getName().c_str(), name) == 0) return element;
        }
        return nullptr;
    }
};

// One boolean in a byte of its own.
struct oBooleanSlot {
    bool value;
    oBooleanSlot(bool value = false) : value(value) {}  // NOLINT: converts as a bool does
    operator const bool &() const { return value; }     // NOLINT
};

// std::vector<bool> packs its elements into bits: it has another size than
// every other vector and hands out no element addresses. A vector of booleans
// keeps one per byte instead, so a block of booleans has the memory figures of
// every other block and its elements can be read and replaced in place.
template <>
class oVector<bool> : public oStreamedVector<bool, oBooleanSlot> {
public:
    using oStreamedVector<bool, oBooleanSlot>::oStreamedVector;
    oVector() = default;
    oVector(const oVector &) = default;
    oVector &operator=(const oVector &) = default;
    ~oVector() override = default;

    bool &operator[](size_type index) { return data()[index].value; }
    const bool &operator[](size_type index) const { return data()[index].value; }
};

#endif
