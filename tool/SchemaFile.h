#ifndef TALVOR_TOOL_SCHEMAFILE_H
#define TALVOR_TOOL_SCHEMAFILE_H

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class oInterface;

// The classes of an ODL file, described as schemac describes them when it
// creates a database, but registered in a domain of their own beside the
// open database's: their layouts are what a database created from the file
// would record. Also keeps, per collection member, the element type code a
// collection of that member records, which the class descriptions do not
// carry.
class SchemaFile {
public:
    struct Failure : std::runtime_error {
        explicit Failure(const std::string &what) : std::runtime_error(what) {}
    };

    // Reads and describes `path`; the runtime must be started. Throws
    // Failure with the compiler's reason when the file does not parse or a
    // class cannot be described.
    SchemaFile(const std::string &path, const std::string &domainName);

    // The classes (not the interfaces) in declaration order.
    const std::vector<const oInterface *> &classes() const { return described; }
    const oInterface *byName(const std::string &name) const;
    // The element code a collection member of `cls` records once it holds
    // elements of its declared type; 0 for references and classes.
    unsigned elementCode(const std::string &cls, const std::string &member) const;
    // The same for a member of `cls` or of one of its bases, found by name
    // (`cls` may be described in another domain).
    unsigned elementCode(const oInterface *cls, const std::string &member) const;
    // Whether a collection member of `cls` or of one of its bases is a
    // relationship: its elements (a dictionary's values) are references.
    bool holdsReferences(const oInterface *cls, const std::string &member) const;
    // The first collection attribute ("Class.member") whose elements are
    // objects of a class held by value; empty when there is none.
    const std::string &objectCollection() const { return firstObjectCollection; }

private:
    std::vector<const oInterface *> described;
    // The class, `cls` or a base, that declares `member`; null when none does.
    static const oInterface *declaring(const oInterface *cls, const std::string &member);

    std::map<std::string, unsigned> codes;  // "Class.member" -> element code
    std::set<std::string> relationships;    // "Class.member" of the collections of references
    std::string firstObjectCollection;
};

#endif
