#ifndef TALVOR_TOOL_DESCRIPTOR_H
#define TALVOR_TOOL_DESCRIPTOR_H

#include <unistd.h>

// An open file descriptor that closes with the guard.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

#endif
