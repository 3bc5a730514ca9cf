#ifndef TALVOR_COMPILER_FILEUTILITY_H
#define TALVOR_COMPILER_FILEUTILITY_H

#include <string>
#include <vector>

// Reads the source file and writes the generated files, asking before an
// existing file is overwritten.
class FileUtility {
public:
    // When true, existing files are overwritten without asking.
    static bool attrOverwrite;

    // The whole file in a new NUL-terminated buffer (release with delete[]),
    // or null when it cannot be read. size, when given, receives the byte count.
    static char *loadFile(const char *path, unsigned long *size = nullptr);
    // Reads an open file whole, from its start, into `into`; false with the
    // system's reason in `error` when it cannot. A file that shrinks while it
    // is read keeps what was there.
    static bool readWhole(int fd, std::vector<char> &into, std::string &error);
    // True when the caller may write path: it does not exist, or the user agreed.
    static bool ExistFile(const char *path);
    // Writes text to path when ExistFile allows it; a file that cannot be
    // written is reported and remembered (writeFailed), and the run goes on.
    static void WriteFile(const char *path, const char *text);
    // Writes text to path without asking: for the files the build owns.
    static void Replace(const char *path, const char *text);
    static bool writeFailed();
    static void setOverwrite();

private:
    static bool failedWrite;
};

#endif
