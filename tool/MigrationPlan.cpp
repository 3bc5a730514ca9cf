/*
 * Works out a migration plan from the database's class catalog and a new schema before anything is
 * written. The constructor matches classes by name after the declared class renames, gives each
 * kept class its id by its place, and appends the new classes after them. It then checks the new
 * bases of each kept class and matches members slot by slot, choosing for each new slot whether it
 * is zeroed, copied, converted as a number or retargeted. Any loss of data without a --drop, and
 * any change that does not convert, throws Refused. print lists the result class by class.
 */
#include "MigrationPlan.h"

#include <algorithm>

#include "NumberCodec.h"
#include "SchemaFile.h"
#include "schema/oInterface.h"

namespace {
// The values a number type holds exactly: integers within [least, most],
// or every value of a float or a double.
struct NumberRange {
    double least;
    double most;
    int floating;  // 0 an integer, 1 a float, 2 a double
};

// Integer types give their exact bounds. tFloat, and every type not listed, falls to a floating
// kind with no bounds; a type that reaches default counts as a double.
NumberRange rangeOf(oMember::types type) {
    switch (type) {
        case oMember::tShort: return {-32768.0, 32767.0, 0};
        case oMember::tUShort: return {0.0, 65535.0, 0};
        case oMember::tLong: return {-2147483648.0, 2147483647.0, 0};
        case oMember::tULong: return {0.0, 4294967295.0, 0};
        case oMember::tOctet: return {0.0, 255.0, 0};
        case oMember::tFloat: return {0, 0, 1};
        default: return {0, 0, 2};
    }
}

// True when every value of `from` is a value of `to`: a float holds the
// integers of up to 16 bits exactly, a double those of 32 bits.
bool widens(oMember::types from, oMember::types to) {
    // tUShort to tFloat widens, since 65535 is within 65535; tLong to tFloat does not, since
    // 2147483647 exceeds it. tShort to tULong does not, since -32768 is below 0. Every type widens
    // to a double kind, while a double never widens to a float.
    NumberRange a = rangeOf(from), b = rangeOf(to);
    if (b.floating == 2) return true;
    if (b.floating == 1) return a.floating == 1 || (a.floating == 0 && a.most <= 65535.0);
    return a.floating == 0 && b.least <= a.least && a.most <= b.most;
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    // The separator goes only between words: {"A", "B"} gives "A, B", and an empty list gives an
    // empty string.
    for (const std::string &word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}
}  // namespace

MigrationPlan::MigrationPlan(const ClassCatalog &catalog, const SchemaFile &schema, const Options &given)
    : options(given) {
    // Classes are matched first because checkBases compares the final ids of every plan. Members
    // are matched for every plan not dropped, including new classes, whose moves are then all
    // ZERO.
    matchClasses(catalog, schema);
    for (ClassPlan &plan : plans) {
        if (plan.oldClass != nullptr && !plan.dropped) checkBases(plan);
    }
    for (ClassPlan &plan : plans) {
        if (!plan.dropped) matchMembers(plan);
    }
    // Changing ids is refused while the schema names an object collection, because the objects
    // held by value in it keep the old ids.
    if (renumbers() && !schema.objectCollection().empty())
        throw Refused("a dropped class moves the ids of the classes after it, and the objects held by value in " +
                      schema.objectCollection() + " are not rewritten with them");
}

std::string MigrationPlan::newNameOf(const std::string &oldName) const {
    // A class with no declared rename keeps its name.
    auto renamed = options.classRenames.find(oldName);
    return renamed == options.classRenames.end() ? oldName : renamed->second;
}

// With Old=New declared, oldNameOf("New") is "Old" and oldNameOf("Old") is empty; a name that
// appears in no rename maps to itself.
std::string MigrationPlan::oldNameOf(const std::string &newName) const {
    for (const auto &rename : options.classRenames) {
        if (rename.second == newName) return rename.first;
    }
    // A class renamed away leaves its name free: a new class of that name is new.
    return options.classRenames.count(newName) != 0 ? std::string() : newName;
}

void MigrationPlan::matchClasses(const ClassCatalog &catalog, const SchemaFile &schema) {
    // Each class rename must name a class on both sides before any matching starts.
    for (const auto &rename : options.classRenames) {
        if (catalog.byName(rename.first) == nullptr)
            throw Refused("--rename " + rename.first + "=" + rename.second + ": the database has no class " +
                          rename.first);
        if (schema.byName(rename.second) == nullptr)
            throw Refused("--rename " + rename.first + "=" + rename.second + ": the new schema has no class " +
                          rename.second);
    }
    // Only the class of a member rename is checked here; matchMembers checks that its members
    // exist.
    for (const auto &renames : options.memberRenames) {
        if (catalog.byName(renames.first) == nullptr)
            throw Refused("--rename " + renames.first + "." + renames.second.begin()->first + "=" +
                          renames.second.begin()->second + ": the database has no class " + renames.first);
    }
    std::set<const oInterface *> matched;
    // Plans are pushed in catalog order, so the ids given below follow that order.
    for (const oInterface *cls : catalog.classes()) {
        ClassPlan plan;
        plan.oldName = cls->getName().c_str();
        plan.newName = newNameOf(plan.oldName);
        plan.oldId = plan.id = cls->getId();
        plan.oldClass = cls;
        plan.newClass = schema.byName(plan.newName);
        // A class missing from the new schema is refused unless its old name was given to --drop.
        // A dropped plan keeps id equal to oldId.
        if (plan.newClass == nullptr) {
            if (options.drops.count(plan.oldName) == 0)
                throw Refused("class " + plan.oldName +
                              " is not in the new schema: its objects would be dropped; give --drop " + plan.oldName +
                              " to drop them, or --rename " + plan.oldName + "=<new name>");
            plan.dropped = true;
            plans.push_back(plan);
            continue;
        }
        matched.insert(plan.newClass);
        plans.push_back(plan);
    }
    // A class's id is its place among the classes: those after a dropped
    // class move down.
    unsigned short next = ClassCatalog::FIRST_USER_CLASS;
    for (ClassPlan &plan : plans) {
        if (!plan.dropped) plan.id = next++;
    }
    // Schema classes that matched no old class are new and take the next ids after the kept ones.
    for (const oInterface *cls : schema.classes()) {
        if (matched.count(cls) != 0) continue;
        ClassPlan plan;
        plan.newName = cls->getName().c_str();
        plan.newClass = cls;
        plan.id = next++;
        plans.push_back(plan);
    }
}

void MigrationPlan::checkBases(ClassPlan &plan) const {
    std::vector<std::string> before, after;
    const oArray<oInterface *> &oldBases = plan.oldClass->getBases();
    // Old bases are mapped to their new names, so a base that was only renamed is not reported as
    // a change.
    for (unsigned long i = 0; i < oldBases.getCount(); ++i)
        before.push_back(newNameOf(oldBases[i]->getName().c_str()));
    const oArray<oInterface *> &newBases = plan.newClass->getBases();
    for (unsigned long i = 0; i < newBases.getCount(); ++i) {
        after.push_back(newBases[i]->getName().c_str());
        // The runtime finds a class's bases among the classes before it.
        const ClassPlan *base = planOf(newBases[i]);
        // A new base with no plan, or with an id not below this class's id, is refused. A class at
        // id 5 whose new base gets id 7 fails here.
        if (base == nullptr || base->id >= plan.id)
            throw Refused("class " + plan.newName + ": its new base " + after.back() +
                          " comes after it in the database (a base must have a lower class id)");
    }
    // The bases line is set only when the lists differ, with "none" for an empty list, as in "none
    // -> Shape".
    if (before == after) return;
    plan.bases = (before.empty() ? std::string("none") : joined(before)) + " -> " +
                 (after.empty() ? std::string("none") : joined(after));
}

const MigrationPlan::ClassPlan *MigrationPlan::planOf(const oInterface *newClass) const {
    for (const ClassPlan &plan : plans) {
        if (plan.newClass == newClass) return &plan;
    }
    return nullptr;
}

const MigrationPlan::ClassPlan *MigrationPlan::planOfOld(const std::string &oldName) const {
    for (const ClassPlan &plan : plans) {
        // Only plans with an old class can match; new classes have an empty oldName.
        if (plan.oldClass != nullptr && plan.oldName == oldName) return &plan;
    }
    return nullptr;
}

// Works by recursion into the bases first, then adds the class's own persistent members of kind 0,
// so base members precede the class's own. matchMembers indexes the result in step with slotsOf's
// slots.
std::vector<std::string> MigrationPlan::ownersOf(const oInterface *cls) {
    std::vector<std::string> owners;
    if (cls == nullptr) return owners;
    const oArray<oInterface *> &bases = cls->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        std::vector<std::string> inherited = ownersOf(bases[i]);
        owners.insert(owners.end(), inherited.begin(), inherited.end());
    }
    const oArray<oMember *> &members = cls->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        if (members[i]->getKind() == 0 && members[i]->isPersistent()) owners.push_back(cls->getName().c_str());
    }
    return owners;
}

MigrationPlan::SlotMove MigrationPlan::convert(const ClassPlan &plan, const ClassCatalog::Slot &from,
                                               const ClassCatalog::Slot &to, const std::string &member) const {
    SlotMove move;
    move.fill = COPY;
    std::string where = plan.newName + "." + member + ": ";
    std::string before = ClassCatalog::typeName(from.type, from.embedded);
    std::string after = ClassCatalog::typeName(to.type, to.embedded);
    // Any number type converts to any other: a different type becomes NUMBER, whose values are
    // judged elsewhere, and the same type stays COPY. Every other type must stay the same type.
    if (NumberCodec::isNumber(from.type) && NumberCodec::isNumber(to.type)) {
        if (from.type != to.type) move.fill = NUMBER;
        return move;
    }
    if (from.type != to.type) throw Refused(where + before + " does not convert to " + after);
    if (from.type == oMember::tRef) {
        // A reference whose old target, after the renames, is still the new target stays COPY.
        // Example: with Old=New, a reference to Old that now points to New is copied, while one
        // now pointing to any other class is RETARGET.
        if (newNameOf(ClassCatalog::plainName(from.embedded)) != ClassCatalog::plainName(to.embedded)) {
            move.fill = RETARGET;
            move.target = to.target;
        }
        return move;
    }
    if (from.type == oMember::tObject) {
        // An embedded value must keep its collection kind, and for kind 0 its class must match
        // after the renames.
        int kind = ClassCatalog::collectionKind(from.embedded);
        if (kind != ClassCatalog::collectionKind(to.embedded))
            throw Refused(where + before + " does not convert to " + after + ": the kind of value changes");
        if (kind == 0 && newNameOf(ClassCatalog::plainName(from.embedded)) != ClassCatalog::plainName(to.embedded))
            throw Refused(where + before + " does not convert to " + after + ": the embedded class changes");
    }
    return move;
}

void MigrationPlan::matchMembers(ClassPlan &plan) {
    plan.newSlots = ClassCatalog::slotsOf(plan.newClass);
    plan.oldSlots = ClassCatalog::slotsOf(plan.oldClass);
    std::vector<std::string> newOwners = ownersOf(plan.newClass);
    std::vector<std::string> oldOwners = ownersOf(plan.oldClass);
    std::vector<bool> used(plan.oldSlots.size(), false);
    // Each member rename of this class must name an old slot.
    for (const auto &rename : options.memberRenames[plan.oldName]) {
        bool known = std::any_of(plan.oldSlots.begin(), plan.oldSlots.end(),
                                 [&](const ClassCatalog::Slot &slot) { return slot.name == rename.first; });
        if (!known)
            throw Refused("--rename " + plan.oldName + "." + rename.first + "=" + rename.second +
                          ": the class has no member " + rename.first);
    }
    // For each new slot, the old owner comes from oldNameOf and the old member name from the
    // reverse of the member renames. Example: with Shape.w=width, the new slot width owned by
    // Shape looks for old member w.
    for (std::size_t i = 0; i < plan.newSlots.size(); ++i) {
        const ClassCatalog::Slot &slot = plan.newSlots[i];
        bool own = newOwners[i] == plan.newName;
        std::string owner = oldNameOf(newOwners[i]);
        std::string oldMember = slot.name;
        const auto &renames = options.memberRenames[owner];
        for (const auto &rename : renames) {
            if (rename.second == slot.name) oldMember = rename.first;
        }
        // A new slot whose name was itself renamed away, such as w when Shape.w=width is declared,
        // has no old source and starts as zero.
        if (renames.count(slot.name) != 0 && oldMember == slot.name) oldMember.clear();  // renamed away
        SlotMove move;
        // The first pass wants the same owner and name. used keeps each old slot feeding at most
        // one new slot.
        for (std::size_t j = 0; j < plan.oldSlots.size() && !oldMember.empty(); ++j) {
            if (used[j] || oldOwners[j] != owner || plan.oldSlots[j].name != oldMember) continue;
            used[j] = true;
            move = convert(plan, plan.oldSlots[j], slot, slot.name);
            move.source = static_cast<int>(j);
            const ClassCatalog::Slot &from = plan.oldSlots[j];
            if (own && oldMember != slot.name) plan.renamed.push_back(oldMember + " -> " + slot.name);
            if (own && move.fill == NUMBER)
                plan.retyped.push_back(slot.name + ": " + ClassCatalog::typeName(from.type, from.embedded) + " -> " +
                                       ClassCatalog::typeName(slot.type, slot.embedded) +
                                       (widens(from.type, slot.type) ? " (widened)" : " (checked for every object)"));
            if (own && move.fill == RETARGET)
                plan.retyped.push_back(slot.name + ": " + ClassCatalog::typeName(from.type, from.embedded) + " -> " +
                                       ClassCatalog::typeName(slot.type, slot.embedded) +
                                       " (checked for every object)");
        }
        // A member that moved between the class and one of its bases keeps
        // its values in the class's objects.
        for (std::size_t j = 0; j < plan.oldSlots.size() && move.source < 0 && !oldMember.empty(); ++j) {
            if (used[j] || plan.oldSlots[j].name != oldMember) continue;
            used[j] = true;
            move = convert(plan, plan.oldSlots[j], slot, slot.name);
            move.source = static_cast<int>(j);
            if (own) plan.moved.push_back(slot.name + " (from " + oldOwners[j] + ")");
        }
        // A slot with no source stays ZERO; it is listed as added only for the class's own
        // members.
        if (move.source < 0 && own)
            plan.added.push_back(slot.name + ": " + ClassCatalog::typeName(slot.type, slot.embedded));
        plan.moves.push_back(move);
    }
    // Old slots that feed no new slot lose their values, so each is refused unless its
    // "Class.member" was given to --drop.
    for (std::size_t j = 0; j < plan.oldSlots.size(); ++j) {
        if (used[j]) continue;
        bool inherited = oldOwners[j] != plan.oldName;
        // A member its base loses is told in the base's plan.
        const ClassPlan *owner = planOfOld(oldOwners[j]);
        // When the class still derives from the old owner's new class, that owner's own plan
        // reports the loss or refuses it.
        if (inherited && owner != nullptr && ClassCatalog::derivesFrom(plan.newClass, owner->newClass)) continue;
        std::string member = plan.oldName + "." + plan.oldSlots[j].name;
        if (options.drops.count(member) == 0)
            throw Refused("member " + member +
                          (inherited
                               ? " (inherited from " + oldOwners[j] + ") is no longer a member of " + plan.newName
                               : std::string(" is not in the new schema")) +
                          ": its values would be dropped; give --drop " + member + " to drop them" +
                          (inherited ? "" : ", or --rename " + member + "=<new name>"));
        plan.removed.push_back(plan.oldSlots[j].name + ": " +
                               ClassCatalog::typeName(plan.oldSlots[j].type, plan.oldSlots[j].embedded) +
                               (inherited ? " (inherited from " + oldOwners[j] + ")" : ""));
    }
    // Example: own old slots 2 and 3 kept as sources 3 and 2 give an unsorted list, so reordered
    // is set.
    std::vector<int> kept;
    for (std::size_t i = 0; i < plan.moves.size(); ++i) {
        int source = plan.moves[i].source;
        if (source >= 0 && newOwners[i] == plan.newName) kept.push_back(source);
    }
    plan.reordered = !std::is_sorted(kept.begin(), kept.end());
    // Only a slot whose bytes move or change needs its records written again.
    bool same = plan.oldSlots.size() == plan.newSlots.size();
    // A record can stay as it is only when slot i takes old slot i, copied or retargeted, and the
    // counts match; adding, removing, moving or number-converting any slot forces a rewrite.
    for (std::size_t i = 0; same && i < plan.moves.size(); ++i) {
        same = plan.moves[i].source == static_cast<int>(i) &&
               (plan.moves[i].fill == COPY || plan.moves[i].fill == RETARGET);
    }
    // A new class has no records, so it is never rewritten.
    plan.rewrite = plan.oldClass != nullptr && !same;
}

const oInterface *MigrationPlan::newClassOf(unsigned short oldId) const {
    for (const ClassPlan &plan : plans) {
        // An unknown old id also gives null.
        if (plan.oldClass != nullptr && plan.oldId == oldId) return plan.newClass;  // null for a dropped class
    }
    return nullptr;
}

bool MigrationPlan::renumbers() const {
    for (const ClassPlan &plan : plans) {
        // Dropped classes and new classes are ignored; only a kept class whose id moved counts.
        if (plan.oldClass != nullptr && !plan.dropped && plan.id != plan.oldId) return true;
    }
    return false;
}

// Each class starts a line with its new id and name. New and dropped classes take one line each; a
// kept class adds its rename and old-id notes and whether its records change, then one indented
// line per detail.
void MigrationPlan::print(std::ostream &out) const {
    for (const ClassPlan &plan : plans) {
        out << plan.id << " " << plan.newName;
        if (plan.oldClass == nullptr) {
            out << ": new class\n";
            continue;
        }
        if (plan.dropped) {
            out << ": dropped, " << plan.objects << (plan.objects == 1 ? " object" : " objects") << " deleted\n";
            continue;
        }
        if (plan.oldName != plan.newName) out << " (renamed from " << plan.oldName << ")";
        if (plan.oldId != plan.id) out << " (class id " << plan.oldId << " before)";
        if (plan.rewrite)
            out << ": " << plan.objects << (plan.objects == 1 ? " object" : " objects") << " to rewrite\n";
        else
            out << ": records unchanged\n";
        auto list = [&out](const char *what, const std::vector<std::string> &items) {
            for (const std::string &item : items) out << "  " << what << " " << item << "\n";
        };
        list("added  ", plan.added);
        list("removed", plan.removed);
        list("renamed", plan.renamed);
        list("retyped", plan.retyped);
        list("moved  ", plan.moved);
        if (!plan.bases.empty()) out << "  bases   " << plan.bases << "\n";
        if (plan.reordered) out << "  reordered\n";
    }
}
