#ifndef TALVOR_DATABASE_D_PROJECT_H
#define TALVOR_DATABASE_D_PROJECT_H

#include "core/d_Binary.h"
#include "schema/oArray.h"

class d_Database;

// The project a database is created for. It groups databases and carries a
// description buffer; database creation takes one but reads nothing from it,
// and opening, creating and closing a project do nothing.
class d_Project {
public:
    d_Project();
    d_Project(const d_Project &) = delete;
    d_Project &operator=(const d_Project &) = delete;

    void open(const char *name);
    void create(const char *name);
    void close();

private:
    oArray<d_Database *> databases;
    d_Binary description;
};

#endif
