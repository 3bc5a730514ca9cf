#ifndef TALVOR_OBJECTS_OCLASSBUILDERS_H
#define TALVOR_OBJECTS_OCLASSBUILDERS_H

#include <typeinfo>

#include "core/d_String.h"
#include "core/oObjectId.h"

class d_Object;

// The compiled classes a program can build a stored object as, by the name
// the database knows the class by. A reference to a base class reaches an
// object of a derived one: the object is built as its stored class, whose
// builder is found here, and handed out as the base. A d_Ref<T> that is
// followed registers T; the file talvor_generate writes registers every class
// a target compiles.
class oClassBuilders {
public:
    // Makes the empty object, of the builder's class, that a stored object is
    // rebuilt into (d_Object's operator new for an identifier, then the
    // constructor).
    using Builder = d_Object *(*)(oObjectId &oid);

    // Registers a builder for its lifetime. A class name registered twice
    // keeps its first builder; an empty name registers nothing.
    class Registration {
    public:
        Registration(const char *className, Builder builder);
        ~Registration();
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        d_String className;
        Builder builder;
    };

    // Registers the compiled class T under its own name. Only a class that
    // is no template instance is registered: the instances of a template (collection
    // blocks of every element type) share one stored class, which no single
    // instance may build for all.
    template <class T>
    class Of : public Registration {
    public:
        Of() : Registration(plainNameOf(typeid(T).name()).c_str(), &build) {}
        static d_Object *build(oObjectId &oid) { return new (oid) T; }
    };

    // The builder registered for the class name, or null.
    static Builder find(const char *className);
    // The class name of a compiled type from its encoded name
    // (typeid(T).name()): its own name, without namespaces or template
    // arguments, as the database names classes.
    static d_String nameOf(const char *encodedName);
    // The same for a class that is no template instance; empty for one.
    static d_String plainNameOf(const char *encodedName);
};

#endif
