#ifndef TALVOR_COLLECTIONS_OBLOCKCHAIN_H
#define TALVOR_COLLECTIONS_OBLOCKCHAIN_H

#include "core/oObjectId.h"

class d_Binary;
class d_Database;
class d_Ref_Any;
class d_Transaction;
class oInterface;
class oDomain;
class oDynaObject;
class oStorage;

// What the collection templates share whatever their element type: finding
// the database a collection lives in, the element type description, and the
// errors of a chain of blocks.
class oBlockChain {
public:
    // The open database a persistent collection with that identifier belongs
    // to; null for a transient one (no valid identifier) or a database that
    // is not open.
    static oStorage *findDatabase(const oObjectId &oid);
    // A new description of the element type with that encoded name, looked
    // up in the database's class domain; owned by the caller.
    static oDynaObject *describeElements(const char *encodedTypeName, const oStorage *database);
    // The handle through which new blocks are made in the database; null
    // when it has none.
    static d_Database *handleOf(const oStorage *database);
    // The class domain of the database; null for none.
    static oDomain *domainOf(const oStorage *database);
    // True for a block reference that designates nothing: no identifier and
    // no block in memory.
    static bool isEnd(const d_Ref_Any &block);

    // Deletes in tx the blocks of every collection the stored record of
    // object `oid` holds, its embedded objects' included: a deleted object
    // that the transaction does not hold takes the records only it reaches
    // with it. The walk reads each block before deleting it, stops at a
    // block the transaction deleted already (the chain went with a
    // remove_all) and at one that cannot be read.
    static void deleteChainsOf(d_Transaction *tx, const oObjectId &oid, const d_Binary &record);

    // 1016: a block of the chain cannot be loaded.
    [[noreturn]] static void raiseNotLoaded();
    // 3300: no block could be made; the first block says nothing more, a
    // further one "Cannot create new block".
    [[noreturn]] static void raiseNoBlock(bool first);
    // 3300: a block's elements cannot grow by one of elementSize bytes.
    [[noreturn]] static void raiseNoRoom(unsigned long elementSize);

private:
    static void deleteChainsIn(d_Transaction *tx, const oObjectId &owner, const oInterface *cls, const char *bytes,
                               unsigned long size);
    static void deleteChain(d_Transaction *tx, const oObjectId &owner, const char *collection);
};

#endif
