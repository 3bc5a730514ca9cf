#ifndef TALVOR_SCHEMA_OSYSTEMCLASS_H
#define TALVOR_SCHEMA_OSYSTEMCLASS_H

#include <cstddef>

#include "schema/oMember.h"

// One row of a table of System classes: the class, the System class it
// derives from, its members one row each, and the figures of the compiled C++
// class its objects live in. The collections and the dictionary register
// their System classes from such tables, in the order that gives the ids.
class oSystemClass {
public:
    // The offset of a member the table cannot name in the compiled class (a
    // member of a template): its place is not checked.
    static constexpr unsigned long ANY_OFFSET = ~0ul;

    struct Member {
        const char *name;
        oMember::types type;
        oMember::persistent pers;
        const char *embedded;  // "domain::interface", or nullptr
        unsigned long offset;  // where the compiler put it, or ANY_OFFSET
    };

    template <std::size_t N>
    constexpr oSystemClass(const char *name, bool persistent, const char *base, const Member (&members)[N],
                           unsigned long size, unsigned long alignment)
        : name(name),
          persistent(persistent),
          base(base),
          members(members),
          memberCount(N),
          size(size),
          alignment(alignment) {}
    constexpr oSystemClass(const char *name, const char *base, unsigned long size, unsigned long alignment)
        : name(name),
          persistent(false),
          base(base),
          members(nullptr),
          memberCount(0),
          size(size),
          alignment(alignment) {}

    // Registers the classes of the rows in the System domain, in order;
    // false at the first one that does not agree with its compiled class or
    // that the registry refuses.
    template <std::size_t N>
    static bool registerAll(const oSystemClass (&rows)[N]) {
        for (const oSystemClass &row : rows) {
            if (!row.registerClass()) return false;
        }
        return true;
    }

private:
    bool registerClass() const;

    const char *name;
    bool persistent;   // an object of its own, laid out after the object header
    const char *base;  // a System class registered before, or nullptr
    const Member *members;
    std::size_t memberCount;
    unsigned long size;  // sizeof and alignof of the compiled class
    unsigned long alignment;
};

#endif
