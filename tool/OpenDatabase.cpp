#include "OpenDatabase.h"

#include "ClassCatalog.h"
#include "core/d_Error.h"
#include "schema/oInterface.h"

OpenDatabase::OpenDatabase(const std::string &path) : db(new d_Database()) {
    splitPath(path, dir, dbName);
    db->open(path.c_str());
}

OpenDatabase::~OpenDatabase() {
    try {
        db->close();
    } catch (d_Error *error) {
        delete error;
    }
    db.reset();
}

void OpenDatabase::splitPath(const std::string &path, std::string &directory, std::string &name) {
    std::string::size_type slash = path.rfind('/');
    directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> OpenDatabase::segmentBases() const {
    std::vector<std::string> bases{"System"};
    ClassCatalog catalog(domain());
    for (const oInterface *cls : catalog.classes()) bases.push_back(cls->getName().c_str());
    return bases;
}

void OpenDatabase::printError(std::ostream &err, const d_Error *error) {
    for (const d_Error *e = error; e != nullptr; e = e->get_detail()) {
        err << "Error " << e->get_kind() << ": " << e->what() << "\n";
    }
}
