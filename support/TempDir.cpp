#include "TempDir.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/talvor-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

namespace {
// Removes a file, or a folder with everything in it.
void removeTree(const std::string &path) {
    if (::unlink(path.c_str()) == 0) return;
    for (const std::string &name : listDirectory(path)) removeTree(path + "/" + name);
    ::rmdir(path.c_str());
}
}  // namespace

TempDir::~TempDir() {
    try {
        removeTree(path_);
    } catch (const std::exception &error) {
        std::cerr << "cannot remove " << path_ << ": " << error.what() << "\n";
    }
}

std::vector<std::string> TempDir::list() const { return listDirectory(path_); }

// A folder that cannot be read is an error, never an empty list: comparisons
// of written files would otherwise pass without looking at anything.
std::vector<std::string> listDirectory(const std::string &path) {
    DIR *dir = ::opendir(path.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot open folder " + path + ": " + std::strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) throw std::runtime_error("cannot read folder " + path + ": " + std::strerror(readError));
    std::sort(names.begin(), names.end());
    return names;
}
