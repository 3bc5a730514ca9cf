/*
 * Carries out the info command. After loading the database it prints, in this order, the classes
 * with their bases and stored members, the live object count of each class, the sorted bound
 * names, and a table of the segment files. Each section reads the loaded files directly, and only
 * a live record counts as an object. A d_Error from loading or printing is reported and gives
 * FINDINGS; an unreadable names dictionary is only noted in the output and leaves the status OK.
 */
#include "InfoCommand.h"

#include <algorithm>
#include <cstdio>

#include "CommandLine.h"
#include "LoadedDatabase.h"
#include "ObjectDecoder.h"
#include "ValuePrinter.h"
#include "core/d_Error.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "storage/oDataSeg.h"
#include "storage/oRefSeg.h"

const char *const InfoCommand::USAGE =
    "usage: talvor info <db>\n"
    "\n"
    "Shows the database's classes (id, bases, members with their stored types),\n"
    "the number of objects per class, the named objects, and per segment file\n"
    "its size, the items it holds, its holes and how full it is.\n";

namespace {
std::string percent(unsigned long long part, unsigned long long whole) {
    // Integer division truncates, so 199 of 200 shows as 99%; a zero whole shows "-" instead of
    // dividing by zero.
    return whole == 0 ? std::string("-") : std::to_string(part * 100 / whole) + "%";
}

std::string fileRow(const std::string &file, const SegmentFile &segment, const std::string &records,
                    const std::string &holes, const std::string &fill) {
    char line[160];
    // A segment that cannot be used prints its problem in place of the numbers; snprintf cuts off
    // any row longer than the 160-byte buffer.
    if (!segment.usable()) {
        std::snprintf(line, sizeof line, "  %-22s %s\n", file.c_str(), segment.problem().c_str());
    } else {
        std::snprintf(line, sizeof line, "  %-22s %10llu %8s %6s %5s\n", file.c_str(), segment.fileSize(),
                      records.c_str(), holes.c_str(), fill.c_str());
    }
    return line;
}

unsigned long liveObjects(const DatabaseFiles &files, unsigned long ref, unsigned long long *bytes) {
    unsigned long count = 0;
    for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
        DatabaseFiles::Record record = files.record(ref, number);
        if (record.state != DatabaseFiles::LIVE) continue;
        ++count;
        // `bytes` is added to, not set, so one total can gather several segments; each record adds
        // its header along with its payload.
        if (bytes != nullptr) *bytes += oDataSeg::HEADER_SIZE + record.size;
    }
    return count;
}
}  // namespace

int InfoCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {});
    int status = CommandLine::OK;
    if (!line.accept("info", USAGE, 1, 1, out, err, status)) return status;
    try {
        LoadedDatabase db(line.operands()[0], err);
        out << "database " << db.database().name() << " in "
            << (db.database().directory().empty() ? std::string("./") : db.database().directory()) << "\n";
        classes(db, out);
        objects(db, out);
        names(db, out);
        segments(db, out);
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
        return CommandLine::FINDINGS;
    }
    return CommandLine::OK;
}

void InfoCommand::classes(LoadedDatabase &db, std::ostream &out) {
    out << "\nclasses\n";
    for (const oInterface *cls : db.catalog().classes()) {
        out << "  " << cls->getId() << " " << cls->getName().c_str();
        const oArray<oInterface *> &bases = cls->getBases();
        for (unsigned long i = 0; i < bases.getCount(); ++i) {
            out << (i == 0 ? " : " : ", ") << bases[i]->getName().c_str();
        }
        out << "\n";
        const oArray<oMember *> &members = cls->getMembers();
        for (unsigned long i = 0; i < members.getCount(); ++i) {
            const oMember *member = members[i];
            if (member->getKind() != 0) continue;
            const oInterface *target = member->getEmbeddedInterface();
            std::string embedded;
            // The embedded type is named with its own domain, whether or not that domain is
            // System.
            if (target != nullptr && target->getDomain() != nullptr) {
                embedded = std::string(target->getDomain()->getName().c_str()) + "::" + target->getName().c_str();
            }
            out << "      " << member->getName().c_str() << ": "
                << ClassCatalog::typeName(member->getType(), embedded) << " (" << member->getType() << ")"
                << (member->isPersistent() ? "" : ", transient") << "\n";
        }
    }
}

void InfoCommand::objects(LoadedDatabase &db, std::ostream &out) {
    out << "\nobjects\n";
    for (const oInterface *cls : db.catalog().classes()) {
        unsigned long ref = ClassCatalog::refSegmentOf(cls->getId());
        char row[120];
        // Only live records are counted; deleted, reserved, missing and damaged ones are left out.
        std::snprintf(row, sizeof row, "  %-22s %10lu\n", cls->getName().c_str(),
                      liveObjects(db.files(), ref, nullptr));
        out << row;
    }
}

void InfoCommand::names(LoadedDatabase &db, std::ostream &out) {
    out << "\nnames\n";
    DatabaseFiles::Record record = db.files().record(0, 0);
    if (record.state != DatabaseFiles::LIVE) {
        out << "  (the names dictionary cannot be read)\n";
        return;
    }
    ObjectDecoder decoder(db.files(), db.catalog());
    Value names = decoder.collection(record.payload, record.size, 2, "names");
    if (names.kind == Value::UNREADABLE) {
        out << "  (the names dictionary cannot be read: " << names.text << ")\n";
        return;
    }
    // Unlike dump, this list keeps every name, including the dictionary's own root.
    std::sort(names.fields.begin(), names.fields.end(),
              [](const std::pair<std::string, Value> &a, const std::pair<std::string, Value> &b) {
                  return a.first < b.first;
              });
    ValuePrinter printer(false);
    for (const auto &name : names.fields) {
        out << "  " << ValuePrinter::quoted(name.first) << " -> " << printer.inlineValue(name.second) << "\n";
    }
}

void InfoCommand::segments(LoadedDatabase &db, std::ostream &out) {
    const DatabaseFiles &files = db.files();
    char head[120];
    std::snprintf(head, sizeof head, "\n  %-22s %10s %8s %6s %5s\n", "segment file", "bytes", "records", "holes",
                  "fill");
    out << "\nsegments" << head;
    for (unsigned long ref = 0; ref < files.refSegments().size(); ++ref) {
        const DatabaseFiles::RefSegment &segment = files.refSegments()[ref];
        // A reference file's records are its entries minus those not in use, so reserved and
        // damaged entries count as records here.
        unsigned long count = files.entryCount(ref);
        unsigned long deleted = 0;
        for (unsigned long n = 0; n < count; ++n) deleted += files.entry(ref, n).inUse == 0 ? 1 : 0;
        out << fileRow(segment.base + oRefSeg::ENTRY_SUFFIX, segment.entries, std::to_string(count - deleted),
                       std::to_string(deleted), percent(segment.entries.used(), segment.entries.capacity()));
        // A ghost file has no records; its ghost count goes in the holes column.
        out << fileRow(segment.base + oRefSeg::GHOST_SUFFIX, segment.ghosts, "-",
                       std::to_string(files.ghostCount(ref)),
                       percent(segment.ghosts.used(), segment.ghosts.capacity()));
        // The record and hole files belong to data segment 0, which shares the first reference
        // segment's base, so they are printed once, right after it.
        if (ref != 0) continue;
        unsigned long long recordBytes = 0;
        unsigned long records = 0;
        // The record file's count and fill gather the live records of every reference segment,
        // because all of them share the one data segment.
        for (unsigned long r = 0; r < files.refSegments().size(); ++r) records += liveObjects(files, r, &recordBytes);
        // Fill is live bytes, headers included, over capacity, so holes and dead records lower it;
        // 3000 live bytes in an 8000-byte capacity, for example, show 37%.
        out << fileRow(segment.base + oDataSeg::RECORD_SUFFIX, files.records(), std::to_string(records),
                       std::to_string(files.holeCount()), percent(recordBytes, files.records().capacity()));
        out << fileRow(segment.base + oDataSeg::HOLE_SUFFIX, files.holes(), "-", std::to_string(files.holeCount()),
                       percent(files.holes().used(), files.holes().capacity()));
    }
}
