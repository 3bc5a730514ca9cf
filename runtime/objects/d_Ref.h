#ifndef TALVOR_OBJECTS_D_REF_H
#define TALVOR_OBJECTS_D_REF_H

#include <type_traits>
#include <typeinfo>

#include "core/d_Error.h"
#include "core/d_String.h"
#include "objects/d_Object.h"
#include "objects/d_Ref_Any.h"
#include "objects/oClassBuilders.h"

// A reference typed by the class of its object; it adds no data, so it lies in
// memory and in records exactly as d_Ref_Any.
template <class T>
class d_Ref : public d_Ref_Any {
public:
    d_Ref() {}
    d_Ref(const d_Ref_Any &other) : d_Ref_Any(other) {}
    d_Ref(const oObjectId &id) : d_Ref_Any(id) {}
    d_Ref(T *object) : d_Ref_Any(object) {}
    d_Ref &operator=(T *object) {
        d_Ref_Any::operator=(object);
        return *this;
    }

    // The object: the one in memory, the one the current transaction holds,
    // or the object rebuilt from its record as its stored class (T or a class
    // derived from T) and handed out as a T. Null for a null reference only:
    // an object that cannot be had raises 2105 naming it, with the cause
    // below (see d_Ref_Any::ptr_load and d_Object's operator new for a stored
    // one, d_Ref_Any::buildStored for one of a class not derived from T). An
    // object the transaction holds already that is not a T raises 1021
    // naming both classes.
    T *ptr() const {
        d_Ref *self = const_cast<d_Ref *>(this);
        bool needLoad = false;
        d_Object *found = self->ptr_check(needLoad);
        if (needLoad) found = self->adopt(self->buildStored(targetName().c_str(), builder()));
        return self->asTarget(found);
    }
    // 1016 for a null reference; 1015 when the identifier names no stored
    // object (it was deleted).
    T *operator->() const {
        T *object = ptr();
        if (object != nullptr) return object;
        if (!oid.isValid()) d_Error::raise(d_Error_RefNull);
        d_Error::raise(d_Error_RefInvalid, " (oid=", oid.toString(),
                       "): no stored object has this identifier; it was deleted.");
    }

private:
    // Registers T (unless abstract) while the program starts, wherever a
    // d_Ref<T> is followed: a reference to one of T's bases may then reach it.
    struct Registered {
        Registered() {
            if constexpr (!std::is_abstract<T>::value) static oClassBuilders::Of<T> registration;
        }
    };
    static inline const Registered registered{};

    static oClassBuilders::Builder builder() {
        static_cast<void>(&registered);
        if constexpr (std::is_abstract<T>::value) {
            return nullptr;
        } else {
            return &oClassBuilders::Of<T>::build;
        }
    }
    static const d_String &targetName() {
        static const d_String name = oClassBuilders::nameOf(typeid(T).name());
        return name;
    }
    // The object as a T: the base subobject of an object of a derived class,
    // found by the compiler's own conversion; 1021 for an object of a class
    // not derived from T.
    T *asTarget(d_Object *found) {
        if (found == nullptr || typeid(*found) == typeid(T)) return static_cast<T *>(found);
        if (T *converted = dynamic_cast<T *>(found)) return converted;
        raiseNotA(found, targetName().c_str());
    }
};

#endif
