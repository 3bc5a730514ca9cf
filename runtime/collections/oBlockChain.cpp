#include "collections/oBlockChain.h"

#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "objects/d_Ref_Any.h"
#include "objects/oObjectManager.h"
#include "schema/oDynaObject.h"
#include "storage/oStorage.h"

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
    return !block.get_oid().isValid() && block.get_pointer() == nullptr;
}

void oBlockChain::raiseNotLoaded() { d_Error::raise(d_Error_RefNull); }

void oBlockChain::raiseNoBlock(bool first) {
    d_Error::raise(d_Error_OutOfMemory, first ? "" : "Cannot create new block");
}

void oBlockChain::raiseNoRoom(unsigned long elementSize) { oMemoryManager::raiseOutOfMemory(elementSize); }
