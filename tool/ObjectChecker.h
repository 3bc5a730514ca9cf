#ifndef TALVOR_TOOL_OBJECTCHECKER_H
#define TALVOR_TOOL_OBJECTCHECKER_H

#include <set>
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
    // After the others: every live record of the System segment is reached
    // from the names, the system dictionary or an object (a collection's
    // blocks from the object that holds it); one that nothing reaches is
    // lost space, left behind by a deletion. Reported as findings when
    // `report`, and listed in unreachable() in any case.
    void checkReachable(bool report);
    // The record numbers of the System segment that nothing reaches.
    const std::vector<std::uint32_t> &unreachable() const { return unreached; }

    unsigned long objects() const { return objectCount; }
    unsigned long names() const { return nameCount; }

private:
    // Reports the decoder's problems and checks the references it met.
    void settle();
    // Notes the System records the decoder reached: its blocks as reached,
    // the System objects it met as still to be walked.
    void noteReached(const ObjectDecoder &from);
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
    std::set<std::uint32_t> reached;  // record numbers of the System segment
    std::vector<oObjectId> unwalked;
    std::vector<std::uint32_t> unreached;
};

#endif
