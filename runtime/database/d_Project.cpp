/*
 * Builds an empty project; its open, create and close do nothing.
 */
#include "database/d_Project.h"

#include "core/d_String.h"

d_Project::d_Project() : databases(64, -1), description(d_String::DEFAULT_SIZE, d_String::DEFAULT_STEP) {}

void d_Project::open(const char *) {}

void d_Project::create(const char *) {}

void d_Project::close() {}
