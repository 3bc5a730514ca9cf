#ifndef TALVOR_DATABASE_OEXTENT_H
#define TALVOR_DATABASE_OEXTENT_H

#include <functional>

#include "database/oExtentCursor.h"
#include "objects/d_Ref_Any.h"

class d_Database;
class oInterface;

// What every extent has whatever its class: the database, the class found in
// it, and the scan of that class by the query engine.
class oExtent {
public:
    // Takes each match in record-number order; returns false to stop the
    // scan. The query engine's own sink type (oSQLLanguage::Sink) is this
    // one, so an extent names it without including the engine.
    using Sink = std::function<bool(const d_Ref_Any &)>;

    const d_Database *getDatabase() const { return database; }
    // The class as the database described it when the extent was made;
    // valid while the database stays open.
    oInterface *getExtentClass() const { return extentClass; }

    // How many objects of the class satisfy the predicate (every stored one
    // for an empty predicate). Nothing is kept: the result select() filled
    // stays as it is. Errors of the query engine pass out unchanged.
    unsigned long count(const char *predicate) const;

protected:
    // The class named by the plain name of the encoded type name, in the
    // database's classes or else the System classes; 2200 with the detail
    // " (class=<name>)." when there is none.
    oExtent(const d_Database *database, const char *encodedTypeName);

    // Hands every object of the class that satisfies the predicate to the
    // sink; errors of the query engine pass out unchanged.
    void scan(const char *predicate, const Sink &onMatch) const;
    // The first object, in record-number order, that satisfies the
    // predicate; the scan stops there. A null reference when none does.
    d_Ref_Any firstMatch(const char *predicate) const;
    oExtentCursor openCursor(const char *predicate) const;

    const d_Database *database;
    oInterface *extentClass;

private:
    // What the scans use: it outlives the class description, which goes
    // with the database's domain when the database closes.
    unsigned short classId;
};

#endif
