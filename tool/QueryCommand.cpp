/*
 * Runs the query command. It opens the database, finds the class by name, collects the record
 * numbers the predicate selects, prints each one through a single ObjectDumper, and ends with the
 * count. A d_Error pointer thrown by the library is printed as a chain and ends the command with
 * FINDINGS.
 */
#include "QueryCommand.h"

#include "CommandLine.h"
#include "LoadedDatabase.h"
#include "ObjectDumper.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "query/oSQLLanguage.h"
#include "schema/oInterface.h"

const char *const QueryCommand::USAGE =
    "usage: talvor query <db> <class> '<predicate>' [--json]\n"
    "\n"
    "Prints the objects of the class that the predicate selects, as dump\n"
    "prints them, then their count (on standard error with --json). The\n"
    "predicate is the one applications pass to select, for example\n"
    "\"Book.year > 1990 AND Book.writer.name = 'Ann'\"; an empty one selects\n"
    "every object. A predicate that does not parse is an error (exit 1).\n";

int QueryCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {"--json"});
    int status = CommandLine::OK;
    if (!line.accept("query", USAGE, 3, 3, out, err, status)) return status;
    try {
        LoadedDatabase db(line.operands()[0], err);
        const oInterface *cls = db.catalog().byName(line.operands()[1]);
        if (cls == nullptr) {
            err << "talvor query: the database has no class " << line.operands()[1] << "\n";
            return CommandLine::FINDINGS;
        }
        std::vector<unsigned long> selected;
        // Selected objects are first gathered as record numbers and printed only after the query
        // has finished, so the callback only collects.
        oSQLLanguage::executeQuery(&db.database().handle(), cls->getId(), line.operands()[2].c_str(),
                                   [&selected](const d_Ref_Any &found) {
                                       selected.push_back(found.get_oid().record);
                                       return true;
                                   });
        bool json = line.has("--json");
        ObjectDumper dumper(db, json, out, err);
        bool whole = true;
        // print comes before && so that every selected object is printed even after one fails;
        // whole stays false once any print returns false.
        for (unsigned long number : selected) whole = dumper.print(cls, number) && whole;
        std::ostream &countTo = json ? err : out;
        // In text mode a blank line separates the last object from the count. With JSON the count
        // goes to the error stream, leaving only objects on standard output.
        if (!json && !selected.empty()) countTo << "\n";
        countTo << selected.size() << (selected.size() == 1 ? " object" : " objects") << "\n";
        return whole ? CommandLine::OK : CommandLine::FINDINGS;
    } catch (d_Error *error) {
        // The owner frees the error when the handler is left.
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
        return CommandLine::FINDINGS;
    }
}
