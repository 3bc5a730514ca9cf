#ifndef TALVOR_CORE_OFILEDESCRIPTOR_H
#define TALVOR_CORE_OFILEDESCRIPTOR_H

#include <unistd.h>

// An open file descriptor that closes with the guard, on every way out.
class oFileDescriptor {
public:
    explicit oFileDescriptor(int fd) : fd(fd) {}
    ~oFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    oFileDescriptor(const oFileDescriptor &) = delete;
    oFileDescriptor &operator=(const oFileDescriptor &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

#endif
