/*
 * Turns a compiler-encoded type name into a member type and, for a class, the interface registered
 * under its plain name. getClearTypeName strips the length prefix, typeOf parses the result, and
 * assign repeats the strip to look the interface up through the registry.
 */
#include "schema/oDynaObject.h"

#include <cstring>

#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"

oDynaObject::oDynaObject(const char *encodedName, oDomain *domain) : type(oMember::tNone), iface(nullptr) {
    assign(encodedName, domain);
}

void oDynaObject::getClearTypeName(const char *encodedName, d_String &plainName) {
    plainName = "";
    if (encodedName == nullptr) return;
    const char *cursor = encodedName;
    if (*cursor == 't') ++cursor;
    unsigned long length = 0;
    int digits = 0;
    // At most three digits form the length: "8d_String" gives length 8 and copies "d_String".
    while (digits < 3 && *cursor >= '0' && *cursor <= '9') {
        length = length * 10 + static_cast<unsigned long>(*cursor - '0');
        ++cursor;
        ++digits;
    }
    // With no digits, as in "i" or "P6oQItem", the name stays empty; parseType then yields tObject
    // and assign stops at its empty check.
    if (digits == 0) return;
    // Never copy past the end of the encoded name, whatever length it claims.
    unsigned long available = std::strlen(cursor);
    if (length > available) length = available;
    plainName.set(cursor, 0, length);
    plainName.set("", length, 1);
}

oMember::types oDynaObject::typeOf(const char *encodedName) {
    d_String plainName;
    getClearTypeName(encodedName, plainName);
    return oMember::parseType(plainName.c_str());
}

void oDynaObject::assign(const char *encodedName, oDomain *domain) {
    type = typeOf(encodedName);
    iface = nullptr;
    // Only class types carry an interface; every other type keeps it null.
    if (type != oMember::tObject) return;
    d_String plainName;
    getClearTypeName(encodedName, plainName);
    if (plainName.empty()) return;
    unsigned long angle = plainName.find("<");
    if (angle != d_String::NOT_FOUND) {
        plainName.truncate(angle);
        plainName.set("", angle, 1);
    }
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    // Without a registry instance the interface stays null.
    if (registry != nullptr) iface = registry->searchInterface(domain, plainName.c_str());
}

oDomain *oDynaObject::domainOf(const oInterface *iface) { return iface == nullptr ? nullptr : iface->getDomain(); }
