/*
 * Generates the C++ binding for an ODL syntax tree: a header per class or interface declaration, a
 * source file with empty bodies for each class, and a database header that includes every class
 * header in source order. translate walks the top-level declarations in order. For each it works
 * out which later-declared classes need a forward declaration and hands the declaration to
 * translateDeclaration, which also appends its include line to the database header.
 * translateDeclaration sets the isInterface state that generateOperation reads, then fills the
 * header and source text through the constructor, destructor, member and operation generators. The
 * no* flags and attrVisibility decide what is generated and written.
 */
#include "CPP_OutputLanguage.h"

#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "FileUtility.h"
#include "Node.h"
#include "ParseRule.h"

namespace {
const char CRLF[] = "\r\n";
const char TAB[] = "\t";
const char RULE[] = "// ------------------------------------------------------------ ";
const char VERSION[] = "1.1";
const char BODY[] = "\r\n{\r\n  // PUT YOUR CODE HERE\r\n\r\n}\r\n";

// Maps an ODL literal name to the binding's C++ type; void maps to an empty text, so cppForm keeps
// the word void itself. Date, time and interval become d_String, and timestamp becomes d_ULong.
struct LiteralType {
    const char *odl;
    const char *cpp;
};
const LiteralType LITERAL_TYPES[] = {
    {"void", ""},
    {"long", "d_Long"},
    {"short", "d_Short"},
    {"unsigned long", "d_ULong"},
    {"unsigned short", "d_UShort"},
    {"float", "d_Float"},
    {"double", "d_Double"},
    {"boolean", "d_Boolean"},
    {"octet", "d_Octet"},
    {"char", "d_Char"},
    {"binary", "d_Binary"},
    {"string", "d_String"},
    {"date", "d_String"},
    {"time", "d_String"},
    {"timestamp", "d_ULong"},
    {"interval", "d_String"},
};

// The C++ spelling of an ODL type: the binding's type for a literal, the name
// itself for a class (and for void).
d_String cppForm(const d_String &type) {
    d_String literal = CPP_OutputLanguage::translateLiteral(type);
    return literal.empty() ? type : literal;
}

Node *collectionOf(const Node *node) {
    for (Node *child : node->subNodes) {
        if (child->name == "aCollection") return child;
    }
    return nullptr;
}

// The C++ type of a collection, without its closing ">". set, list, bag and
// array all become a variable array; a dictionary maps its key type to its
// value type. With asReferences the elements (a dictionary's values) are held
// through references, as a relationship holds its objects.
d_String collectionOpening(const Node *collection, bool asReferences) {
    // values[0] is the collection kind; next comes the element type, or for a dictionary the key
    // type and then the value type.
    const oVector<d_String> &values = collection->values;
    bool dictionary = values[0] == "dictionary";
    d_String element = cppForm(values[dictionary ? 2 : 1]);
    // Example: a relationship list<Part> gives "d_Varray< d_Ref<Part> ", and the caller's ">"
    // closes it as d_Varray< d_Ref<Part> >. The spaces keep two closing angle brackets from
    // forming the >> token.
    if (asReferences) element = d_String("d_Ref<") + element + "> ";
    if (dictionary) return d_String("d_Dictionary<") + cppForm(values[1]) + ", " + element;
    return d_String(asReferences ? "d_Varray< " : "d_Varray<") + element;
}

// These are parameters of the class itself, not members. appendMembers skips them while they lead
// the member list, and addDeclaredUses ignores them.
bool isClassParameter(const Node *member) {
    return member->name == "extends" || member->name == "extent" || member->name == "start" || member->name == "step";
}

// Linear search keeps uses free of duplicates and in first-seen order.
void addUse(std::vector<d_String> &uses, const d_String &type) {
    for (const d_String &known : uses) {
        if (known == type) return;
    }
    uses.push_back(type);
}

// The element types of a collection, a dictionary's key and value types.
void addCollectionUses(const Node *collection, std::vector<d_String> &uses) {
    // Starts at 1 to skip the collection kind. Literal names such as long enter the list too, but
    // laterClassesUsed keeps only names that some declaration carries.
    for (unsigned long i = 1; i < collection->values.size(); ++i) addUse(uses, collection->values[i]);
}

// The types a member's C++ text names where a declaration of the class is
// enough: the target of a reference, the elements of a collection and the
// types in a method's declaration. An attribute of a class type embeds the
// object, which needs the class's definition, and is left out.
void addDeclaredUses(const Node *member, std::vector<d_String> &uses) {
    if (isClassParameter(member)) return;
    const Node *collection = collectionOf(member);
    if (collection != nullptr) {
        addCollectionUses(collection, uses);
        return;
    }
    if (member->name == "attribute") return;
    // For a relationship or an operation, values[0] is the target type or the return type. An
    // operation's parameters then add their own types from values[1].
    addUse(uses, member->values[0]);
    if (member->name == "relationship") return;
    for (const Node *parameter : member->subNodes) {
        if (const Node *parameterCollection = collectionOf(parameter)) {
            addCollectionUses(parameterCollection, uses);
        } else if (parameter->values.size() > 1) {
            addUse(uses, parameter->values[1]);
        }
    }
}

// The classes a declaration uses that the source declares only after it: a
// class header includes nothing, and the database header includes the class
// headers in source order, so these need a forward declaration.
std::vector<d_String> laterClassesUsed(const oVector<Node *> &declarations, unsigned long index) {
    std::vector<d_String> uses;
    for (const Node *member : declarations[index]->subNodes) addDeclaredUses(member, uses);
    std::vector<d_String> later;
    for (const d_String &type : uses) {
        bool declaredSoFar = false;
        bool declaredLater = false;
        for (unsigned long i = 0; i < declarations.size(); ++i) {
            if (declarations[i]->values[0] != type) continue;
            (i <= index ? declaredSoFar : declaredLater) = true;
        }
        if (declaredLater && !declaredSoFar) later.push_back(type);
    }
    return later;
}

// text without its last count characters.
d_String chopped(const d_String &text, unsigned long count) {
    // count must be at most the text's length; generateOperation calls this only after at least
    // one ", " was appended.
    return d_String(std::string(text.c_str(), text.length() - count).c_str());
}

// The local time as ctime writes it, without its line feed.
d_String localTime() {
    std::time_t now = std::time(nullptr);
    const char *text = std::ctime(&now);
    if (text == nullptr) return d_String("");
    // ctime ends its text with a line feed, and strcspn measures the length up to it; a null
    // result from ctime gives an empty time.
    return d_String(std::string(text, std::strcspn(text, "\n")).c_str());
}

// translate builds this once per run, so every file of one run shows the same compile time.
d_String banner(const d_String &db) {
    d_String text = d_String(RULE) + CRLF;
    text += d_String("// Generated by Talvor ODBMS ODL compiler v. ") + VERSION + CRLF;
    text += d_String(RULE) + CRLF;
    text += d_String("// Compiled at: ") + localTime() + CRLF;
    text += d_String("// Database: ") + db + CRLF;
    text += d_String(RULE) + CRLF;
    text += CRLF;
    text += "//  NOTE: THIS VERSION DOESN'T MAINTAIN THE USER CODE, THUS THIS\r\n";
    text += "//        FILE WILL BE OVERWRITTEN AT EVERY CODE GENERATION!!!\r\n";
    text += CRLF;
    return text;
}

void writeAnnounced(const char *what, const d_String &fileName, const d_String &text) {
    std::cout << "\n  Generating " << what << " file <" << fileName << ">";
    FileUtility::WriteFile(fileName.c_str(), text.c_str());
}
}  // namespace

d_String CPP_OutputLanguage::translateLiteral(const d_String &type) {
    for (const LiteralType &literal : LITERAL_TYPES) {
        if (type == literal.odl) return d_String(literal.cpp);
    }
    return d_String("");
}

// Only the database's own name from extractPath is used. It forms the guard <db>_h, the file
// <db>.h, the include in every source and the prefix of every class header's guard.
void CPP_OutputLanguage::translate(Node *root, const d_String &databaseName) {
    d_String directory, db;
    ParseRule::extractPath(databaseName, directory, db);
    std::cout << "\nCPP: Composing output files..." << std::flush;
    d_String bannerText = banner(db);

    d_String databaseHeader = bannerText;
    databaseHeader += d_String(CRLF) + CRLF + "#ifndef " + db + "_h" + CRLF + "#define " + db + "_h" + CRLF + CRLF;
    databaseHeader += "// INCLUSION OF TALVOR KITE EDITION HEADER\r\n#include \"tkite.h\"\r\n\r\n";
    databaseHeader += "// INCLUSION OF ALL DATABASE CLASS HEADERS";

    // Order matters: the database header's includes follow it, and laterClassesUsed compares
    // positions in this same list.
    for (unsigned long i = 0; i < root->subNodes.size(); ++i) {
        translateDeclaration(root->subNodes[i], laterClassesUsed(root->subNodes, i), db, bannerText, databaseHeader);
    }

    // The database header is written last, once every declaration has appended its include line.
    databaseHeader += "\r\n\r\n#endif\r\n";
    if (!noHeaders) writeAnnounced("database header", db + ".h", databaseHeader);
}

void CPP_OutputLanguage::translateDeclaration(Node *declaration, const std::vector<d_String> &forward,
                                              const d_String &db, const d_String &bannerText,
                                              d_String &databaseHeader) {
    const d_String &name = declaration->values[0];
    // generateOperation reads this member state, so it must be set here before appendMembers runs.
    isInterface = declaration->name == "interface";

    d_String header = bannerText;
    header += d_String("#ifndef ") + db + "_" + name + "_h" + CRLF;
    header += d_String("#define ") + db + "_" + name + "_h" + CRLF + CRLF;
    // The forward declarations precede the class, so its members can name classes whose headers
    // the database header includes only later.
    for (const d_String &later : forward) header += d_String("class ") + later + ";" + CRLF;
    d_String source = bannerText;
    // The source includes the database header and through it every class header, so method bodies
    // can use any class.
    source += d_String(CRLF) + "// INCLUDE CLASS HEADERS" + CRLF + "#include \"" + db + ".h\"" + CRLF + CRLF;

    const oVector<Node *> &children = declaration->subNodes;
    // Only an extends child in the first position gives a base; without one the class derives from
    // d_Object.
    bool hasBase = !children.empty() && children[0]->name == "extends";
    header +=
        d_String(CRLF) + "class " + name + " : public " + (hasBase ? children[0]->values[0] : d_String("d_Object"));
    header += "\r\n{\t\r\n public:";

    // Interfaces get no constructors or destructor, and further down no source file.
    if (!isInterface) {
        if (!noConstructors) generateConstructors(declaration, header, source);
        if (!noDestructors) generateDestructor(declaration, header, source);
    }
    header += CRLF;
    // attrVisibility 2 opens a private section and 1 a protected one; any other value leaves the
    // members under public.
    if (attrVisibility == 2) header += "\r\n private:";
    if (attrVisibility == 1) header += "\r\n protected:";
    appendMembers(declaration, header, source);
    header += "\r\n};\r\n\r\n\r\n#endif\r\n";

    if (!noHeaders) writeAnnounced("header", name + ".h", header);
    if (!isInterface && !noSources) writeAnnounced("source", name + ".cpp", source);
    databaseHeader += d_String(CRLF) + "#include \"" + name + ".h\"";
}

void CPP_OutputLanguage::appendMembers(Node *declaration, d_String &header, d_String &source) {
    const d_String &className = declaration->values[0];
    // inParameters turns false at the first ordinary member, so class parameters are skipped only
    // while they lead the list.
    bool inParameters = true;
    for (Node *member : declaration->subNodes) {
        // The class parameters come first and produce no C++ text.
        if (inParameters && isClassParameter(member)) continue;
        inParameters = false;
        const oVector<d_String> &values = member->values;
        Node *collection = collectionOf(member);
        if (member->name == "attribute") {
            header += d_String(CRLF) + TAB;
            if (collection == nullptr) {
                // For a plain attribute, values[0] is the type and values[1] the name; a
                // collection attribute carries its name in values[0].
                header += cppForm(values[0]) + TAB + TAB + values[1] + ";";
            } else {
                header += collectionOpening(collection, false) + ">" + TAB + TAB + values[0] + ";";
            }
        } else if (member->name == "relationship") {
            header += d_String(CRLF) + TAB;
            if (collection == nullptr) {
                // A single relationship holds one d_Ref to its target; a collection relationship
                // gets reference elements through collectionOpening with asReferences set.
                header += d_String("d_Ref<") + values[0] + ">" + TAB + TAB + values[1] + ";";
            } else {
                header += collectionOpening(collection, true) + ">" + TAB + TAB + values[0] + ";";
            }
        } else {
            generateOperation(member, className, header, source);
        }
    }
}

void CPP_OutputLanguage::generateConstructors(Node *declaration, d_String &header, d_String &source) {
    const d_String &name = declaration->values[0];
    header += d_String(CRLF) + TAB + name + "();";
    source += "\r\n\r\n// DEFAULT CONSTRUCTOR";
    source += d_String(CRLF) + name + "::" + name + "()";
    source += BODY;
    // The internal constructor taking d_Object* is defined inline in the header with an empty
    // body, so the source gets only the default constructor.
    header += d_String(CRLF) + TAB + name + "(d_Object* iObj) {;}\t\t// INTERNAL CONSTRUCTOR";
}

void CPP_OutputLanguage::generateDestructor(Node *declaration, d_String &header, d_String &source) {
    const d_String &name = declaration->values[0];
    // Being virtual, it lets a delete through a base pointer run the derived destructor.
    header += d_String(CRLF) + TAB + "virtual " + "~" + name + "();";
    source += "\r\n\r\n// DESTRUCTOR";
    source += d_String(CRLF) + name + "::~" + name + "()";
    source += BODY;
}

void CPP_OutputLanguage::generateOperation(Node *method, const d_String &className, d_String &header,
                                           d_String &source) {
    d_String returnType = cppForm(method->values[0]);
    d_String signature = method->values[1] + "( ";
    bool anyParameter = false;
    for (Node *parameter : method->subNodes) {
        const oVector<d_String> &values = parameter->values;
        // Any direction other than "in" passes the parameter by reference.
        bool byReference = values[0] != "in";
        Node *collection = collectionOf(parameter);
        if (collection != nullptr) {
            signature +=
                collectionOpening(collection, false) + (byReference ? ">&" : ">") + TAB + TAB + values[1] + ", ";
        } else {
            // Example: in long a and out string b give "f( d_Long a, d_String& b, ". The chop
            // below turns this into "f( d_Long a, d_String& b", and " )" closes it; with no
            // parameters the result is "f(  )".
            signature += cppForm(values[1]) + (byReference ? "&" : "") + " " + values[2] + ", ";
        }
        anyParameter = true;
    }
    if (anyParameter) signature = chopped(signature, 2);  // the ", " after the last parameter
    signature += " )";

    // In an interface the declaration becomes pure virtual, as "virtual void\tf( ... )= 0;".
    header += d_String(CRLF) + TAB + (isInterface ? "virtual " : "") + returnType + TAB + signature;
    if (isInterface) header += "= 0";
    header += ";\r\n";
    // With noMethodBodies only the declaration is written, and the source gets no definition.
    if (noMethodBodies) return;
    source += d_String(CRLF) + returnType + " " + className + "::" + signature;
    source += BODY;
}
