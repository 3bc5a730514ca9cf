/*
 * Runs talvor load. It first pulls an optional --schema pair out of the arguments, then requires
 * exactly two operands: the database and the JSON file. It opens the database for exclusive access
 * and hands the file to a JsonLoader, which reads every line before anything is written. A schema
 * file, when given, is compiled into a domain named after the database plus ".load". Runtime
 * failures arrive as thrown d_Error pointers and are printed; a runtime_error from reading or
 * writing is reported along with the line that nothing was loaded.
 */
#include "LoadCommand.h"

#include <fstream>
#include <memory>

#include "CommandLine.h"
#include "JsonLoader.h"
#include "LoadedDatabase.h"
#include "SchemaFile.h"
#include "core/d_Error.h"

const char *const LoadCommand::USAGE =
    "usage: talvor load <db> <file.json> [--schema <file.odl>]\n"
    "\n"
    "Makes the objects that talvor dump --json wrote, one a line, in the\n"
    "database: each in its class (matched by name) with a record number of\n"
    "its own, references between the objects of the file given the new\n"
    "numbers; then binds the names that follow them. Members the file has\n"
    "and the class lacks are left out, members the file lacks get their zero\n"
    "values; each is told on standard error. A value of the wrong type fails,\n"
    "naming the line. Everything is stored as one unit: a failure leaves the\n"
    "database as it was. Collections of numbers, characters, booleans and\n"
    "binaries, and dictionaries with keys other than strings, need --schema:\n"
    "the ODL the database was created from, which declares their types.\n";

namespace {
const char *const LOAD_DOMAIN_SUFFIX = ".load";

// Takes "--schema <file>" out of the arguments; false when it has no value.
bool takeSchema(std::vector<std::string> &args, std::string &schema) {
    // Only the first --schema is taken, since the scan returns at it. Example: {"db", "f.json",
    // "--schema", "s.odl"} leaves {"db", "f.json"} and sets schema to "s.odl".
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--schema") continue;
        // A --schema that is the last argument has no value, which the caller reports as a usage
        // error.
        if (i + 1 == args.size()) return false;
        schema = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    // No --schema at all is not an error: schema stays empty and no SchemaFile is built.
    return true;
}
}  // namespace

int LoadCommand::run(const std::vector<std::string> &given, std::ostream &out, std::ostream &err) {
    std::vector<std::string> args = given;
    std::string schemaPath;
    if (!takeSchema(args, schemaPath)) {
        err << "talvor load: --schema needs a value\n" << USAGE;
        return CommandLine::USAGE;
    }
    CommandLine line(args, {});
    int status = CommandLine::OK;
    if (!line.accept("load", USAGE, 2, 2, out, err, status)) return status;
    // The JSON file is opened before the database, so an unreadable file fails without opening the
    // database at all.
    std::ifstream file(line.operands()[1]);
    if (!file) {
        err << "talvor load: cannot read " << line.operands()[1] << "\n";
        return CommandLine::FINDINGS;
    }
    try {
        // Exclusive access lasts as long as db, that is until the try block is left.
        LoadedDatabase db(line.operands()[0], err, d_Database::exclusive);
        std::unique_ptr<SchemaFile> schema;
        if (!schemaPath.empty()) schema.reset(new SchemaFile(schemaPath, db.database().name() + LOAD_DOMAIN_SUFFIX));
        JsonLoader loader(db, err, schema.get());
        // The whole file is read before write is called, so a malformed or mistyped line throws
        // before anything is written.
        loader.read(file);
        loader.write();
        out << "loaded " << loader.objects() << (loader.objects() == 1 ? " object" : " objects") << " into "
            << line.operands()[0] << "\n";
        return CommandLine::OK;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
    } catch (const std::runtime_error &failure) {
        err << "talvor load: " << failure.what() << "\n";
        err << "talvor load: nothing loaded\n";
    }
    // Both caught failures end here with the FINDINGS status.
    return CommandLine::FINDINGS;
}
