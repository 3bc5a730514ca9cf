#ifndef TALVOR_TOOL_OBJECTCHECKER_H
#define TALVOR_TOOL_OBJECTCHECKER_H

#include <string>
#include <vector>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"
#include "Findings.h"
#include "ObjectDecoder.h"

// Checks the objects of a database whose dictionary could be read: every
// live record decodes with its class, every reference names a live object
// of a fitting class (or is null), every collection's chain of blocks is
// whole and holds as many elements as it counts, every name is bound to a
// live object, and the system dictionary lists the segments whose files the
// directory holds.
class ObjectChecker {
public:
    ObjectChecker(const DatabaseFiles &files, const ClassCatalog &catalog, Findings &findings);

    void checkObjects();
    void checkNames();
    // `name` is the database's name, `dir` its directory.
    void checkDictionary(const std::string &dir);

    unsigned long objects() const { return objectCount; }
    unsigned long names() const { return nameCount; }

private:
    // Reports the decoder's problems and checks the references it met.
    void settle();
    void checkReference(const ObjectDecoder::Reference &ref);
    // The live record of an identifier of this database, or null.
    const char *liveRecord(const oObjectId &oid, std::uint32_t &size);
    void checkStrayFiles(const std::string &dir, const std::vector<std::string> &bases);

    const DatabaseFiles &files;
    const ClassCatalog &catalog;
    Findings &findings;
    ObjectDecoder decoder;
    unsigned long objectCount;
    unsigned long nameCount;
    oObjectId schemaRoot;
};

#endif
