#ifndef TALVOR_SUPPORT_TEMPDIR_H
#define TALVOR_SUPPORT_TEMPDIR_H

#include <string>
#include <vector>

// A fresh directory under the temp folder ($TMPDIR, else /tmp), removed with
// everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The names of the files in the directory, sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

// The names of the files in a folder, sorted; raises std::runtime_error for a
// folder that cannot be read.
std::vector<std::string> listDirectory(const std::string &path);

#endif
