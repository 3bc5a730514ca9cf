#include "CLASSES_OutputLanguage.h"

#include <iostream>
#include <string>
#include <vector>

#include "FileUtility.h"
#include "Node.h"
#include "ParseRule.h"
#include "TALVOR_OutputLanguage.h"
#include "schema/oMember.h"

namespace {
const char VARRAY_CLASS[] = "System::d_Varray";
const char DICTIONARY_CLASS[] = "System::d_Dictionary";

const Node *collectionOf(const Node *member) {
    for (const Node *child : member->subNodes) {
        if (child->name == "aCollection") return child;
    }
    return nullptr;
}

bool declared(const Node *root, const d_String &type) {
    for (const Node *declaration : root->subNodes) {
        if (declaration->values[0] == type) return true;
    }
    return false;
}

// The first declaration of each name: the database keeps that one.
std::vector<const Node *> firstDeclarations(const Node *root) {
    std::vector<const Node *> first;
    for (const Node *declaration : root->subNodes) {
        bool seen = false;
        for (const Node *earlier : first) seen = seen || earlier->values[0] == declaration->values[0];
        if (!seen) first.push_back(declaration);
    }
    return first;
}

// One member as the database generator describes it: a collection is a
// varray or a dictionary of the System domain, a relationship a reference to
// its target, an attribute its literal type or its embedded class. A class
// the source does not declare gives no embedded type, as the database finds
// none.
CLASSES_OutputLanguage::Member describeMember(const Node *root, const Node *member, const std::string &domain) {
    const oVector<d_String> &values = member->values;
    CLASSES_OutputLanguage::Member described{"", oMember::tObject, ""};
    if (const Node *collection = collectionOf(member)) {
        described.name = values[0].c_str();
        described.embedded = collection->values[0] == "dictionary" ? DICTIONARY_CLASS : VARRAY_CLASS;
        return described;
    }
    described.name = values[1].c_str();
    if (member->name == "relationship") {
        described.type = oMember::tRef;
    } else {
        int literal = TALVOR_OutputLanguage::translateLiteral(values[0]);
        if (literal != -1) described.type = literal;
    }
    bool named = described.type == oMember::tRef || described.type == oMember::tObject;
    if (named && declared(root, values[0])) described.embedded = domain + "::" + values[0].c_str();
    return described;
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }
}  // namespace

d_String CLASSES_OutputLanguage::fileName(const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    return db + ".classes.cpp";
}

std::vector<CLASSES_OutputLanguage::Description> CLASSES_OutputLanguage::describe(const Node *root,
                                                                                  const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    std::string domain = db.c_str();
    std::vector<Description> descriptions;
    for (const Node *declaration : firstDeclarations(root)) {
        Description described{declaration->values[0].c_str(), {}, {}};
        const oVector<Node *> &children = declaration->subNodes;
        if (!children.empty() && children[0]->name == "extends") {
            described.bases.push_back(children[0]->values[0].c_str());
        }
        for (const Node *member : children) {
            if (member->name != "attribute" && member->name != "relationship") continue;  // methods are not stored
            described.members.push_back(describeMember(root, member, domain));
        }
        descriptions.push_back(described);
    }
    return descriptions;
}

d_String CLASSES_OutputLanguage::compose(const Node *root, const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    std::string text = std::string("// The classes of database ") + db.c_str() +
                       " as this program compiles them, written by schemac -cls.\r\n"
                       "// Each is compared with the database's own description before the class is\r\n"
                       "// first used; a difference raises d_Error_DatabaseClassMismatch. Do not edit:\r\n"
                       "// schemac writes this file anew on every run.\r\n"
                       "#include \"tkite.h\"\r\n\r\nnamespace {\r\n";
    std::vector<Description> descriptions = describe(root, databaseName);
    std::string table;
    for (unsigned long i = 0; i < descriptions.size(); ++i) {
        const Description &described = descriptions[i];
        std::string index = std::to_string(i);
        std::string bases = "nullptr, 0";
        std::string members = "nullptr, 0";
        if (!described.bases.empty()) {
            text += "const char *const bases" + index + "[] = {";
            for (unsigned long b = 0; b < described.bases.size(); ++b) {
                text += (b ? ", " : "") + quoted(described.bases[b]);
            }
            text += "};\r\n";
            bases = "bases" + index + ", " + std::to_string(described.bases.size());
        }
        if (!described.members.empty()) {
            text += "const oCompiledMember members" + index + "[] = {\r\n";
            for (const Member &member : described.members) {
                text += "    {" + quoted(member.name) + ", " + std::to_string(member.type) + ", " +
                        quoted(member.embedded) + ", true},\r\n";
            }
            text += "};\r\n";
            members = "members" + index + ", " + std::to_string(described.members.size());
        }
        table += "    {" + quoted(described.name) + ", " + bases + ", " + members + "},\r\n";
    }
    if (descriptions.empty()) {
        text += "const oCompiledClasses::Registration registration(nullptr, 0);\r\n";
    } else {
        text += "const oCompiledClass classes[] = {\r\n" + table + "};\r\n";
        text += "const oCompiledClasses::Registration registration(classes, " + std::to_string(descriptions.size()) +
                ");\r\n";
    }
    text += "}  // namespace\r\n";
    return d_String(text.c_str());
}

void CLASSES_OutputLanguage::translate(const Node *root, const d_String &databaseName) {
    d_String path = fileName(databaseName);
    std::cout << "\n  Generating class descriptions file <" << path << ">";
    FileUtility::Replace(path.c_str(), compose(root, databaseName).c_str());
}
