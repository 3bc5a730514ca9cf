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

std::string quoted(const d_String &text) { return std::string("\"") + text.c_str() + "\""; }

// One member's initializer, as the database generator describes it: a
// collection is a varray or a dictionary of the System domain, a relationship
// a reference to its target, an attribute its literal type or its embedded
// class. A class the source does not declare gives no embedded type, as the
// database finds none.
std::string memberEntry(const Node *root, const Node *member, const std::string &domain) {
    const oVector<d_String> &values = member->values;
    int type = oMember::tObject;
    std::string embedded;
    d_String name;
    if (const Node *collection = collectionOf(member)) {
        name = values[0];
        embedded = collection->values[0] == "dictionary" ? DICTIONARY_CLASS : VARRAY_CLASS;
    } else {
        name = values[1];
        if (member->name == "relationship") {
            type = oMember::tRef;
        } else {
            int literal = TALVOR_OutputLanguage::translateLiteral(values[0]);
            if (literal != -1) type = literal;
        }
        if (type == oMember::tRef || type == oMember::tObject) {
            if (declared(root, values[0])) embedded = domain + "::" + values[0].c_str();
        }
    }
    return "{" + quoted(name) + ", " + std::to_string(type) + ", \"" + embedded + "\", true}";
}
}  // namespace

d_String CLASSES_OutputLanguage::fileName(const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    return db + ".classes.cpp";
}

d_String CLASSES_OutputLanguage::compose(const Node *root, const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    std::string domain = db.c_str();
    std::string text = "// The classes of database " + domain +
                       " as this program compiles them, written by schemac -cls.\r\n"
                       "// Each is compared with the database's own description before the class is\r\n"
                       "// first used; a difference raises d_Error_DatabaseClassMismatch. Do not edit:\r\n"
                       "// schemac writes this file anew on every run.\r\n"
                       "#include \"tkite.h\"\r\n\r\nnamespace {\r\n";
    std::vector<const Node *> declarations = firstDeclarations(root);
    std::string table;
    for (unsigned long i = 0; i < declarations.size(); ++i) {
        const Node *declaration = declarations[i];
        std::string index = std::to_string(i);
        std::string bases = "nullptr, 0";
        std::string members = "nullptr, 0";
        const oVector<Node *> &children = declaration->subNodes;
        if (!children.empty() && children[0]->name == "extends") {
            text += "const char *const bases" + index + "[] = {" + quoted(children[0]->values[0]) + "};\r\n";
            bases = "bases" + index + ", 1";
        }
        std::vector<std::string> entries;
        for (const Node *member : children) {
            if (member->name == "attribute" || member->name == "relationship") {
                entries.push_back(memberEntry(root, member, domain));
            }
        }
        if (!entries.empty()) {
            text += "const oCompiledMember members" + index + "[] = {\r\n";
            for (const std::string &entry : entries) text += "    " + entry + ",\r\n";
            text += "};\r\n";
            members = "members" + index + ", " + std::to_string(entries.size());
        }
        table += "    {" + quoted(declaration->values[0]) + ", " + bases + ", " + members + "},\r\n";
    }
    if (declarations.empty()) {
        text += "const oCompiledClasses::Registration registration(nullptr, 0);\r\n";
    } else {
        text += "const oCompiledClass classes[] = {\r\n" + table + "};\r\n";
        text += "const oCompiledClasses::Registration registration(classes, " + std::to_string(declarations.size()) +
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
