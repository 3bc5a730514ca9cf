/*
 * Finds the class an extent covers once, when the extent is made, by its plain name within the
 * database's domain, and keeps that class's numeric id. Counting, scanning, taking the first match
 * and opening cursors then hand the database and that id to the query engine, which finds the
 * storage again on each call.
 */
#include "database/oExtent.h"

#include <type_traits>

#include "core/d_Error.h"
#include "database/d_Database.h"
#include "query/oSQLLanguage.h"
#include "schema/oDynaObject.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"

namespace {
oInterface *classNamed(const d_Database *database, const char *encodedTypeName) {
    d_String name;
    oDynaObject::getClearTypeName(encodedTypeName, name);
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    oDomain *domain = database == nullptr ? nullptr : database->getDomain();
    // A missing registry or an empty plain name skips the lookup, so both end in the same extent
    // error as an unknown class.
    oInterface *found =
        registry == nullptr || name.empty() ? nullptr : registry->searchInterface(domain, name.c_str());
    if (found != nullptr) return found;
    d_Error::raise(d_Error_ExtentInvalid, " (class=", name, ").");
}
}  // namespace

oExtent::oExtent(const d_Database *database, const char *encodedTypeName)
    : database(database), extentClass(classNamed(database, encodedTypeName)), classId(extentClass->getId()) {}

static_assert(std::is_same<oExtent::Sink, oSQLLanguage::Sink>::value, "an extent hands its sink to the query engine");

void oExtent::scan(const char *predicate, const Sink &onMatch) const {
    // The handle is only read: the scan goes to its storage.
    oSQLLanguage::executeQuery(const_cast<d_Database *>(database), classId, predicate, onMatch);
}

unsigned long oExtent::count(const char *predicate) const {
    return oSQLLanguage::countObjects(const_cast<d_Database *>(database), classId, predicate);
}

d_Ref_Any oExtent::firstMatch(const char *predicate) const {
    return oSQLLanguage::executeOne(const_cast<d_Database *>(database), classId, predicate);
}

oExtentCursor oExtent::openCursor(const char *predicate) const { return oExtentCursor(database, classId, predicate); }
