#ifndef TALVOR_COLLECTIONS_D_DICTIONARY_H
#define TALVOR_COLLECTIONS_D_DICTIONARY_H

#include <cstring>

#include "collections/d_Association.h"
#include "collections/d_Collection.h"
#include "core/d_String.h"

// A collection of key/value entries in which a key is bound at most once. Its
// record is the collection record; the entries lie in its blocks.
//
// The cursor is memory only: the position the last successful search left,
// where the entry found can be read or replaced.
template <class K, class V>
class d_Dictionary : public d_Collection<d_Association<K, V> > {
public:
    typedef d_Association<K, V> entry_type;
    typedef d_Collection<entry_type> collection_type;

    explicit d_Dictionary(unsigned short size = collection_type::dBlockSize) : collection_type(size) {}

    bool allows_duplicates() const override { return false; }
    bool is_ordered() const override { return false; }

    // Binds the key to the value: replaces the value of a key already bound
    // (the count stays), or appends a new entry.
    void bind(const K &key, const V &value) {
        entry_type entry(key, value, oBlockChain::domainOf(this->getDatabase()));
        if (contains_key(key)) {
            cursor.replace_element(entry);
        } else {
            this->insert_element(entry);
        }
    }

    // Searches the key from the first entry on; when found, the cursor rests
    // on its entry.
    bool contains_key(const K &key) {
        cursor = this->create_iterator();
        while (cursor.not_done()) {
            const entry_type *entry = cursor.current_element();
            if (entry != nullptr && sameKey(entry->key, key)) return true;
            cursor.advance(true);
        }
        return false;
    }

    d_Iterator<entry_type> &get_cursor() { return cursor; }

    // Memory figures of a dictionary, cursor included, whatever the key and
    // value types: what its class description must give for an embedded
    // dictionary to be laid out right.
    static unsigned long memorySize() { return sizeof(d_Dictionary); }
    static unsigned long memoryAlignment() { return alignof(d_Dictionary); }

private:
    // String keys compare by their text, byte for byte.
    static bool sameKey(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }
    template <class Key>
    static bool sameKey(const Key &a, const Key &b) {
        return a == b;
    }

    d_Iterator<entry_type> cursor;
};

#endif
