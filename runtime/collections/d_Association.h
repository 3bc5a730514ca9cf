#ifndef TALVOR_COLLECTIONS_D_ASSOCIATION_H
#define TALVOR_COLLECTIONS_D_ASSOCIATION_H

#include <cstdint>
#include <typeinfo>

#include "core/d_Binary.h"
#include "core/oLittleEndian.h"
#include "schema/oDynaObject.h"
#include "schema/oStreamable.h"

class oDomain;

// One entry of a dictionary: a key, its value, and the descriptions of their
// types that say how each is streamed. Not a persistent object: it lives in
// the element list of a dictionary block.
//
// Bytes of an entry: the 32-bit length of the key's bytes, the key's bytes,
// the 32-bit length of the value's bytes, the value's bytes. For a string key
// and a reference value that is the text with its NUL and the 8 identifier
// bytes, so a key of n characters takes 4 + n + 1 + 4 + 8 bytes.
template <class K, class V>
class d_Association : public oStreamable {
public:
    d_Association() : key(), value() {}
    // The type descriptions are made in `domain` (the domain of the
    // dictionary's database; null for a transient dictionary).
    d_Association(const K &key, const V &value, oDomain *domain)
        : key(key),
          value(value),
          keyDynaObject(typeid(K).name(), domain),
          valueDynaObject(typeid(V).name(), domain) {}

    // Appends the entry's bytes. False, with nothing appended, when the key
    // or value type cannot be streamed.
    bool toStream(d_Binary &out, oInterface *iface) override {
        if (keyDynaObject.getType() == oMember::tNone) describe(oDynaObject::domainOf(iface));
        unsigned long start = out.getLength();
        if (appendPart(key, keyDynaObject, out) && appendPart(value, valueDynaObject, out)) return true;
        out.truncate(start);
        return false;
    }

    // Reads the entry from its bytes; the types are described in the domain
    // of `iface`. False for bytes that do not hold a whole key and value.
    bool fromStream(d_Binary &in, oInterface *iface) override {
        describe(oDynaObject::domainOf(iface));
        unsigned long at = 0;
        return readPart(key, keyDynaObject, in, at, iface) && readPart(value, valueDynaObject, in, at, iface);
    }

    K key;
    V value;
    oDynaObject keyDynaObject;
    oDynaObject valueDynaObject;

    static unsigned long memorySize() { return sizeof(d_Association); }
    static unsigned long memoryAlignment() { return alignof(d_Association); }

private:
    void describe(oDomain *domain) {
        keyDynaObject.assign(typeid(K).name(), domain);
        valueDynaObject.assign(typeid(V).name(), domain);
    }

    template <class P>
    static bool appendPart(const P &part, const oDynaObject &description, d_Binary &out) {
        return oStreamable::appendElement(part, out, description);
    }

    // Decodes one length-prefixed part at `at` and moves past it.
    template <class P>
    static bool readPart(P &part, const oDynaObject &description, d_Binary &in, unsigned long &at,
                         oInterface *iface) {
        unsigned long size = in.getLength();
        const unsigned long prefix = oStreamable::ELEMENT_LENGTH_SIZE;
        if (!oStreamable::canStreamElement<P>(description.getType()) || size - at < prefix) return false;
        unsigned long length = oLittleEndian::get32(in.data() + at);
        if (length > size - at - prefix) return false;
        if (!oStreamable::elementFromStream(part, in.data() + at + prefix, length, description.getType(), iface))
            return false;
        at += prefix + length;
        return true;
    }
};

#endif
