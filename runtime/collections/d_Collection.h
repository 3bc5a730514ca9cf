#ifndef TALVOR_COLLECTIONS_D_COLLECTION_H
#define TALVOR_COLLECTIONS_D_COLLECTION_H

#include <cstdint>
#include <typeinfo>

#include "collections/d_Iterator.h"
#include "collections/oBlockChain.h"
#include "collections/oCollBlock.h"
#include "collections/oElementCode.h"
#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/d_Ref.h"
#include "schema/oDynaObject.h"

class oStorage;

// A collection keeps its elements outside itself, in a chain of blocks of at
// most blockSize elements each. The collection holds the first and last block
// and the element count; appending touches the last block only, so earlier
// blocks are never written again.
//
// One class serves three uses, told apart when the object is constructed:
// a top-level persistent object, a part embedded in a persistent object
// (both get the database of their identifier, and their blocks are
// persistent objects of that database), and a transient object, whose blocks
// live in memory only and belong to it.
//
// Record, the same for every kind and element type, 24 bytes:
//
//   offset 0   blockSize  16-bit
//   offset 2   head       8-byte identifier of the first block (0 in byte 0
//                         when empty)
//   offset 10  tail       8-byte identifier of the last block
//   offset 18  blocks     16-bit element type code (oElementCode), 0 for
//                         references and other elements that have none
//   offset 20  total      32-bit element count
//
// A top-level collection is that record; an embedded one is those 24 bytes
// in the variable part of its owner's record.
template <class T>
class d_Collection : public d_Object {
public:
    static constexpr std::uint16_t dBlockSize = 64;

    explicit d_Collection(unsigned short size = dBlockSize)
        : blockSize(size), blocks(0), total(0), dynaObject(nullptr), database(nullptr) {
        database = oBlockChain::findDatabase(oid);
    }
    // Leaves persistent blocks to their transaction, unless the object this
    // collection is part of is being deleted with `delete`: its parts are gone
    // before the object's own deletion runs, so the blocks go now. The blocks
    // of a transient collection are nobody else's and go with it.
    ~d_Collection() override {
        if (ownerIsBeingDeleted()) deleteOwnedRecords(nullptr);
        releaseTransientChain();
        releaseDescription();
    }
    // The chain is shared by nothing but the collection itself.
    d_Collection(const d_Collection &) = delete;
    d_Collection &operator=(const d_Collection &) = delete;

    void d_deactivate() override { releaseDescription(); }

    virtual bool allows_duplicates() const = 0;
    virtual bool is_ordered() const = 0;

    // Appends at the end of the last block, starting a new block when it is
    // full. 3300 when no block can be made, 1016 when the last block cannot
    // be loaded. Each object is marked modified before it changes, so a
    // refused change (a trigger, a lock held elsewhere) leaves the chain as
    // it was; the count grows only once the element is in.
    void insert_element(const T &element) {
        if (oBlockChain::isEnd(head)) {
            mark_modified();
            head = newBlock(true);
            tail = head;
        }
        oCollBlock<T> *last = oCollBlock<T>::load(tail);
        if (last->values.size() >= blockSize) {
            mark_modified();
            last->mark_modified();
            d_Ref<oCollBlock<T> > fresh = newBlock(false);
            last->next = fresh;
            tail = fresh;
            last = oCollBlock<T>::load(tail);
        }
        // The count is part of the collection's record: a collection loaded
        // from its database must be written again even when only its last
        // block takes the element.
        mark_modified();
        last->mark_modified();
        last->append(element);
        ++total;
        // The element code comes with the first element (an empty collection
        // has nothing to decode), also to a collection written before the
        // code was kept.
        blocks = oElementCode<T>::value;
    }

    d_Iterator<T> create_iterator() const { return d_Iterator<T>(this, head); }

    // Deletes every block (a persistent block also from its database at
    // commit) and leaves the collection empty. The collection is marked
    // modified first, so a refused change deletes nothing; a block that
    // cannot be loaded (1016) stops the walk with the chain starting there.
    void remove_all() {
        mark_modified();
        deleteChain();
    }

    // The blocks are the collection's alone: they go with the object that
    // holds it (or with the collection, stored on its own). A transient
    // collection's blocks go with it anyway. A block that cannot be loaded
    // ends the walk there, so that a damaged chain never stops a deletion;
    // what it leaves behind, talvor check reports as unreachable.
    void deleteOwnedRecords(const oInterface *) override {
        if (database == nullptr) return;
        try {
            deleteChain();
        } catch (d_Error *error) {
            // The owner's deletion goes on: a block that cannot be loaded
            // stays behind unreached, which the checker reports and a
            // compacting copy leaves out.
            delete error;
        }
    }

    // Removes the element at the iterator's position: the elements after it
    // in the same block move down one place and the count falls by one; a
    // block left empty stays in the chain. False at the end. Both objects
    // are marked modified first, so a refused change removes nothing.
    bool remove_at(d_Iterator<T> &position) {
        if (position.current_element() == nullptr) return false;
        oCollBlock<T> *block = oCollBlock<T>::load(position.get_block());
        mark_modified();
        block->mark_modified();
        block->values.erase(block->values.begin() + position.get_position());
        --total;
        return true;
    }

    unsigned long cardinality() const { return total; }
    bool is_empty() const { return total == 0; }
    unsigned short getBlockSize() const { return blockSize; }
    const d_Ref<oCollBlock<T> > &getHead() const { return head; }
    const d_Ref<oCollBlock<T> > &getTail() const { return tail; }
    // The database new blocks are made in; null for a transient collection.
    oStorage *getDatabase() const { return database; }
    // The description of the elements, made when first asked for: every
    // object with a collection member builds the collection, most never ask.
    const oDynaObject *getDescription() const {
        if (dynaObject == nullptr && database != nullptr)
            dynaObject = oBlockChain::describeElements(typeid(T).name(), database);
        return dynaObject;
    }

protected:
    std::uint16_t blockSize;
    d_Ref<oCollBlock<T> > head;
    d_Ref<oCollBlock<T> > tail;
    std::uint16_t blocks;
    std::uint32_t total;
    mutable oDynaObject *dynaObject;
    oStorage *database;

private:
    // A block with room for blockSize elements: a new object of the
    // collection's database, or a transient one. 3300 when none is made.
    d_Ref<oCollBlock<T> > newBlock(bool first) {
        oCollBlock<T> *block = nullptr;
        if (database == nullptr) {
            block = new oCollBlock<T>(blockSize);
        } else if (d_Database *handle = oBlockChain::handleOf(database)) {
            // A database without a handle cannot take new objects; a
            // transient block there would be written as no block at all.
            block = new (handle, "oCollBlock") oCollBlock<T>(blockSize);
        }
        if (block == nullptr) oBlockChain::raiseNoBlock(first);
        return d_Ref<oCollBlock<T> >(block);
    }

    // Deletes every block from the head on and leaves the collection empty.
    // 1016 when a block cannot be loaded, with the chain starting there.
    void deleteChain() {
        while (!oBlockChain::isEnd(head)) {
            oCollBlock<T> *block = oCollBlock<T>::load(head);
            d_Ref<oCollBlock<T> > following = block->next;
            head.delete_object();
            head = following;
        }
        head.clear();
        tail.clear();
        total = 0;
    }

    // Only blocks without an identifier are the collection's own; a
    // persistent block may already be freed with its transaction and is
    // never touched here.
    void releaseTransientChain() {
        while (!head.get_oid().isValid() && head.get_pointer() != nullptr) {
            oCollBlock<T> *block = static_cast<oCollBlock<T> *>(head.get_pointer());
            head = block->next;
            delete block;
        }
    }

    void releaseDescription() {
        delete dynaObject;
        dynaObject = nullptr;
    }
};

#endif
