#ifndef TALVOR_COMPILER_CLASSES_OUTPUTLANGUAGE_H
#define TALVOR_COMPILER_CLASSES_OUTPUTLANGUAGE_H

#include <string>
#include <vector>

#include "OutputLanguage.h"
#include "core/d_String.h"

class Node;

// Writes <database>.classes.cpp into the current directory: the description
// of every class and interface of the syntax tree as the database generator
// stores it (direct bases, then the own stored members in declaration order
// with their type codes, embedded types and persistence), registered with the
// runtime (oCompiledClasses) when the program starts. The runtime compares it
// with the database's own description before a class is first used. The file
// belongs to the build: it is written anew on every run, without asking.
class CLASSES_OutputLanguage : public OutputLanguage {
public:
    struct Member {
        std::string name;
        int type;              // oMember::types
        std::string embedded;  // "domain::interface", or empty
    };
    struct Description {
        std::string name;
        std::vector<std::string> bases;
        std::vector<Member> members;
    };

    // The descriptions the file registers, one per declared name (the first
    // declaration of a name, which the database keeps), in source order.
    static std::vector<Description> describe(const Node *root, const d_String &databaseName);
    // The file's name for the database name given on the command line. A
    // class name cannot hold the dot, so no class file has this name.
    static d_String fileName(const d_String &databaseName);
    // The file's text.
    static d_String compose(const Node *root, const d_String &databaseName);
    // Prints its progress line and writes the file.
    virtual void translate(const Node *root, const d_String &databaseName);
};

#endif
