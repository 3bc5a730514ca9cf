#include "LoadedDatabase.h"

LoadedDatabase::LoadedDatabase(const std::string &path) : open(path), classes(open.domain()) {
    segments.load(open.directory(), open.segmentBases());
}
