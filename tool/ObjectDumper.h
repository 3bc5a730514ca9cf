#ifndef TALVOR_TOOL_OBJECTDUMPER_H
#define TALVOR_TOOL_OBJECTDUMPER_H

#include <ostream>

#include "LoadedDatabase.h"
#include "ObjectDecoder.h"
#include "ValuePrinter.h"

class oInterface;

// Prints stored objects one after another as dump and query show them; what
// cannot be read is marked in the object and told on the error stream.
class ObjectDumper {
public:
    ObjectDumper(LoadedDatabase &db, bool json, std::ostream &out, std::ostream &err);

    // Prints object `number` of the class if it is live; false when it is
    // not, or when part of it could not be read.
    bool print(const oInterface *cls, unsigned long number);
    unsigned long printed() const { return count; }

private:
    LoadedDatabase &db;
    ObjectDecoder decoder;
    ValuePrinter printer;
    bool json;
    std::ostream &out;
    std::ostream &err;
    unsigned long count;
};

#endif
