#ifndef TALVOR_COMPILER_TALVOR_OUTPUTLANGUAGE_H
#define TALVOR_COMPILER_TALVOR_OUTPUTLANGUAGE_H

#include "OutputLanguage.h"
#include "core/d_String.h"

class Node;
class oClass;
class d_Binary;

// Creates the database named on the command line with the schema of the
// syntax tree: each interface and class becomes a class description in the
// domain named after the database, in declaration order, and the runtime then
// lays out the database files and stores the descriptions in its dictionary.
// It is the only part of the compiler that starts the runtime.
class TALVOR_OutputLanguage : public OutputLanguage {
public:
    // Builds the schema and creates the database; the sizes are those of the
    // data and reference segments. Prints its progress and every error, and
    // lets no exception escape.
    virtual void translate(Node *root, const d_String &databaseName, int dataStart, int dataStep, int refStart,
                           int refStep);

    // Registers every class of the syntax tree in `domain`, in declaration
    // order, with the references resolved; the runtime must be started.
    // False, with the reason printed, as describe() fails.
    bool describeSchema(Node *root, const d_String &domain);

    // The type code (oMember::types) of an ODL literal type name, or -1 when
    // the name is not a literal type.
    static int translateLiteral(const d_String &type);

    // True when the last translate failed to create the database: a base that
    // was not declared before its class, or an error from the runtime. (A
    // user who declines to overwrite an existing database chose that.)
    bool failed() const { return creationFailed; }

private:
    // False, with the reason printed, when the declaration names a base that
    // is not registered or a class parameter size out of bounds.
    bool describe(Node *declaration, const d_String &domain, d_Binary &scratch);
    void addMember(oClass *described, Node *member, const d_String &domain, d_Binary &scratch);
    void resolveReferences(Node *declaration, const d_String &domain);

    bool isAbstract = false;
    bool creationFailed = false;
};

#endif
