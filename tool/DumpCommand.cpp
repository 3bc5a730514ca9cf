/*
 * Carries out the dump command. It loads the database, takes every class or only the one named,
 * and hands each record of each class's reference segment that is neither deleted nor reserved to
 * an ObjectDumper, in record-number order. With --json over the whole database, the sorted bound
 * names follow the objects. A failed print or an unreadable names dictionary makes the exit status
 * FINDINGS, and so does a d_Error thrown while loading or dumping, which is printed first.
 */
#include "DumpCommand.h"

#include <algorithm>

#include "CommandLine.h"
#include "LoadedDatabase.h"
#include "ObjectDecoder.h"
#include "ObjectDumper.h"
#include "ValuePrinter.h"
#include "core/d_Error.h"
#include "schema/oInterface.h"

namespace {
const char SCHEMA_NAME[] = "sysSchema";
}  // namespace

const char *const DumpCommand::USAGE =
    "usage: talvor dump <db> [<class>] [--json]\n"
    "\n"
    "Prints every object of the database, or of one class (its own objects,\n"
    "not those of derived classes), with its members: references as\n"
    "identifiers (Class#number), collections inline. Classes come in id\n"
    "order, objects by record number. --json prints one JSON object a line,\n"
    "and after the objects of the whole database its names, one a line.\n";

bool DumpCommand::printNames(LoadedDatabase &db, std::ostream &out, std::ostream &err) {
    // Record 0 of the System segment is read as the names dictionary.
    DatabaseFiles::Record record = db.files().record(0, 0);
    ObjectDecoder decoder(db.files(), db.catalog());
    Value names = record.state == DatabaseFiles::LIVE ? decoder.collection(record.payload, record.size, 2, "names")
                                                      : Value::unreadable("it cannot be read");
    if (names.kind == Value::UNREADABLE) {
        err << "talvor dump: the names dictionary: " << names.text << "\n";
        return false;
    }
    // Sorting by name makes the output the same whatever order the dictionary stores its entries
    // in.
    std::sort(names.fields.begin(), names.fields.end(),
              [](const std::pair<std::string, Value> &a, const std::pair<std::string, Value> &b) {
                  return a.first < b.first;
              });
    ValuePrinter printer(true);
    for (const auto &name : names.fields) {
        // The dictionary's own root is every database's, made with it.
        if (name.first == SCHEMA_NAME) continue;
        out << "{\"name\":" << ValuePrinter::jsonString(name.first)
            << ",\"object\":" << printer.inlineValue(name.second) << "}\n";
    }
    return true;
}

int DumpCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {"--json"});
    int status = CommandLine::OK;
    if (!line.accept("dump", USAGE, 1, 2, out, err, status)) return status;
    try {
        LoadedDatabase db(line.operands()[0], err);
        std::vector<const oInterface *> classes = db.catalog().classes();
        if (line.operands().size() == 2) {
            const oInterface *cls = db.catalog().byName(line.operands()[1]);
            if (cls == nullptr) {
                err << "talvor dump: the database has no class " << line.operands()[1] << "\n";
                return CommandLine::FINDINGS;
            }
            classes.assign(1, cls);
        }
        ObjectDumper dumper(db, line.has("--json"), out, err);
        bool whole = true;
        for (const oInterface *cls : classes) {
            const DatabaseFiles &files = db.files();
            unsigned long ref = ClassCatalog::refSegmentOf(cls->getId());
            for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
                DatabaseFiles::Record record = files.record(ref, number);
                // Missing and damaged records still go to the dumper, and its result then decides
                // the status.
                if (record.state == DatabaseFiles::DELETED || record.state == DatabaseFiles::RESERVED) continue;
                // print() comes first in the && so it still runs for every record after an earlier
                // failure.
                whole = dumper.print(cls, number) && whole;
            }
        }
        // Names follow only a JSON dump of the whole database.
        if (line.has("--json") && line.operands().size() == 1) whole = printNames(db, out, err) && whole;
        return whole ? CommandLine::OK : CommandLine::FINDINGS;
    } catch (d_Error *error) {
        // The error arrives as a pointer; the Owned guard takes it over so it is released when the
        // handler ends.
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
        return CommandLine::FINDINGS;
    }
}
