/*
 * Carries out talvor check. It parses a single operand and opens the database with LoadedDatabase.
 * StructureChecker then checks the segment files, and ObjectChecker checks names, objects, the
 * dictionary and reachability, all adding to one Findings that prints as it goes; a summary line
 * closes the output. If the open throws for a reason other than a lock, checkUnopened finds the
 * segments from the directory listing and runs StructureChecker on the files alone.
 */
#include "CheckCommand.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "CommandLine.h"
#include "Findings.h"
#include "LoadedDatabase.h"
#include "ObjectChecker.h"
#include "StructureChecker.h"
#include "core/d_Error.h"
#include "storage/oStorage.h"

const char *const CheckCommand::USAGE =
    "usage: talvor check <db>\n"
    "\n"
    "Checks the segment files (headers, reference entries against records, the\n"
    "hole lists, the ghost stacks) and the objects (records decode with their\n"
    "class, references name live objects of a fitting class, collections are\n"
    "whole, names are bound to live objects, the system dictionary agrees with\n"
    "the files). Prints each finding, then a summary; exits with 1 when\n"
    "anything is wrong.\n";

namespace {
void summary(std::ostream &out, const Findings &findings, const std::string &what) {
    out << "checked " << what << ": ";
    if (findings.total() == 0) {
        out << "no problems found\n";
    } else {
        // The output reads "1 problem found" but "2 problems found", which the tests match word
        // for word.
        out << findings.total() << (findings.total() == 1 ? " problem" : " problems") << " found\n";
    }
}

// Each reference segment counts for two files, plus two more. For example, 3 segments give 8.
unsigned long fileCount(const DatabaseFiles &files) { return files.refSegments().size() * 2 + 2; }

// System, then the other reference segments whose files the directory holds, by name.
std::vector<std::string> segmentsIn(const std::string &dir) {
    std::vector<std::string> bases;
    // An empty directory part means the current directory. If the directory cannot be opened, the
    // list holds System alone.
    std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    while (listing != nullptr) {
        struct dirent *entry = ::readdir(listing.get());
        if (entry == nullptr) break;
        std::string file = entry->d_name;
        const std::size_t suffix = std::strlen(oRefSeg::ENTRY_SUFFIX);
        // The name has to be longer than the suffix, so a file named only by the suffix gives no
        // empty segment name.
        if (file.size() > suffix && file.compare(file.size() - suffix, suffix, oRefSeg::ENTRY_SUFFIX) == 0) {
            std::string base = file.substr(0, file.size() - suffix);
            if (base != oStorage::SYSTEM_SEGMENT) bases.push_back(base);
        }
    }
    // The other segments are sorted, and System is put in front afterwards, so System always comes
    // first even if it has no entry file.
    std::sort(bases.begin(), bases.end());
    bases.insert(bases.begin(), oStorage::SYSTEM_SEGMENT);
    return bases;
}
}  // namespace

int CheckCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {});
    int status = CommandLine::OK;
    // accept prints usage or help and sets the status when the arguments are wrong or ask for
    // help; only then does it return false.
    if (!line.accept("check", USAGE, 1, 1, out, err, status)) return status;
    const std::string &path = line.operands()[0];
    try {
        LoadedDatabase db(path, err);
        Findings findings(out);
        StructureChecker structure(db.files(), findings, db.files().refSegments().size());
        structure.run();
        ObjectChecker objects(db.files(), db.catalog(), findings);
        objects.checkNames();
        objects.checkObjects();
        objects.checkDictionary(db.database().directory());
        // Reachability runs after the names, objects and dictionary, which are the things that
        // reach records.
        objects.checkReachable(true);
        summary(out, findings,
                std::to_string(fileCount(db.files())) + " files, " + std::to_string(structure.records()) +
                    " records, " + std::to_string(objects.objects()) + " objects of " +
                    std::to_string(db.catalog().classes().size()) + " classes, " + std::to_string(objects.names()) +
                    " names");
        return findings.total() == 0 ? CommandLine::OK : CommandLine::FINDINGS;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
        // Another process holds the database: its files are not to be read now.
        if (error->contains(d_Error_FileLocked)) return CommandLine::FINDINGS;
    }
    checkUnopened(path, out);
    return CommandLine::FINDINGS;
}

void CheckCommand::checkUnopened(const std::string &path, std::ostream &out) {
    Findings findings(out);
    findings.add(path, "the database does not open (the errors above); its files are checked as files alone");
    std::string dir;
    std::string name;
    OpenDatabase::splitPath(path, dir, name);
    DatabaseFiles files;
    files.load(dir, segmentsIn(dir));
    // Here 1 is passed where run passes the number of reference segments.
    StructureChecker structure(files, findings, 1);
    structure.run();
    summary(out, findings,
            std::to_string(fileCount(files)) + " files, " + std::to_string(structure.records()) + " records");
}
