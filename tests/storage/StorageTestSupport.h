#ifndef TALVOR_TESTS_STORAGE_SUPPORT_H
#define TALVOR_TESTS_STORAGE_SUPPORT_H

#include <cstdint>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/d_Error.h"
#include "storage/oStorage.h"

// Copies the fixture files name.* listed in `extensions` from this suite's
// data folder into the directory; the copy's path without extension.
inline std::string copyFixture(const TempDir &dir, const std::string &name,
                               const std::vector<std::string> &extensions) {
    for (const std::string &ext : extensions) {
        std::ifstream in(std::string(TALVOR_TEST_DATA) + "/" + name + ext, std::ios::binary);
        EXPECT_TRUE(in.good()) << "missing fixture " << name << ext;
        std::ofstream out(dir.file(name + ext), std::ios::binary);
        out << in.rdbuf();
    }
    return dir.file(name);
}

// A storage of one reference and one data segment at `base`, created anew or
// opened again. Small steps: growth, shrink, holes, close-ups and merges all
// the time.
inline void addSmallStepSegments(oStorage &storage, const std::string &base, bool create) {
    if (create) {
        storage.addRef(base.c_str(), 40, 40);
        storage.addData(base.c_str(), 256, 256);
    } else {
        storage.openRef(base.c_str());
        storage.openData(base.c_str());
    }
}

inline std::unique_ptr<oStorage> openSmallStepStorage(const char *name, const std::string &base, bool create) {
    std::unique_ptr<oStorage> storage(new oStorage());
    storage->open(name, nullptr);
    addSmallStepSegments(*storage, base, create);
    return storage;
}

inline std::vector<unsigned char> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder with its bytes, by name.
inline std::map<std::string, std::vector<unsigned char> > filesOf(const std::string &folder) {
    std::map<std::string, std::vector<unsigned char> > files;
    for (const std::string &name : listDirectory(folder)) files[name] = readFile(folder + "/" + name);
    return files;
}

// FNV-1a over a whole file: one 32-bit figure to record and compare file contents.
inline std::uint32_t fnv1a(const std::vector<unsigned char> &bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

inline std::uint32_t wordAt(const std::vector<unsigned char> &bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// What a caught error chain says, link by link, for assertions on kinds and texts.
struct Caught {
    std::vector<long> kinds;
    std::vector<std::string> texts;
    bool thrown = false;
};

template <class Operation>
Caught catchError(Operation operation) {
    Caught caught;
    try {
        operation();
    } catch (d_Error *error) {
        caught.thrown = true;
        for (d_Error *link = error; link != nullptr; link = link->get_detail()) {
            caught.kinds.push_back(link->get_kind());
            caught.texts.push_back(link->what());
        }
        delete error;
    }
    return caught;
}

#endif
