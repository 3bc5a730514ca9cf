/*
 * Loads the source file whole into a NUL-terminated buffer and writes the generated files, asking
 * on the terminal before an existing file is replaced. The two static flags are shared by the
 * whole process. attrOverwrite, once set by setOverwrite or by an "a" answer, makes ExistFile skip
 * every later question. failedWrite records that a Replace failed, so the run can go on and
 * writeFailed reports it at the end. WriteFile asks through ExistFile and then calls Replace,
 * which writes without asking; reads, writes and the prompt all retry calls interrupted by a
 * signal.
 */
#include "FileUtility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/oFileDescriptor.h"

bool FileUtility::attrOverwrite = false;
bool FileUtility::failedWrite = false;

namespace {
// Loops because write may accept fewer bytes than asked; a zero return counts as failure, so the
// loop cannot spin without progress.
bool writeAll(int fd, const char *text, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, text + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// End of input or a read error gives NUL, which ExistFile treats like any other answer it does not
// know: as "no".
char readAnswer() {
    char answer = '\0';
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, &answer, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? answer : '\0';
}
}  // namespace

// The size comes from fstat and pread reads at explicit offsets, so the descriptor's current
// position does not matter; a file that grows after fstat is read only up to the size it had then.
bool FileUtility::readWhole(int fd, std::vector<char> &into, std::string &error) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < into.size()) {
        ssize_t got = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // A zero return means the file shrank: the vector keeps the bytes read and the result is
        // true. An error also cuts the vector, but returns false.
        if (got <= 0) {
            if (got < 0) error = std::strerror(errno);
            into.resize(done);
            return got == 0;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

char *FileUtility::loadFile(const char *path, unsigned long *size) {
    oFileDescriptor file(::open(path, O_RDONLY));
    struct stat status;
    std::vector<char> bytes;
    std::string error;
    // Only a regular file has a size to read; a directory or a device would
    // give a meaningless one. The parser's offsets are ints, hence the limit.
    bool readable = file.valid() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_size < INT_MAX && readWhole(file.get(), bytes, error);
    if (!readable) {
        std::cout << "\nError: cannot read from file <" << path << ">!\n";
        return nullptr;
    }
    // One extra byte holds the terminator: a 10-byte file gives an 11-byte buffer with text[10] ==
    // '\0' and *size == 10, so a NUL inside the file can still be told from the end.
    char *text = new char[bytes.size() + 1];
    if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size());  // an empty vector may have no data
    text[bytes.size()] = '\0';
    if (size != nullptr) *size = static_cast<unsigned long>(bytes.size());
    return text;
}

bool FileUtility::ExistFile(const char *path) {
    // The descriptor is scoped so that it closes before the prompt; a path that cannot be opened
    // for reading is treated as absent and may be written.
    if (attrOverwrite) return true;
    {
        oFileDescriptor existing(::open(path, O_RDONLY));
        if (!existing.valid()) return true;
    }
    // Typing done before the question is discarded first, so that only an
    // answer given after it counts.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    std::cout << " Overwrite? [N]o,[y]es,[a]ll,[c]ancel" << std::flush;
    switch (readAnswer()) {
        case 'y': return true;
        case 'a': attrOverwrite = true; return true;
        // Cancel ends the whole run with status 1, without writing this file or any later one.
        case 'c': std::exit(1);
        // Anything else refuses, including 'n', an uppercase 'Y' and end of input.
        default: return false;
    }
}

void FileUtility::WriteFile(const char *path, const char *text) {
    if (!ExistFile(path)) return;
    Replace(path, text);
}

void FileUtility::Replace(const char *path, const char *text) {
    // O_TRUNC drops the old content before the new text is written; the requested mode is still
    // reduced by the process umask.
    oFileDescriptor file(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0777));
    if (!file.valid() || !writeAll(file.get(), text, std::strlen(text))) {
        std::cout << "\nError: cannot write to file <" << path << ">!\n";
        failedWrite = true;
    }
}

bool FileUtility::writeFailed() { return failedWrite; }

void FileUtility::setOverwrite() { attrOverwrite = true; }
