/*
 * Turns the parsed ODL tree into a database. translate first checks the target folder, the
 * overwrite question and the four sizes. It then describes every declaration as an oClass,
 * registered in oInterfaceManager under the database name as domain, and finally creates the files
 * through d_Database::create. describeSchema makes two passes: describe adds the classes in source
 * order, so a base class must be declared before the class that extends it, and resolveReferences
 * then links single-valued relationships to targets declared later. Every failure sets
 * creationFailed; a d_Error thrown by pointer is printed with its chain of details and then
 * deleted.
 */
#include "TALVOR_OutputLanguage.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "FileUtility.h"
#include "Node.h"
#include "ParseRule.h"
#include "SegmentSize.h"
#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/d_Project.h"
#include "database/oDatabaseFiles.h"
#include "database/oTalvor.h"
#include "schema/oClass.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"
#include "storage/oStorage.h"

namespace {
const char VARRAY_CLASS[] = "System::d_Varray";
const char DICTIONARY_CLASS[] = "System::d_Dictionary";

struct LiteralCode {
    const char *odl;
    int code;
};
// Several ODL types share one storage code: timestamp is stored as an unsigned long, and date,
// time and interval are stored as strings.
const LiteralCode LITERAL_CODES[] = {
    {"short", oMember::tShort},     {"unsigned short", oMember::tUShort},
    {"long", oMember::tLong},       {"unsigned long", oMember::tULong},
    {"timestamp", oMember::tULong}, {"float", oMember::tFloat},
    {"double", oMember::tDouble},   {"char", oMember::tChar},
    {"octet", oMember::tOctet},     {"boolean", oMember::tBoolean},
    {"string", oMember::tString},   {"date", oMember::tString},
    {"time", oMember::tString},     {"interval", oMember::tString},
    {"binary", oMember::tBinary},
};

// The child exists only for a collection-typed member, and it also tells how the member's values
// are laid out: [name, ...] instead of [type, name, ...].
Node *collectionOf(const Node *member) {
    for (Node *child : member->subNodes) {
        if (child->name == "aCollection") return child;
    }
    return nullptr;
}

// "domain::type", composed in the scratch buffer.
d_String qualified(d_Binary &scratch, const d_String &domain, const d_String &type) {
    scratch.clear();
    scratch.set(domain.c_str(), 0, domain.length());
    scratch.set("::", scratch.getLength(), 2);
    scratch.set(type.c_str(), scratch.getLength(), type.length() + 1);  // with its terminator
    return d_String(scratch.data());
}

bool isClassParameter(const Node *child) {
    return child->name == "extent" || child->name == "start" || child->name == "step";
}

void printChain(d_Error *error) {
    for (d_Error *each = error; each != nullptr; each = each->get_detail()) {
        std::cout << "Database error: " << each->what() << "\n";
    }
}
}  // namespace

// Any name not in the table, such as a user class, gives -1; addMember then stores that member as
// an object.
int TALVOR_OutputLanguage::translateLiteral(const d_String &type) {
    for (const LiteralCode &literal : LITERAL_CODES) {
        if (type == literal.odl) return literal.code;
    }
    return -1;
}

void TALVOR_OutputLanguage::translate(Node *root, const d_String &databaseName, int dataStart, int dataStep,
                                      int refStart, int refStep) {
    // Reset on entry so that each call reports only its own outcome.
    creationFailed = false;
    try {
        oTalvor environment;
        d_String dir;
        d_String db;
        ParseRule::extractPath(databaseName, dir, db);
        std::cout << "\n\nTALVOR: Generating database <" << db << ">...";
        // A folder holds one database: the files there belong to another
        // one, which neither the question nor -ove may overwrite.
        d_String other = oDatabaseFiles::folderDatabase(dir);
        // An empty name means the folder holds no database yet.
        if (!other.empty() && other != db) {
            creationFailed = true;
            std::cout << "\nNo database created: the folder <" << (dir.empty() ? d_String("./") : dir)
                      << "> holds the database <" << other << ">, and a folder holds one database.";
            return;
        }
        // A refusal returns without setting creationFailed, so declining is not reported as a
        // failure; the cancel answer ends the process inside ExistFile.
        if (!FileUtility::ExistFile(oStorage::systemFile(dir).c_str())) return;
        // The || stops at the first bad size, so only that one is printed.
        if (!SegmentSize::check("-ds", dataStart) || !SegmentSize::check("-dt", dataStep) ||
            !SegmentSize::check("-rs", refStart) || !SegmentSize::check("-rt", refStep)) {
            creationFailed = true;
            return;
        }

        // The schema is described before create is called, so a schema error stops the run before
        // any database call.
        if (!describeSchema(root, db)) {
            creationFailed = true;
            return;
        }
        d_Database database;
        d_Project project;
        database.create(project, databaseName.c_str(), dataStart, dataStep, refStart, refStep);
    } catch (d_Error *error) {
        printChain(error);
        delete error;
        creationFailed = true;
        std::cout << "No database created: the runtime reported the errors above.";
    } catch (...) {
        creationFailed = true;
        std::cout << "\nUnknown Error: shutdown schemac...\n";
        std::cout << "No database created.";
    }
}

bool TALVOR_OutputLanguage::describeSchema(Node *root, const d_String &domain) {
    d_Binary scratch(d_String::DEFAULT_SIZE, d_String::DEFAULT_STEP);
    for (Node *declaration : root->subNodes) {
        if (!describe(declaration, domain, scratch)) return false;
    }
    for (Node *declaration : root->subNodes) resolveReferences(declaration, domain);
    return true;
}

bool TALVOR_OutputLanguage::describe(Node *declaration, const d_String &domain, d_Binary &scratch) {
    // Declarations are described one at a time, and this flag holds the kind of the current one.
    isAbstract = declaration->name == "interface";
    // Owned here until the registry takes it.
    std::unique_ptr<oClass> described(new oClass(declaration->values[0].c_str()));
    std::cout << "\n  Generating persistent class <" << declaration->values[0] << ">";
    if (isAbstract) described->set_abstract();

    oInterfaceManager *registry = oInterfaceManager::getInstance();
    const oVector<Node *> &children = declaration->subNodes;
    unsigned long next = 0;
    // The parser adds children in a fixed order: the extends node, then the class parameters, then
    // the members, so one index walks through them in that order.
    if (next < children.size() && children[next]->name == "extends") {
        oInterface *found = registry->searchInterface(domain.c_str(), children[next]->values[0].c_str());
        // found is null when the name is not yet registered in this domain; the cast also yields
        // null when the entry is not an oClass.
        oClass *base = dynamic_cast<oClass *>(found);
        if (base == nullptr) {
            std::cout << "\nNo database created: the base class <" << children[next]->values[0] << "> of <"
                      << declaration->values[0] << "> is not declared before it.";
            return false;
        }
        described->addBase(base);
        ++next;
    } else {
        described->makePersistent();
    }
    for (; next < children.size() && isClassParameter(children[next]); ++next) {
        const Node *parameter = children[next];
        if (parameter->name == "extent") continue;
        // For example, "4096" gives 4096 and passes; "abc" gives 0, which also passes; "-1" fails
        // with "start of class <X> is -1".
        int size = SegmentSize::read(parameter->values[0].c_str());
        std::string what =
            std::string(parameter->name.c_str()) + " of class <" + declaration->values[0].c_str() + ">";
        if (!SegmentSize::check(what.c_str(), size)) return false;
        if (parameter->name == "start") described->setRefSegStart(static_cast<unsigned long>(size));
        if (parameter->name == "step") described->setRefSegStep(static_cast<unsigned long>(size));
    }
    // The remaining children are members; addMember ignores the methods among them.
    for (; next < children.size(); ++next) addMember(described.get(), children[next], domain, scratch);
    // A second declaration of a registered name is not registered again.
    if (registry->registerInterface(domain.c_str(), described.get())) described.release();
    return true;
}

// A relationship to a class declared after its own (or to its own) found no
// target when it was described: it gets it now that every class is there, so
// that the dictionary names it and queries can follow the reference.
void TALVOR_OutputLanguage::resolveReferences(Node *declaration, const d_String &domain) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    oInterface *described = registry->searchInterface(domain.c_str(), declaration->values[0].c_str());
    if (described == nullptr) return;
    for (Node *member : declaration->subNodes) {
        // Collection relationships are skipped: they have no target, and their values[1] is not
        // the member name.
        if (member->name != "relationship" || collectionOf(member) != nullptr) continue;
        oMember *reference = described->searchMember(member->values[1].c_str());
        if (reference == nullptr) continue;
        reference->resolveReference(registry->searchInterface(domain.c_str(), member->values[0].c_str()));
    }
}

void TALVOR_OutputLanguage::addMember(oClass *described, Node *member, const d_String &domain, d_Binary &scratch) {
    bool isAttribute = member->name == "attribute";
    // Only attributes and relationships become properties.
    if (!isAttribute && member->name != "relationship") return;  // methods are not stored
    const oVector<d_String> &values = member->values;
    // In the collection layout, values[0] is the member name.
    if (const Node *collection = collectionOf(member)) {
        // set, list, bag and array all become a variable array, as in the
        // generated C++ class; a dictionary stays a dictionary.
        const char *kind = collection->values[0] == "dictionary" ? DICTIONARY_CLASS : VARRAY_CLASS;
        described->addProperty(values[0].c_str(), oMember::tObject, oMember::PERSISTENT, d_String(kind));
        return;
    }
    // A relationship's values are [target, name], and it is stored as a reference to
    // "domain::target".
    if (!isAttribute) {
        described->addProperty(values[1].c_str(), oMember::tRef, oMember::PERSISTENT,
                               qualified(scratch, domain, values[0]));
        return;
    }
    // A literal type gets its own code; any other name is taken as a class of the same domain and
    // stored as an object, so "attribute Address home;" becomes an object of type
    // "domain::Address".
    int code = translateLiteral(values[0]);
    if (code != -1) {
        described->addProperty(values[1].c_str(), static_cast<oMember::types>(code), oMember::PERSISTENT);
    } else {
        described->addProperty(values[1].c_str(), oMember::tObject, oMember::PERSISTENT,
                               qualified(scratch, domain, values[0]));
    }
}
