#ifndef TALVOR_COLLECTIONS_OCOLLECTIONCLASSES_H
#define TALVOR_COLLECTIONS_OCOLLECTIONCLASSES_H

#include <cstdint>

// The System classes that describe the collections' records, registered in
// the System domain in the order that gives them their class ids, which every
// stored identifier of a collection or block carries:
//
//   0 d_Collection   1 oArray   2 oVector   3 d_Varray   4 d_Dictionary
//   5 oCollBlock     6 d_Association
//
// The members are those of the records. The memory size and alignment of
// each class are those of the compiled C++ class, which for a dictionary
// includes its cursor: an embedded collection then takes exactly the room the
// compiler gives it, and the members after it lie where the compiler put them.
class oCollectionClasses {
public:
    static constexpr std::uint16_t COLLECTION_ID = 0;
    static constexpr std::uint16_t ARRAY_ID = 1;
    static constexpr std::uint16_t VECTOR_ID = 2;
    static constexpr std::uint16_t VARRAY_ID = 3;
    static constexpr std::uint16_t DICTIONARY_ID = 4;
    static constexpr std::uint16_t BLOCK_ID = 5;
    static constexpr std::uint16_t ASSOCIATION_ID = 6;
    static constexpr std::uint16_t COUNT = 7;

    // The stored record of a collection, the same for every kind and element
    // type (d_Collection): the block size and the element code are 16-bit
    // words, the first and last blocks identifiers, the count a 32-bit word.
    enum collectionFields {
        COLLECTION_BLOCK_SIZE = 0,
        COLLECTION_HEAD = 2,
        COLLECTION_TAIL = 10,
        COLLECTION_CODE = 18,
        COLLECTION_TOTAL = 20
    };
    static constexpr unsigned long COLLECTION_RECORD_SIZE = 24;
    // The record of a block (oCollBlock): the identifier of the next block,
    // then the descriptor of its elements (oStreamable), which lie after
    // the fixed part, each behind its 32-bit length.
    enum blockFields { BLOCK_NEXT = 0, BLOCK_ELEMENTS = 8 };
    static constexpr unsigned long BLOCK_FIXED_SIZE = 16;

    // Registers the seven classes in the System domain. Only into an empty
    // System domain, since anything registered before would shift their ids;
    // false when the registry is not started or the domain is not empty.
    static bool registerClasses();
};

#endif
