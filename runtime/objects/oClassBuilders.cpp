#include "objects/oClassBuilders.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/oMutex.h"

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

namespace {
// The compiler's encoded name of a class: <length><name> at namespace scope,
// N<length><name>...E inside namespaces (the anonymous one included), and a
// template instance follows its name with I<arguments>E. The class name is
// the last component; the database knows classes by that name alone.
struct EncodedClass {
    std::string name;
    bool templateInstance = false;
};

EncodedClass decode(const char *encoded) {
    EncodedClass found;
    const char *at = encoded;
    if (*at == 'N') ++at;
    while (*at >= '0' && *at <= '9') {
        char *end = nullptr;
        unsigned long length = std::strtoul(at, &end, 10);
        if (std::strlen(end) < length) return EncodedClass();
        found.name.assign(end, length);
        at = end + length;
    }
    found.templateInstance = *at == 'I';
    return found;
}
}  // namespace

d_String oClassBuilders::nameOf(const char *encodedName) { return d_String(decode(encodedName).name.c_str()); }

d_String oClassBuilders::plainNameOf(const char *encodedName) {
    EncodedClass found = decode(encodedName);
    return d_String(found.templateInstance ? "" : found.name.c_str());
}
