#ifndef TALVOR_TOOL_FINDINGS_H
#define TALVOR_TOOL_FINDINGS_H

#include <ostream>
#include <string>

// What check finds wrong: each finding printed at once as "where: what",
// and counted for the summary.
class Findings {
public:
    explicit Findings(std::ostream &out) : out(out), count(0) {}

    void add(const std::string &where, const std::string &what) {
        out << where << ": " << what << "\n";
        ++count;
    }
    unsigned long total() const { return count; }

private:
    std::ostream &out;
    unsigned long count;
};

#endif
