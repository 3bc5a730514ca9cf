/*
 * Keeps the interface domains in one array, with System in slot 0, created by the constructor, and
 * answers lookups by domain name, domain, storage or class id. A name missing from a database's
 * domain is then searched in System. Class ids below START_USER_CLASSES go to System and the rest
 * to the given domain's slots. Public methods take the mutex, and the private helpers run under
 * it.
 */
#include "schema/oInterfaceManager.h"

#include <cstring>

#include "core/oMemoryManager.h"
#include "core/oPath.h"
#include "schema/oInterface.h"

const char *const oInterfaceManager::SYSTEM_DOMAIN = "System";
// These out-of-class definitions give the in-class constants storage, which they need when bound
// to a reference.
const std::uint16_t oInterfaceManager::START_SYS_CLASSES;
const std::uint16_t oInterfaceManager::START_USER_CLASSES;

oInterfaceManager::oInterfaceManager() : domains(64, -1) {
    oDomain *system = oMemoryManager::create<oDomain>(SYSTEM_DOMAIN, START_SYS_CLASSES);
    domains.insert_i(system, 0);
}

oInterfaceManager::~oInterfaceManager() { domains.deleteAll(); }

oDomain *oInterfaceManager::findDomain(const char *domainName) const {
    return domainName == nullptr ? nullptr : domains.searchByName(domainName);
}

oInterface *oInterfaceManager::searchWithFallback(const oDomain *domain, const char *interfaceName) const {
    // A database class shadows a System class of the same name; a null domain searches System
    // alone.
    oInterface *found = domain == nullptr ? nullptr : domain->searchInterface(interfaceName);
    return found != nullptr ? found : domains[0]->searchInterface(interfaceName);
}

oDomain *oInterfaceManager::createDomain(const char *domainName, unsigned short firstId) {
    if (domainName == nullptr) return nullptr;
    TALVOR_LOCK(mutex);
    oDomain *domain = oMemoryManager::create<oDomain>(domainName, firstId);
    if (!domains.insert_i(domain, domains.getCount())) {
        delete domain;
        return nullptr;
    }
    return domain;
}

oDomain *oInterfaceManager::searchDomain(const char *domainName) {
    TALVOR_LOCK(mutex);
    return findDomain(domainName);
}

oDomain *oInterfaceManager::getSystemDomain() {
    TALVOR_LOCK(mutex);
    return domains[0];
}

// Deleting a null result does nothing, so an unknown path deletes nothing.
void oInterfaceManager::deleteDomain(const char *path) { delete detachDomain(path); }

oDomain *oInterfaceManager::detachDomain(const char *path) {
    if (path == nullptr) return nullptr;
    // The database's domain was named by the same split of its path.
    d_String directory;
    d_String domainName;
    oPath::split(path, directory, domainName);
    TALVOR_LOCK(mutex);
    // Slot 0 is the System domain, which every lookup falls back on.
    for (unsigned long i = 1; i < domains.getCount(); ++i) {
        if (domains[i]->getName() == domainName) {
            oDomain *found = domains[i];
            domains.remove(i);
            return found;
        }
    }
    return nullptr;
}

bool oInterfaceManager::registerInterface(const char *domainName, oInterface *iface) {
    if (iface == nullptr) return false;
    // One lock over lookup, creation and insertion, so two threads cannot
    // create the same domain twice.
    TALVOR_LOCK(mutex);
    oDomain *domain = findDomain(domainName);
    // A new domain hands out ids from 100 upward.
    if (domain == nullptr) domain = createDomain(domainName, START_USER_CLASSES);
    if (domain == nullptr) return false;
    // The domain is set on the interface even when appending it fails.
    iface->setDomain(domain);
    return domain->addInterface(iface);
}

oInterface *oInterfaceManager::searchInterface(const char *domainName, const char *interfaceName) {
    TALVOR_LOCK(mutex);
    if (domainName == nullptr || interfaceName == nullptr) return nullptr;
    // The System name skips the domain search; any other unknown domain name yields null with no
    // fallback.
    if (std::strcmp(domainName, SYSTEM_DOMAIN) == 0) return domains[0]->searchInterface(interfaceName);
    oDomain *domain = findDomain(domainName);
    return domain == nullptr ? nullptr : searchWithFallback(domain, interfaceName);
}

oInterface *oInterfaceManager::searchInterface(const oDomain *domain, const char *interfaceName) {
    TALVOR_LOCK(mutex);
    if (interfaceName == nullptr) return nullptr;
    return searchWithFallback(domain, interfaceName);
}

oInterface *oInterfaceManager::searchInterface(const oStorage *storage, const char *interfaceName) {
    TALVOR_LOCK(mutex);
    if (interfaceName == nullptr) return nullptr;
    // The storage sets itself on the domain of its database when it opens it.
    const oDomain *domain = nullptr;
    // A null storage, or one set on no domain, leaves the domain null, so only System is searched.
    for (unsigned long i = 1; storage != nullptr && i < domains.getCount() && domain == nullptr; ++i) {
        if (domains[i]->getStorage() == storage) domain = domains[i];
    }
    return searchWithFallback(domain, interfaceName);
}

oInterface *oInterfaceManager::searchInterface(const oDomain *domain, unsigned short classId) {
    TALVOR_LOCK(mutex);
    // System's first id is 0, so its slot equals the id; a database id is offset by 100, so class
    // 103 sits in slot 3.
    if (classId < START_USER_CLASSES) return domains[0]->getInterface(classId);
    return domain == nullptr ? nullptr
                             : domain->getInterface(static_cast<unsigned short>(classId - START_USER_CLASSES));
}

std::uint16_t oInterfaceManager::getRefId(unsigned short classId) {
    // Example: 99 gives 0, 100 gives 1 and 103 gives 4, so segment 0 belongs to System alone.
    return classId < START_USER_CLASSES ? 0 : static_cast<std::uint16_t>(classId - START_USER_CLASSES + 1);
}
