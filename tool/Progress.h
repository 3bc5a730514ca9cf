#ifndef TALVOR_TOOL_PROGRESS_H
#define TALVOR_TOOL_PROGRESS_H

#include <string>

// A count of work done shown on standard error while it is a terminal, on
// one line that is rewritten and cleared at the end. Only large amounts of
// work are shown; elsewhere it prints nothing.
class Progress {
public:
    static const unsigned long SHOWN_FROM = 20000;

    // `total` units of `what` are to come.
    Progress(const std::string &what, unsigned long total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void step() {
        if (shown && ++done % 4096 == 0) draw();
    }

private:
    void draw() const;

    std::string what;
    unsigned long total;
    unsigned long done;
    bool shown;
};

#endif
