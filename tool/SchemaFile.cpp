/*
 * Loads an ODL file, parses it with standard output diverted, and has the compiler describe its
 * classes into the named domain, keeping the compiler's messages for a failure. It then walks the
 * parsed declarations to record the classes and, for each collection member, its element code and
 * whether it is a relationship. Member lookups first find the declaring class through the bases,
 * then key their maps by "Class.member".
 */
#include "SchemaFile.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "FileUtility.h"
#include "Node.h"
#include "ODL_InputLanguage.h"
#include "TALVOR_OutputLanguage.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"

namespace {
// The compiler tells its progress and its errors on standard output: kept
// aside while it describes, so that only its reasons reach the user.
class CapturedOutput {
public:
    // Swaps std::cout's buffer for the capture and keeps the old one; the destructor restores it,
    // so capturing lasts exactly for the object's scope.
    CapturedOutput() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    // The lines that are not progress.
    std::string reasons() const {
        std::istringstream lines(text.str());
        std::string line, kept;
        while (std::getline(lines, line)) {
            // Blank lines and lines containing "Generating" count as progress and are dropped; the
            // remaining lines are joined with "; ".
            if (line.empty() || line.find("Generating") != std::string::npos) continue;
            // The compiler speaks of creating a database, which migrate does not.
            const std::string nothing = "No database created: ";
            if (line.compare(0, nothing.size(), nothing) == 0) line.erase(0, nothing.size());
            kept += (kept.empty() ? "" : "; ") + line;
        }
        return kept;
    }

private:
    std::ostringstream text;
    std::streambuf *previous;
};

// A syntax error ends the process from inside the parser (std::exit): what
// the parser printed until then is handed to standard error on the way out.
std::ostringstream parserOutput;
// True only while the parser runs, so the exit handler prints only when the parser itself ended
// the process.
bool parsing = false;

void tellParserOutput() {
    if (parsing) std::cerr << parserOutput.str() << "\n";
}

Node *parseQuietly(const char *text, unsigned long length) {
    // The function-local static registers the handler once, on the first parse.
    static const bool registered = std::atexit(tellParserOutput) == 0;
    (void)registered;
    std::streambuf *previous = std::cout.rdbuf(parserOutput.rdbuf());
    parsing = true;
    Node *root = ODL_InputLanguage().parse(text, length);
    parsing = false;
    std::cout.rdbuf(previous);
    return root;
}

unsigned literalCode(const d_String &type) {
    int code = TALVOR_OutputLanguage::translateLiteral(type);
    return code < 0 ? 0u : static_cast<unsigned>(code);
}

// What a collection of the declared element types records: the value's code,
// with a dictionary's key code in the high byte unless the key is a string.
unsigned collectionCode(const Node *collection) {
    const oVector<d_String> &words = collection->values;
    // values holds the collection kind followed by its type words: for a dictionary, the key and
    // then the value.
    if (words[0] != "dictionary") return literalCode(words[1]);
    unsigned key = literalCode(words[1]);
    // A string key is recorded as 0, so a string-keyed dictionary records only its value code. For
    // example, key code 3 with value code 5 gives 5 | 3 << 8 = 0x305.
    if (key == oMember::tString) key = 0;
    return literalCode(words[2]) | key << 8;
}
}  // namespace

SchemaFile::SchemaFile(const std::string &path, const std::string &domainName) {
    unsigned long length = 0;
    std::unique_ptr<char[]> text(FileUtility::loadFile(path.c_str(), &length));
    if (!text) throw Failure("cannot read " + path);
    Node *root = parseQuietly(text.get(), length);
    {
        CapturedOutput captured;
        // reasons() is read before the throw leaves the block, while the capture still holds the
        // text.
        if (!TALVOR_OutputLanguage().describeSchema(root, d_String(domainName.c_str()))) {
            throw Failure(path + ": " + captured.reasons());
        }
    }
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    for (const Node *declaration : root->subNodes) {
        const char *name = declaration->values[0].c_str();
        const oInterface *cls = registry->searchInterface(domainName.c_str(), name);
        // Only declarations named class that the registry knows are kept, so interfaces stay out
        // of described.
        if (declaration->name != "class" || cls == nullptr) continue;
        described.push_back(cls);
        for (const Node *member : declaration->subNodes) {
            for (const Node *child : member->subNodes) {
                if (child->name != "aCollection") continue;
                std::string key = std::string(name) + "." + member->values[0].c_str();
                // Relationships are set apart. Among attributes, code 0 marks elements held by
                // value, and only the first such member in declaration order is kept.
                codes[key] = collectionCode(child);
                if (member->name == "relationship")
                    relationships.insert(key);
                else if (codes[key] == 0 && firstObjectCollection.empty())
                    firstObjectCollection = key;
            }
        }
    }
}

const oInterface *SchemaFile::byName(const std::string &name) const {
    for (const oInterface *cls : described) {
        if (name == cls->getName().c_str()) return cls;
    }
    return nullptr;
}

unsigned SchemaFile::elementCode(const std::string &cls, const std::string &member) const {
    auto found = codes.find(cls + "." + member);
    return found == codes.end() ? 0u : found->second;
}

// The search is depth-first: the class's own members come first, then each base in order, with
// that base's own bases searched before the next base.
const oInterface *SchemaFile::declaring(const oInterface *cls, const std::string &member) {
    if (cls == nullptr) return nullptr;
    const oArray<oMember *> &members = cls->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        if (member == members[i]->getName().c_str()) return cls;
    }
    const oArray<oInterface *> &bases = cls->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (const oInterface *found = declaring(bases[i], member)) return found;
    }
    return nullptr;
}

unsigned SchemaFile::elementCode(const oInterface *cls, const std::string &member) const {
    const oInterface *owner = declaring(cls, member);
    // The map is keyed by the declaring class's name, so a member cls inherits finds the base's
    // entry; matching by name lets cls come from another domain.
    return owner == nullptr ? 0u : elementCode(owner->getName().c_str(), member);
}

bool SchemaFile::holdsReferences(const oInterface *cls, const std::string &member) const {
    const oInterface *owner = declaring(cls, member);
    return owner != nullptr && relationships.count(std::string(owner->getName().c_str()) + "." + member) != 0;
}
