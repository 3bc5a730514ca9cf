#ifndef TALVOR_TOOL_CLASSCATALOG_H
#define TALVOR_TOOL_CLASSCATALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/oObjectId.h"
#include "collections/oCollectionClasses.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"

class oDomain;
class oInterface;

// The classes of an open database as its system dictionary registered them
// in the database's domain, with the System classes beside them, and the
// slots of their records worked out from the member descriptions alone:
// the bases' slots first (the first base's first), then the class's own
// persistent members in order.
class ClassCatalog {
public:
    struct Slot {
        std::string name;
        oMember::types type;
        unsigned long offset;  // in the record
        unsigned long size;
        std::string embedded;      // "domain::Class" for references and embedded members
        const oInterface *target;  // the class `embedded` names, when it is known
    };
    static constexpr std::uint16_t FIRST_USER_CLASS = oInterfaceManager::START_USER_CLASSES;
    static constexpr std::uint16_t BLOCK_CLASS = oCollectionClasses::BLOCK_ID;
    static constexpr std::uint16_t DATABASE_CLASS = 7;
    static constexpr std::uint16_t SEGMENT_CLASS = 10;

    // Without a domain only the System classes are known.
    explicit ClassCatalog(oDomain *domain);

    // The database's classes in id order (100, 101, ...).
    const std::vector<const oInterface *> &classes() const { return userClasses; }
    // A class of the database or of the System domain; null when unknown.
    const oInterface *byId(unsigned short id) const;
    const oInterface *byName(const std::string &name) const;
    // The class's name, or "class N" for an unknown id.
    std::string nameOf(unsigned short id) const;
    // An identifier as the tool prints it: Class#record, with @dbN behind
    // for another database's object; empty for a null identifier.
    std::string identifier(const oObjectId &oid) const;
    // The reference segment that holds the entries of a class's objects.
    static unsigned long refSegmentOf(unsigned short classId);

    static std::vector<Slot> slotsOf(const oInterface *cls);
    static unsigned long recordSize(const std::vector<Slot> &slots);
    // True when cls is base or derives from it.
    static bool derivesFrom(const oInterface *cls, const oInterface *base);
    // A member's stored type in words: "string", "reference to Author", ...
    static std::string typeName(oMember::types type, const std::string &embedded);
    // The class name of "domain::Class".
    static std::string plainName(const std::string &embedded);
    static bool isCollection(const Slot &slot) { return collectionKind(slot.embedded) != 0; }
    // 1 for a sequence (d_Varray), 2 for a dictionary, 0 for neither.
    static int collectionKind(const std::string &embedded);

private:
    static void addSlots(const oInterface *cls, std::vector<Slot> &slots, unsigned long &offset);

    oDomain *domain;
    oDomain *system;
    std::vector<const oInterface *> userClasses;
};

#endif
