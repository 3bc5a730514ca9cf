/*
 * Runs talvor copy. It parses the operands, opens the source, and refuses when its files are
 * damaged or, without --force, its objects are. It then checks the target directory and has
 * DatabaseCopier write the copy, reporting counts and sizes. Structural findings go to a discarded
 * stream because only their count matters. Object findings are buffered and shown only when the
 * copy goes ahead. Argument errors end with USAGE and every other failure with FINDINGS.
 */
#include "CopyCommand.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "CommandLine.h"
#include "DatabaseCopier.h"
#include "Findings.h"
#include "LoadedDatabase.h"
#include "ObjectChecker.h"
#include "SegmentFile.h"
#include "StructureChecker.h"
#include "core/d_Error.h"

const char *const CopyCommand::USAGE =
    "usage: talvor copy <db> <new db> [--compact] [--force]\n"
    "\n"
    "Copies the database into another directory, which must not hold a\n"
    "database yet (it is made when missing). The copy keeps the database's\n"
    "name, every object its identifier, and its dictionary names the new\n"
    "directory. --compact writes the records afresh, back to back: the copy\n"
    "has no holes, and no records that nothing reaches. A database with\n"
    "damaged files is not copied; one with damaged objects only with\n"
    "--force, which tells the problems on standard error.\n";

namespace {
// An empty dir means the current directory. The result is empty when realpath fails, for example
// for a missing path.
std::string resolved(const std::string &dir) {
    char buffer[PATH_MAX];
    const char *real = ::realpath(dir.empty() ? "." : dir.c_str(), buffer);
    return real == nullptr ? std::string() : std::string(real);
}
}  // namespace

std::string CopyCommand::prepareTarget(const std::string &sourceDir, const std::string &dir,
                                       const std::vector<std::string> &bases) {
    struct stat info;
    std::string shown = dir.empty() ? std::string(".") : dir;
    // A directory that does not exist yet is made and accepted without further checks, since it
    // can hold no files.
    if (::stat(shown.c_str(), &info) != 0) {
        // Any stat error other than ENOENT refuses the target, as does a failed mkdir; errno comes
        // from whichever call failed.
        if (errno != ENOENT || ::mkdir(shown.c_str(), 0777) != 0) {
            return "cannot make the directory " + shown + ": " + std::strerror(errno);
        }
        return std::string();
    }
    if (!S_ISDIR(info.st_mode)) return shown + " is not a directory";
    // Comparing resolved paths also catches two spellings of one directory, such as "shop/" and
    // "./shop/".
    if (resolved(dir) == resolved(sourceDir)) return "the copy must go to another directory";
    // Each segment base is combined with each file kind's extension. Names are joined by plain
    // concatenation, so `dir` must already end as splitPath leaves it.
    for (const std::string &base : bases) {
        for (SegmentFile::Kind kind : SegmentFile::KINDS) {
            std::string file = dir + base + SegmentFile::extensionOf(kind);
            if (::stat(file.c_str(), &info) == 0) return file + " exists already";
        }
    }
    return std::string();
}

int CopyCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {"--compact", "--force"});
    // --help is answered before any other check, even when an unknown option is also given.
    if (line.has("--help")) {
        out << USAGE;
        return CommandLine::OK;
    }
    std::string wrong = line.check(2, 2);
    std::string sourceDir, sourceName, newDir, newName;
    if (wrong.empty()) {
        OpenDatabase::splitPath(line.operands()[0], sourceDir, sourceName);
        OpenDatabase::splitPath(line.operands()[1], newDir, newName);
        // For example, copying a/shop to b/shop passes, while b/store is refused because the names
        // differ.
        if (newName != sourceName) wrong = "the copy keeps the database's name: give <dir>/" + sourceName;
    }
    if (!wrong.empty()) {
        err << "talvor copy: " << wrong << "\n" << USAGE;
        return CommandLine::USAGE;
    }
    try {
        LoadedDatabase db(line.operands()[0], err);
        std::ostringstream unused;
        Findings findings(unused);
        // Only the number of structural findings is used; their text goes to `unused`.
        StructureChecker(db.files(), findings, db.files().refSegments().size()).run();
        if (findings.total() != 0) {
            err << "talvor copy: the files of " << line.operands()[0] << " are damaged (" << findings.total()
                << " problems); run talvor check\n";
            return CommandLine::FINDINGS;
        }
        std::ostringstream problems;
        Findings damage(problems);
        // `objects` must live until the end of the copy, because its unreachable() list feeds both
        // the compaction and the report.
        ObjectChecker objects(db.files(), db.catalog(), damage);
        objects.checkNames();
        objects.checkObjects();
        objects.checkDictionary(db.database().directory());
        // Fills objects.unreachable(), the records that --compact leaves out.
        objects.checkReachable(false);
        if (damage.total() != 0 && !line.has("--force")) {
            err << "talvor copy: the objects of " << line.operands()[0] << " are damaged (" << damage.total()
                << (damage.total() == 1 ? " problem" : " problems")
                << "); run talvor check, or copy them as they are with --force\n";
            return CommandLine::FINDINGS;
        }
        // Reached only when there are no problems or --force is given, so damage is told only for
        // a copy that goes ahead.
        err << problems.str();
        // The target is checked and made only after the source has passed, so a refused source
        // leaves no new directory behind.
        std::string refused = prepareTarget(sourceDir, newDir, db.database().segmentBases());
        if (!refused.empty()) {
            err << "talvor copy: " << refused << "\n";
            return CommandLine::FINDINGS;
        }
        bool compact = line.has("--compact");
        DatabaseCopier copier(db.files(), db.catalog());
        // The second operand, as typed, is what the copy's dictionary stores as the database's
        // name.
        copier.write(newDir, line.operands()[1], compact, objects.unreachable());
        out << "copied " << line.operands()[0] << " to " << line.operands()[1] << (compact ? ", compacted" : "")
            << ": " << copier.records() << " records, record file " << copier.oldDataSize() << " -> "
            << copier.newDataSize() << " bytes";
        // Without --compact unreachable records are copied, so they are reported only when
        // compacting.
        if (compact && !objects.unreachable().empty()) {
            std::size_t left = objects.unreachable().size();
            out << ", " << left << (left == 1 ? " record" : " records") << " that nothing reached left out";
        }
        out << "\n";
        if (damage.total() != 0) {
            err << "talvor copy: copied with " << damage.total() << (damage.total() == 1 ? " problem" : " problems")
                << " of the objects as they are\n";
        }
        return CommandLine::OK;
    } catch (d_Error *error) {
        // Owned takes over the thrown pointer, so the error is released when the handler ends.
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
    } catch (const DatabaseCopier::Failure &failure) {
        err << "talvor copy: " << failure.what() << "\n";
    }
    return CommandLine::FINDINGS;
}
