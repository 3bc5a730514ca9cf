/*
 * Gives the collection templates their type-free services: finding a collection's open database,
 * its class domain and handle, recognising the end of a block chain, and raising the chain's
 * errors. It also deletes the blocks of stored collections when their owner is deleted.
 * deleteChainsOf resolves the owner's class and either treats the record as a collection record or
 * hands it to deleteChainsIn. deleteChainsIn walks bases and members recursively to reach every
 * embedded collection. deleteChain then follows each chain through the transaction's images,
 * deleting block after block.
 */
#include "collections/oBlockChain.h"

#include <cstring>

#include "collections/oCollectionClasses.h"
#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oLittleEndian.h"
#include "core/oMemoryManager.h"
#include "objects/d_Ref_Any.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "schema/oDynaObject.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"
#include "schema/oStreamable.h"
#include "storage/oStorage.h"

namespace {
// A stored identifier names the record's own database as 0; `owner` is an
// object of the database the record was read from.
oObjectId storedId(const char *at, const oObjectId &owner) {
    oObjectId oid;
    std::memcpy(&oid, at, sizeof oid);  // records keep identifiers as they lie in memory
    // Only a valid identifier is rewritten; the owner's database replaces the stored 0, so the
    // next lookup finds the block in the database the record came from and not in whichever
    // database the number 0 would name.
    if (oid.isValid() && oid.database == oStreamable::STORED_OWN_DATABASE) oid.database = owner.database;
    return oid;
}

bool isCollectionClass(const oInterface *cls) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    // A class counts as a collection only when it lies in the System domain, so a user class whose
    // id happens to be 0, 3 or 4 in another domain is walked as an ordinary object.
    if (registry == nullptr || cls->getDomain() != registry->getSystemDomain()) return false;
    return cls->getId() == oCollectionClasses::VARRAY_ID || cls->getId() == oCollectionClasses::DICTIONARY_ID ||
           cls->getId() == oCollectionClasses::COLLECTION_ID;
}
}  // namespace

oStorage *oBlockChain::findDatabase(const oObjectId &oid) {
    if (!oid.isValid()) return nullptr;
    oObjectManager *manager = oObjectManager::getInstance();
    return manager == nullptr ? nullptr : manager->getStorage(oid.database);
}

oDynaObject *oBlockChain::describeElements(const char *encodedTypeName, const oStorage *database) {
    return oMemoryManager::create<oDynaObject>(encodedTypeName, domainOf(database));
}

d_Database *oBlockChain::handleOf(const oStorage *database) {
    oObjectManager *manager = oObjectManager::getInstance();
    return database == nullptr || manager == nullptr ? nullptr : manager->handleOf(database);
}

oDomain *oBlockChain::domainOf(const oStorage *database) {
    return database == nullptr ? nullptr : database->getDomain();
}

bool oBlockChain::isEnd(const d_Ref_Any &block) {
    // A reference can be an end in two ways: it never had a block, or it was cleared as moveAfter
    // does; one holding either an identifier or a loaded block is not an end.
    return !block.get_oid().isValid() && block.get_pointer() == nullptr;
}

void oBlockChain::raiseNotLoaded() { d_Error::raise(d_Error_RefNull); }

void oBlockChain::raiseNoBlock(bool first) {
    d_Error::raise(d_Error_OutOfMemory, first ? "" : "Cannot create new block");
}

void oBlockChain::raiseNoRoom(unsigned long elementSize) { oMemoryManager::raiseOutOfMemory(elementSize); }

void oBlockChain::deleteChainsOf(d_Transaction *tx, const oObjectId &oid, const d_Binary &record) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    oStorage *database = findDatabase(oid);
    if (registry == nullptr || database == nullptr) return;
    const oInterface *cls = registry->searchInterface(domainOf(database), oid.classId);
    // The owner's class id may name a System class, such as a collection stored as an object of
    // its own, which the database's domain does not hold.
    if (cls == nullptr) cls = registry->searchInterface(registry->getSystemDomain(), oid.classId);
    if (cls == nullptr) return;
    if (isCollectionClass(cls)) {
        // The record must reach the whole 24-byte collection record before the head identifier at
        // bytes 2 to 9 is read from it.
        if (record.getLength() >= oCollectionClasses::COLLECTION_RECORD_SIZE) deleteChain(tx, oid, record.data());
        return;
    }
    deleteChainsIn(tx, oid, cls, record.data(), record.getLength());
}

// Members lie as the record format places them: the bases' first, a
// described member's value behind its descriptor.
void oBlockChain::deleteChainsIn(d_Transaction *tx, const oObjectId &owner, const oInterface *cls, const char *bytes,
                                 unsigned long size) {
    const oArray<oInterface *> &bases = cls->getBases();
    // Every base reads the same bytes, since the bases' members lie in the one record.
    for (unsigned long i = 0; i < bases.getCount(); ++i) deleteChainsIn(tx, owner, bases[i], bytes, size);
    const oArray<oMember *> &members = cls->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        const oMember *member = members[i];
        const oInterface *embedded = member->getEmbeddedInterface();
        if (!member->isPersistent() || member->getType() != oMember::tObject || embedded == nullptr) continue;
        unsigned long slot = member->getStreamOffset();
        // The bound is written as two comparisons so that slot plus the descriptor size cannot
        // wrap around; a slot past the record skips the member.
        if (slot > size || oStreamable::DESCRIPTOR_SIZE > size - slot) continue;
        unsigned long offset = oLittleEndian::get32(bytes + slot + oStreamable::DESCRIPTOR_OFFSET);
        unsigned long length = oLittleEndian::get32(bytes + slot + oStreamable::DESCRIPTOR_LENGTH);
        // Likewise offset plus length is never summed; a value lying outside the record leaves
        // that member's collections undeleted.
        if (offset > size || length > size - offset) continue;
        if (isCollectionClass(embedded)) {
            if (length >= oCollectionClasses::COLLECTION_RECORD_SIZE) deleteChain(tx, owner, bytes + offset);
        } else {
            // An embedded non-collection object is walked with only its own slice as the record,
            // so its members' offsets count from that slice.
            deleteChainsIn(tx, owner, embedded, bytes + offset, length);
        }
    }
}

void oBlockChain::deleteChain(d_Transaction *tx, const oObjectId &owner, const char *collection) {
    oObjectManager *manager = oObjectManager::getInstance();
    for (oObjectId block = storedId(collection + oCollectionClasses::COLLECTION_HEAD, owner); block.isValid();) {
        // A class id other than oCollBlock ends the walk as well, so a damaged link never deletes
        // an object of another class.
        if (block.classId != oCollectionClasses::BLOCK_ID || tx->isDeleted(block)) return;
        oObjectId next;
        try {
            const d_Binary *image = manager->requestObject(block, tx);
            if (image == nullptr || image->getLength() < sizeof next) return;
            next = storedId(image->data() + oCollectionClasses::BLOCK_NEXT, owner);
            tx->deleteObject(block);
        } catch (d_Error *error) {
            delete error;  // what the walk cannot reach stays for talvor check to report
            return;
        }
        // The link was taken from the block's image before deleteObject, so the walk never reads a
        // block it has just deleted.
        block = next;
    }
}
