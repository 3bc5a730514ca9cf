#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "core/oFaultInjection.h"
#include "storage/oFile.h"

TEST(oFile, ExtractPathSplitsAtTheLastSeparator) {
    struct Case {
        const char *path, *dir, *name;
    } cases[] = {
        {"db/business", "db/", "business"}, {"business", "", "business"},
        {"a\\b/c", "a\\", "b/c"},  // a backslash anywhere wins over later slashes
        {"/x/y/z", "/x/y/", "z"},           {"dir/", "dir/", ""},
    };
    for (const Case &c : cases) {
        d_String dir, name;
        oFile::extractPath(c.path, dir, name);
        EXPECT_STREQ(dir.c_str(), c.dir) << c.path;
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
    }
}

TEST(oFile, CreateTruncatesAndMapsTheWholeFile) {
    TempDir dir;
    std::string path = dir.file("f");
    std::ofstream(path) << "old contents";
    oFile file;
    file.create(path.c_str(), oFile::READ_WRITE);
    unsigned long size = 1;
    file.getSize(size);
    EXPECT_EQ(size, 0u);
    file.setSize(8);
    file.map();
    file.set(0, 3, "abc");
    char back[3];
    file.get(0, 3, back);
    EXPECT_EQ(std::string(back, 3), "abc");
    file.unmap();
    EXPECT_EQ(readFile(path), (std::vector<unsigned char>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
}

// Each system error keeps its kind and says in the text which file failed
// and why, in the system's words; a missing file keeps its bare text, since
// the error it comes under names the file.
TEST(oFile, SystemErrorsBecomeFileErrorsThatNameTheFileAndTheCause) {
    struct Case {
        int number;
        long kind;
    } cases[] = {{ESRCH, d_Error_FilePath},
                 {EPIPE, d_Error_FileLocked},
                 {EACCES, d_Error_FileUnknown},
                 {ENOSPC, d_Error_FileUnknown},
                 {EFBIG, d_Error_FileUnknown}};
    TempDir dir;
    oFile file;
    file.create(dir.file("named").c_str(), oFile::READ_WRITE);
    for (const Case &c : cases) {
        errno = c.number;
        Caught caught = catchError([&] { file.checkErrors(); });
        ASSERT_TRUE(caught.thrown);
        EXPECT_EQ(caught.kinds[0], c.kind);
        EXPECT_NE(caught.texts[0].find("<" + dir.file("named") + ">: " + std::strerror(c.number)), std::string::npos)
            << caught.texts[0];
    }
    errno = 0;
    EXPECT_FALSE(catchError([&] { file.checkErrors(); }).thrown);

    oFile other;
    Caught missing = catchError([&] { other.open("/nonexistent/talvor", oFile::READ_WRITE, oFile::NO_MODE); });
    EXPECT_EQ(missing.kinds, std::vector<long>{d_Error_FileNotFound});
    EXPECT_EQ(missing.texts[0], "File not found");
}

TEST(oFile, RefusesAPathThatDoesNotFitInsteadOfCuttingIt) {
    TempDir dir;
    std::string longPath = dir.path() + "/" + std::string(300, 'x');
    oFile file;
    Caught caught = catchError([&] { file.create(longPath.c_str(), oFile::READ_WRITE); });
    EXPECT_EQ(caught.kinds, std::vector<long>{d_Error_FilePath});
}

// Only what the object changed reaches the disk from it: a file it only read
// is not synced when it is unmapped (syncing would write out, and wait for,
// pages another process changed in it); a file it changed is synced once.
TEST(oFile, SyncsOnlyWhatItChanged) {
    static unsigned long syncs = 0;
    oFaultInjection::setHook([](oFaultInjection::points point) {
        if (point == oFaultInjection::SYNC) ++syncs;
        return false;
    });
    struct Case {
        const char *what;
        std::function<void(oFile &)> use;
        unsigned long syncsExpected;
    } cases[] = {
        {"read", [](oFile &f) { f.get(0, 3, std::vector<char>(3).data()); }, 0},
        {"set", [](oFile &f) { f.set(0, 3, "abc"); }, 1},
        {"resized", [](oFile &f) { f.resize(16); }, 1},
        {"set and synced",
         [](oFile &f) {
             f.set(0, 3, "abc");
             f.sync();
         },
         1},
    };
    TempDir dir;
    std::string path = dir.file("f");
    for (const Case &c : cases) {
        std::ofstream(path, std::ios::trunc) << "12345678";
        oFile file;
        file.open(path.c_str(), oFile::READ_WRITE, oFile::NO_MODE);
        file.map();
        syncs = 0;
        c.use(file);
        file.unmap();
        EXPECT_EQ(c.syncsExpected, syncs) << c.what;
        EXPECT_FALSE(file.isMapped()) << c.what;
    }
    oFaultInjection::setHook(nullptr);
}
