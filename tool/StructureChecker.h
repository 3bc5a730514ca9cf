#ifndef TALVOR_TOOL_STRUCTURECHECKER_H
#define TALVOR_TOOL_STRUCTURECHECKER_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DatabaseFiles.h"
#include "Findings.h"

// Checks the segment files as files, below any object: every header fits
// its file; records and holes tile the used area of the record file with no
// hole empty, overlapping or reaching past the end; every record is the one
// its entry points at; every entry in use holds a record (or is reserved);
// and the ghost stack holds each deleted number once and nothing else.
class StructureChecker {
public:
    // The first `numbered` reference segments have the indexes records name
    // (all of them when the dictionary could be read; only System when it
    // could not, and the other segment files of the directory are checked
    // as files alone). A record naming an index past all of them is damage
    // only when every segment is numbered.
    StructureChecker(const DatabaseFiles &files, Findings &findings, unsigned long numbered);

    void run();
    unsigned long records() const { return recordCount; }

private:
    void checkFile(const SegmentFile &file);
    void checkHoles();
    void walkRecords();
    void checkRecordOwner(unsigned long pos, std::uint32_t ref, std::uint32_t number, std::uint32_t size);
    void checkEntries(unsigned long ref);
    void checkGhosts(unsigned long ref);
    // The hole that covers a position, or -1.
    long holeAround(unsigned long long pos) const;
    std::string fileName(const SegmentFile &file) const;
    std::string recordName(unsigned long ref, unsigned long number) const;

    const DatabaseFiles &files;
    Findings &findings;
    unsigned long numbered;
    unsigned long recordCount;
    std::vector<std::pair<std::uint32_t, std::uint32_t> > holes;  // sound holes by position
    std::set<std::pair<unsigned long, unsigned long> > walked;    // records the walk found in place
};

#endif
