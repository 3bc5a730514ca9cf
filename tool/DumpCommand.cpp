#include "DumpCommand.h"

#include "CommandLine.h"
#include "LoadedDatabase.h"
#include "ObjectDumper.h"
#include "core/d_Error.h"
#include "schema/oInterface.h"

const char *const DumpCommand::USAGE =
    "usage: talvor dump <db> [<class>] [--json]\n"
    "\n"
    "Prints every object of the database, or of one class (its own objects,\n"
    "not those of derived classes), with its members: references as\n"
    "identifiers (Class#number), collections inline. Classes come in id\n"
    "order, objects by record number. --json prints one JSON object a line.\n";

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
                if (record.state == DatabaseFiles::DELETED || record.state == DatabaseFiles::RESERVED) continue;
                whole = dumper.print(cls, number) && whole;
            }
        }
        return whole ? CommandLine::OK : CommandLine::FINDINGS;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
        return CommandLine::FINDINGS;
    }
}
