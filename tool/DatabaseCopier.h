#ifndef TALVOR_TOOL_DATABASECOPIER_H
#define TALVOR_TOOL_DATABASECOPIER_H

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"

// Writes a copy of a database's segment files into another directory. The
// system dictionary of the copy names the copy: the root's path and the
// class segments' paths are rewritten to the new directory, so that opening
// the copy never reaches the files of the original. Every record keeps its
// reference segment and number, so every identifier stays valid.
//
// A plain copy keeps the record file as it is, holes included; a rewritten
// dictionary record that changes size moves to the end, leaving a hole. A
// compact copy writes every live record afresh, back to back in the order
// they lay, and has no hole.
class DatabaseCopier {
public:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    DatabaseCopier(const DatabaseFiles &files, const ClassCatalog &catalog);

    // `newDir` ends with its separator; `newPath` is the copy's path as the
    // user gave it. A compact copy leaves out the records of the System
    // segment numbered in `unreachable` (nothing reaches them): their numbers
    // become deleted ones. Throws Failure; files written before are removed
    // again.
    void write(const std::string &newDir, const std::string &newPath, bool compact,
               const std::vector<std::uint32_t> &unreachable);

    unsigned long records() const { return recordCount; }
    unsigned long long oldDataSize() const { return files.records().fileSize(); }
    unsigned long long newDataSize() const { return dataImage.size(); }

private:
    using Key = std::pair<unsigned long, unsigned long>;  // reference segment, number

    void rewriteDictionary(const std::string &newDir, const std::string &newPath);
    // The record with one string member replaced, its variable part laid out again.
    std::string replaceString(const oInterface *cls, const char *payload, unsigned long size,
                              const std::string &member, const std::string &text) const;
    void compactRecords(const std::vector<std::uint32_t> &unreachable);
    // Marks entry `number` of the System segment deleted and pushes the
    // number on its ghost stack.
    void forgetSystemRecord(std::uint32_t number);
    void patchRecords();
    void setEntry(unsigned long ref, unsigned long number, std::uint32_t position, std::uint32_t size);
    void writeFiles(const std::string &newDir);

    const DatabaseFiles &files;
    const ClassCatalog &catalog;
    std::map<Key, std::string> replaced;  // new payloads of the dictionary records
    std::vector<std::string> entryImages;
    std::vector<std::string> ghostImages;
    std::string dataImage;
    std::string holeImage;
    unsigned long recordCount;
};

#endif
