/*
 * Turns one stored object into printed output: its record is fetched from its class's reference
 * segment, then decoded and printed, and the decoder's problems are reported and cleared so the
 * next object starts with none.
 */
#include "ObjectDumper.h"

#include "schema/oInterface.h"

ObjectDumper::ObjectDumper(LoadedDatabase &db, bool json, std::ostream &out, std::ostream &err)
    : db(db), decoder(db.files(), db.catalog()), printer(json), json(json), out(out), err(err), count(0) {}

bool ObjectDumper::print(const oInterface *cls, unsigned long number) {
    DatabaseFiles::Record record = db.files().record(ClassCatalog::refSegmentOf(cls->getId()), number);
    std::string id = std::string(cls->getName().c_str()) + "#" + std::to_string(number);
    // Only damaged or missing records are reported; any other state that is not live is skipped
    // without a message.
    if (record.state != DatabaseFiles::LIVE) {
        if (record.state == DatabaseFiles::DAMAGED || record.state == DatabaseFiles::MISSING) {
            err << id << ": " << record.problem << "\n";
        }
        return false;
    }
    Value object = decoder.decode(cls, record.payload, record.size, id);
    if (!json && count > 0) out << "\n";
    printer.printObject(out, id, cls->getName().c_str(), object);
    ++count;
    bool whole = decoder.problems().empty();
    for (const std::string &problem : decoder.problems()) err << problem << "\n";
    decoder.clear();
    return whole;
}
