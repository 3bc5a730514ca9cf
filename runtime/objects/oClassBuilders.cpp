#include "objects/oClassBuilders.h"

#include <cstring>
#include <map>
#include <string>

#include "core/oMutex.h"
#include "schema/oDynaObject.h"

namespace {
// Built on first use, so that registrations made while static objects are
// constructed find it whatever the order of the files.
struct Registry {
    TALVOR_MUTEX(mutex);
    std::map<std::string, oClassBuilders::Builder> builders;
};

Registry &registry() {
    static Registry instance;
    return instance;
}
}  // namespace

oClassBuilders::Registration::Registration(const char *className, Builder builder)
    : className(className), builder(builder) {
    if (this->className.empty()) return;
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    all.builders.emplace(className, builder);
}

oClassBuilders::Registration::~Registration() {
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    auto entry = all.builders.find(className.c_str());
    if (entry != all.builders.end() && entry->second == builder) all.builders.erase(entry);
}

oClassBuilders::Builder oClassBuilders::find(const char *className) {
    Registry &all = registry();
    TALVOR_LOCK(all.mutex);
    auto entry = all.builders.find(className);
    return entry == all.builders.end() ? nullptr : entry->second;
}

// A plain class is encoded as its length and its name, nothing after.
d_String oClassBuilders::plainNameOf(const char *encodedName) {
    d_String name = nameOf(encodedName);
    unsigned long length = std::strlen(name.c_str());
    unsigned long encoded = std::strlen(encodedName);
    bool plain = length != 0 && encoded >= length && std::strcmp(encodedName + encoded - length, name.c_str()) == 0 &&
                 std::strspn(encodedName, "0123456789") == encoded - length;
    return plain ? name : d_String("");
}

d_String oClassBuilders::nameOf(const char *encodedName) {
    d_String name;
    oDynaObject::getClearTypeName(encodedName, name);
    return name;
}
