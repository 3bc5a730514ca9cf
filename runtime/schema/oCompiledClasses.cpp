/*
 * Keeps a registry of class descriptions compiled into the program and checks each class
 * description read from a database against the compiled one of the same name. Registration objects
 * add their arrays under a mutex and take them out again when destroyed. check compares bases in
 * order, descends into each stored base that has a compiled form, then compares the non-method
 * members in order, and raises a mismatch error for the first difference. A class that passes, or
 * has no compiled form, is marked so later checks return at once.
 */
#include "schema/oCompiledClasses.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/d_Error.h"
#include "core/oMutex.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"

namespace {
// The verdict kept in a class description once it was compared (or found to
// have no compiled description). A difference is not kept: every use raises.
const std::uint8_t VERDICT_PASSED = 1;

// Built on first use, so that registrations made while static objects are
// constructed find it whatever the order of the files.
struct Registry {
    TALVOR_MUTEX(mutex);
    std::map<std::string, const oCompiledClass *> classes;
};

Registry &registry() {
    // The language runs this initialization once, even when several threads make the first call
    // together.
    static Registry instance;
    return instance;
}

// Indexed by member type code; text() prints "type N" for a code beyond the table.
const char *const TYPE_NAMES[oMember::TYPE_COUNT] = {
    "none",    "short",  "unsigned short", "long",  "unsigned long", "float",  "double", "char",      "octet",
    "boolean", "string", "reference",      "array", "vector",        "binary", "object", "parameter", "pointer",
};

// The interface part of "domain::interface". The domain is the name of the
// database the description was written for, which a database opened under
// another folder name does not share, so only the interface is compared.
std::string interfaceOf(const char *qualified) {
    if (qualified == nullptr) return std::string();
    const char *name = qualified;
    // "Shop::Customer" gives "Customer", "a::b::c" keeps only "c", and text without "::" comes
    // back whole.
    for (const char *found = std::strstr(name, "::"); found != nullptr; found = std::strstr(name, "::")) {
        name = found + 2;
    }
    return std::string(name);
}

// One member as both sides are compared and reported.
struct MemberView {
    std::string name;
    unsigned type;
    std::string embedded;
    bool persistent;

    bool operator==(const MemberView &other) const {
        // All four fields count, so a member that only turned transient is still a difference.
        return name == other.name && type == other.type && embedded == other.embedded &&
               persistent == other.persistent;
    }
    // `"email" (string)`, `"owner" (d_Ref<Person>)`, `"notes" (d_Varray, transient)`.
    std::string text() const {
        std::string kind = type < oMember::TYPE_COUNT ? TYPE_NAMES[type] : "type " + std::to_string(type);
        // A reference shows its target inside d_Ref<>; an embedded object shows only its interface
        // name.
        if (type == oMember::tRef && !embedded.empty()) kind = "d_Ref<" + embedded + ">";
        if (type == oMember::tObject && !embedded.empty()) kind = embedded;
        if (!persistent) kind += ", transient";
        return "\"" + name + "\" (" + kind + ")";
    }
};

MemberView viewOf(const oCompiledMember &member) {
    // The domain part is dropped here, so only the interface names are compared.
    return MemberView{member.name, member.type, interfaceOf(member.embedded), member.persistent};
}

MemberView viewOf(const oMember &member) {
    const oInterface *embedded = member.getEmbeddedInterface();
    return MemberView{member.getName().c_str(), static_cast<unsigned>(member.getType()),
                      embedded != nullptr ? embedded->getName().c_str() : std::string(), member.isPersistent()};
}

// The first difference found: the class it lies in, what it names
// ("member=x" or "base=y") and what each side says.
struct Difference {
    std::string className;
    std::string subject;
    std::string explanation;
};

bool compareClass(const oCompiledClass &compiled, const oInterface &stored, Difference &found);

bool compareBases(const oCompiledClass &compiled, const oInterface &stored, Difference &found) {
    const oArray<oInterface *> &bases = stored.getBases();
    // Runs to the longer list, so an extra base on either side is reported at the first position
    // the other lacks.
    unsigned long count = bases.getCount() > compiled.baseCount ? bases.getCount() : compiled.baseCount;
    for (unsigned long i = 0; i < count; ++i) {
        const char *mine = i < compiled.baseCount ? compiled.bases[i] : nullptr;
        const char *theirs = i < bases.getCount() ? bases[i]->getName().c_str() : nullptr;
        // Bases must match name by name at the same position, so swapped bases count as a
        // difference.
        if (mine != nullptr && theirs != nullptr && std::strcmp(mine, theirs) == 0) continue;
        std::string position = "base " + std::to_string(i + 1);
        std::string compiledSide =
            mine != nullptr ? "derives from \"" + std::string(mine) + "\" as " + position : "has no " + position;
        // With compiled bases A, B and stored A only, at i=1 this gives "the compiled class
        // derives from "B" as base 2, the database's description has no base 2".
        std::string storedSide = theirs == nullptr ? "has no " + position
                                 : mine != nullptr ? "from \"" + std::string(theirs) + "\""
                                                   : "derives from \"" + std::string(theirs) + "\"";
        found.className = compiled.name;
        found.subject = std::string("base=") + (mine != nullptr ? mine : theirs);
        found.explanation = "the compiled class " + compiledSide + ", the database's description " + storedSide;
        return true;
    }
    // Only once all direct bases match are they checked in depth, so a difference inside a base is
    // reported under that base's name; a base without a compiled form is not descended into.
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        const oCompiledClass *base = oCompiledClasses::find(bases[i]->getName().c_str());
        if (base != nullptr && compareClass(*base, *bases[i], found)) return true;
    }
    return false;
}

bool compareMembers(const oCompiledClass &compiled, const oInterface &stored, Difference &found) {
    // Methods are never stored; a class read from a database has none.
    std::vector<const oMember *> own;
    const oArray<oMember *> &members = stored.getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        // Only members of kind 0 enter the list, so other kinds affect neither the count nor the
        // positions.
        if (members[i]->getKind() == 0) own.push_back(members[i]);
    }
    unsigned long count = own.size() > compiled.memberCount ? own.size() : compiled.memberCount;
    for (unsigned long i = 0; i < count; ++i) {
        bool inMine = i < compiled.memberCount;
        bool inTheirs = i < own.size();
        // A missing side becomes an empty view; only the other side's name and text are then used.
        MemberView mine = inMine ? viewOf(compiled.members[i]) : MemberView{};
        MemberView theirs = inTheirs ? viewOf(*own[i]) : MemberView{};
        if (inMine && inTheirs && mine == theirs) continue;
        std::string position = "member " + std::to_string(i + 1);
        found.className = compiled.name;
        // The subject names the compiled member when there is one, otherwise the stored one.
        found.subject = "member=" + (inMine ? mine.name : theirs.name);
        found.explanation = "the compiled class " +
                            (inMine ? "declares " + position + " as " + mine.text() : "has no " + position) +
                            ", the database's description " +
                            (inTheirs ? (inMine ? "as " : "declares it as ") + theirs.text() : "has no " + position);
        return true;
    }
    return false;
}

bool compareClass(const oCompiledClass &compiled, const oInterface &stored, Difference &found) {
    // Bases come first, so a base difference is reported before any member of this class is looked
    // at.
    return compareBases(compiled, stored, found) || compareMembers(compiled, stored, found);
}
}  // namespace

oCompiledClasses::Registration::Registration(const oCompiledClass *classes, unsigned long count)
    : classes(classes), count(count) {
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    // emplace keeps an entry already present, so a later registration under the same name does not
    // replace the first.
    for (unsigned long i = 0; i < count; ++i) all.classes.emplace(classes[i].name, &classes[i]);
}

oCompiledClasses::Registration::~Registration() {
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    for (unsigned long i = 0; i < count; ++i) {
        auto entry = all.classes.find(classes[i].name);
        // Only an entry that points into this registration's own array is erased, so destroying
        // one registration never removes a class another registration added.
        if (entry != all.classes.end() && entry->second == &classes[i]) all.classes.erase(entry);
    }
}

const oCompiledClass *oCompiledClasses::find(const char *className) {
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    auto entry = all.classes.find(className);
    return entry == all.classes.end() ? nullptr : entry->second;
}

void oCompiledClasses::check(const oInterface &stored) {
    if (stored.getCompiledVerdict() == VERDICT_PASSED) return;
    // The System classes describe the runtime's own records.
    const oCompiledClass *compiled =
        stored.getId() < oInterfaceManager::START_USER_CLASSES ? nullptr : find(stored.getName().c_str());
    Difference found;
    // No compiled form and no difference both mark the description as passed.
    if (compiled == nullptr || !compareClass(*compiled, stored, found)) {
        stored.setCompiledVerdict(VERDICT_PASSED);
        return;
    }
    // A member difference reads, for example, " (class=Person, member=email): the compiled class
    // declares member 2 as "email" (string), the database's description as "email" (binary)".
    std::string detail = " (class=" + found.className + ", " + found.subject + "): " + found.explanation;
    std::string className = stored.getName().c_str();
    // When the difference lies in a base, e.g. Person while checking Manager, "; Person is a base
    // of Manager" is added.
    if (found.className != className) detail += "; " + found.className + " is a base of " + className;
    detail += ". The class changed since the database was created.";
    d_Error::raise(d_Error_DatabaseClassMismatch, [&](d_Error &error) { error << detail.c_str(); });
}
