/*
 * Runs talvor migrate. It pulls the --rename and --drop declarations out of the arguments, then
 * checks the two operands and the --dry-run flag. It opens the database exclusively, compiles the
 * new ODL into a domain named after the database plus ".migrate", and builds a MigrationPlan from
 * the old catalog and the new schema. The plan is printed with the names that dropped objects
 * lose. The migrator then either only verifies every value (a dry run) or carries the migration
 * out. Refusals are runtime_errors reported with "nothing changed"; runtime failures arrive as
 * thrown d_Error pointers.
 */
#include "MigrateCommand.h"

#include "CommandLine.h"
#include "LoadedDatabase.h"
#include "Migrator.h"
#include "RecordConverter.h"
#include "SchemaFile.h"
#include "core/d_Error.h"

const char *const MigrateCommand::USAGE =
    "usage: talvor migrate <db> <new.odl> [--rename Old=New] [--rename Class.old=new]\n"
    "                      [--drop Class.member] [--drop Class] [--dry-run]\n"
    "\n"
    "Brings the database to the classes of a new ODL in place. Classes are\n"
    "matched by name, members by name within their class; every object keeps\n"
    "its identifier, so references, names and collections stay valid. A new\n"
    "member gets its zero value; a number type may widen, and narrow or change\n"
    "sign when every stored value fits; a reference may name another class\n"
    "when every stored reference is to an object of it. Renames must be\n"
    "declared with --rename (by the old names), a member whose values go with\n"
    "--drop Class.member, a class whose objects go with --drop Class (names\n"
    "bound to them are unbound; the classes after it move down one id). The\n"
    "plan is printed, then carried out as one unit:\n"
    "a stopped or failed migration leaves the database as it was. --dry-run\n"
    "prints the plan, checks every value, and changes nothing.\n";

namespace {
const char *const MIGRATE_DOMAIN_SUFFIX = ".migrate";
}  // namespace

bool MigrateCommand::takeDeclarations(std::vector<std::string> &args, MigrationPlan::Options &options,
                                      std::string &wrong) {
    // Arguments that are neither --rename nor --drop are collected here in order and replace args
    // at the end, so CommandLine sees only the operands and --dry-run.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool rename = args[i] == "--rename";
        if (!rename && args[i] != "--drop") {
            rest.push_back(args[i]);
            continue;
        }
        // A --rename or --drop that is the last argument has no value to take.
        if (i + 1 == args.size()) {
            wrong = args[i] + " needs a value";
            return false;
        }
        std::string value = args[++i];
        // The dot is looked for before the kind is known; a --drop value is stored whole, as
        // "Class" or "Class.member", with no check of its form.
        std::string::size_type dot = value.find('.');
        if (!rename) {
            options.drops.insert(value);
            continue;
        }
        std::string::size_type equals = value.find('=');
        // A rename needs text on both sides of the first '=', and when it has a dot, that dot must
        // come before the '=' with a class name ahead of it. "Shape.w=width" passes; "=New",
        // "Old=", ".x=y" and "A=B.c" are refused.
        if (equals == std::string::npos || equals == 0 || equals + 1 == value.size() ||
            (dot != std::string::npos && (dot > equals || dot == 0))) {
            wrong = "--rename " + value + ": give Old=New or Class.old=new";
            return false;
        }
        // Without a dot the rename is of a class. With one, the text before the dot is the class,
        // the text up to '=' is the old member and the rest is the new name: "Shape.w=width" sets
        // memberRenames["Shape"]["w"] to "width". A later rename of the same old name overwrites
        // an earlier one.
        if (dot == std::string::npos)
            options.classRenames[value.substr(0, equals)] = value.substr(equals + 1);
        else
            options.memberRenames[value.substr(0, dot)][value.substr(dot + 1, equals - dot - 1)] =
                value.substr(equals + 1);
    }
    args = rest;
    return true;
}

int MigrateCommand::run(const std::vector<std::string> &given, std::ostream &out, std::ostream &err) {
    std::vector<std::string> args = given;
    MigrationPlan::Options options;
    std::string wrong;
    if (!takeDeclarations(args, options, wrong)) {
        err << "talvor migrate: " << wrong << "\n" << USAGE;
        return CommandLine::USAGE;
    }
    CommandLine line(args, {"--dry-run"});
    int status = CommandLine::OK;
    if (!line.accept("migrate", USAGE, 2, 2, out, err, status)) return status;
    const std::string &path = line.operands()[0];
    try {
        LoadedDatabase db(path, err, d_Database::exclusive);
        SchemaFile schema(line.operands()[1], db.database().name() + MIGRATE_DOMAIN_SUFFIX);
        MigrationPlan plan(db.catalog(), schema, options);
        Migrator migrator(db, plan, schema);
        // Counting comes before print, whose lines report each class's object count.
        migrator.countObjects();
        plan.print(out);
        for (const std::string &name : migrator.droppedNames())
            out << "name \"" << name << "\" unbound: its object is dropped\n";
        bool dry = line.has("--dry-run");
        if (dry) {
            // A dry run checks every stored value against the plan but never calls run, so the
            // database is left unchanged.
            migrator.verify();
            out << "dry run: every value fits; nothing changed\n";
            return CommandLine::OK;
        }
        migrator.run();
        out << "migrated " << path << ": " << migrator.rewritten()
            << (migrator.rewritten() == 1 ? " object" : " objects") << " rewritten\n";
        return CommandLine::OK;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
    } catch (const std::runtime_error &refused) {
        err << "talvor migrate: " << refused.what() << "\n";
        err << "talvor migrate: nothing changed\n";
    }
    return CommandLine::FINDINGS;
}
