#ifndef TALVOR_SCHEMA_OCOMPILEDCLASSES_H
#define TALVOR_SCHEMA_OCOMPILEDCLASSES_H

class oInterface;

// The descriptions of the classes a program was compiled with, as schemac
// writes them into <database>.classes.cpp (option -cls): for each class its
// direct bases and its own stored members in declaration order. Before a
// class of an open database is first used, its description in the database is
// compared with the compiled one by names, stored types, embedded types,
// persistence and order: memory offsets belong to the build that created the
// database and play no part.

// One stored member: `type` is its oMember::types code, `embedded` the
// "domain::interface" of an embedded object or a reference's target (empty
// for the literal types).
struct oCompiledMember {
    const char *name;
    unsigned short type;
    const char *embedded;
    bool persistent;
};

// One class; `bases` and `members` may be null when their count is 0.
struct oCompiledClass {
    const char *name;
    const char *const *bases;
    unsigned long baseCount;
    const oCompiledMember *members;
    unsigned long memberCount;
};

class oCompiledClasses {
public:
    // Registers the classes for its lifetime: a generated file holds one at
    // namespace scope, so its classes are known before main runs. The arrays
    // must outlive it. A class name registered twice keeps its first
    // description.
    class Registration {
    public:
        Registration(const oCompiledClass *classes, unsigned long count);
        ~Registration();
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        const oCompiledClass *classes;
        unsigned long count;
    };

    // The compiled description of the class, or null.
    static const oCompiledClass *find(const char *className);

    // Compares the class description (a class of an open database) with the
    // compiled description of its name, its bases first, and raises
    // d_Error_DatabaseClassMismatch naming the class and the first member or
    // base that differs. A class without a compiled description passes.
    // The verdict is kept in the description, so only the first call for it
    // compares.
    static void check(const oInterface &stored);
};

#endif
