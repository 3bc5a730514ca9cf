/*
 * Checks the objects, names and system dictionary of a database by decoding records with one
 * shared ObjectDecoder and turning what it reports into findings. After each decode, settle moves
 * the decoder's problems into findings, checks every reference it met, and notes the System blocks
 * and objects reached before clearing it. checkNames must run before checkDictionary, which needs
 * the schema root that checkNames finds. checkReachable must run last, since it walks from what
 * the other checks left in reached and unwalked.
 */
#include "ObjectChecker.h"

#include <algorithm>
#include <dirent.h>
#include <memory>

#include "OpenDatabase.h"
#include "Progress.h"
#include "SegmentFile.h"
#include "ValuePrinter.h"
#include "schema/oInterface.h"
#include "storage/oStorage.h"

namespace {
// The directory stream closes with the guard.
struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// The first kind whose extension ends the name sets base to the part before it; a name no longer
// than the extension is not taken, so a bare extension gives no empty base.
bool hasSegmentExtension(const std::string &file, std::string &base) {
    for (SegmentFile::Kind kind : SegmentFile::KINDS) {
        const std::string extension = SegmentFile::extensionOf(kind);
        if (file.size() > extension.size() &&
            file.compare(file.size() - extension.size(), extension.size(), extension) == 0) {
            base = file.substr(0, file.size() - extension.size());
            return true;
        }
    }
    return false;
}

// The references the decoder met in one member of the object decoded.
std::vector<oObjectId> referencesIn(const std::vector<ObjectDecoder::Reference> &refs, const std::string &member) {
    std::vector<oObjectId> found;
    for (const ObjectDecoder::Reference &ref : refs) {
        if (ref.where == member) found.push_back(ref.oid);
    }
    return found;
}

const Value *field(const Value &object, const std::string &name) {
    for (const auto &member : object.fields) {
        if (member.first == name) return &member.second;
    }
    return nullptr;
}
}  // namespace

ObjectChecker::ObjectChecker(const DatabaseFiles &files, const ClassCatalog &catalog, Findings &findings)
    : files(files),
      catalog(catalog),
      findings(findings),
      decoder(files, catalog),
      objectCount(0),
      nameCount(0),
      schemaRoot{0, 0, 0, 0} {}

// Problems come as "where: what" and are split at the first ": " into a finding's place and text.
// The clear at the end keeps one record's problems and references from being reported again with
// the next record.
void ObjectChecker::settle() {
    for (const std::string &problem : decoder.problems()) {
        std::string::size_type colon = problem.find(": ");
        findings.add(problem.substr(0, colon), problem.substr(colon + 2));
    }
    for (const ObjectDecoder::Reference &ref : decoder.references()) checkReference(ref);
    noteReached(decoder);
    decoder.clear();
}

void ObjectChecker::noteReached(const ObjectDecoder &from) {
    reached.insert(from.blocks().begin(), from.blocks().end());
    for (const ObjectDecoder::Reference &ref : from.references()) {
        // Only references of this database whose class maps to segment 0, the System segment, are
        // queued for checkReachable to walk.
        if (ref.oid.database == 0 && ClassCatalog::refSegmentOf(ref.oid.classId) == 0) unwalked.push_back(ref.oid);
    }
}

// The System objects are walked with a decoder of their own: what they hold
// wrong is reported where the dictionary is checked, not twice.
void ObjectChecker::checkReachable(bool report) {
    // Record 0 counts as reached from the start, so the names dictionary is never reported as
    // lost.
    reached.insert(0);  // the names dictionary
    ObjectDecoder walker(files, catalog);
    while (!unwalked.empty()) {
        oObjectId oid = unwalked.back();
        unwalked.pop_back();
        // The walk pops from the back like a stack; a record number that is already reached, by a
        // block chain or an earlier pop, is skipped, which ends cycles and repeats.
        if (!reached.insert(oid.record).second) continue;
        std::uint32_t size = 0;
        const char *bytes = liveRecord(oid, size);
        const oInterface *cls = catalog.byId(oid.classId);
        if (bytes == nullptr || cls == nullptr) continue;
        // A System class whose qualified name is a collection is read as a collection record of
        // that kind; any other is decoded by its class description.
        int kind = ClassCatalog::collectionKind(std::string("System::") + cls->getName().c_str());
        if (kind != 0) {
            walker.collection(bytes, size, kind, catalog.identifier(oid));
        } else {
            walker.decode(cls, bytes, size, catalog.identifier(oid));
        }
        noteReached(walker);
        walker.clear();
    }
    // Every live System record still outside reached is listed in unreached, whether or not it is
    // reported.
    for (unsigned long number = 0; number < files.entryCount(0); ++number) {
        DatabaseFiles::Record record = files.record(0, number);
        if (record.state != DatabaseFiles::LIVE || reached.count(static_cast<std::uint32_t>(number)) != 0) continue;
        unreached.push_back(static_cast<std::uint32_t>(number));
        if (report) {
            findings.add("System#" + std::to_string(number),
                         "no object, name or dictionary entry reaches this record");
        }
    }
}

const char *ObjectChecker::liveRecord(const oObjectId &oid, std::uint32_t &size) {
    DatabaseFiles::Record record = files.record(ClassCatalog::refSegmentOf(oid.classId), oid.record);
    size = record.size;
    return record.state == DatabaseFiles::LIVE ? record.payload : nullptr;
}

void ObjectChecker::checkReference(const ObjectDecoder::Reference &ref) {
    if (ref.oid.database != 0) return;  // another database's object cannot be followed from here
    std::string target = catalog.identifier(ref.oid);
    const oInterface *cls = catalog.byId(ref.oid.classId);
    // Without a class there is no segment to look up and no derivation to test, so the reference
    // is reported once and left.
    if (cls == nullptr) {
        findings.add(ref.where, "refers to " + target + ", of a class the database does not have");
        return;
    }
    DatabaseFiles::Record record = files.record(ClassCatalog::refSegmentOf(ref.oid.classId), ref.oid.record);
    if (record.state == DatabaseFiles::DELETED) {
        findings.add(ref.where, "refers to " + target + ", which is deleted");
    } else if (record.state == DatabaseFiles::MISSING) {
        findings.add(ref.where, "refers to " + target + ", which does not exist");
    } else if (record.state != DatabaseFiles::LIVE) {
        findings.add(ref.where, "refers to " + target + ", which has no readable record");
    }
    // The class test runs whatever the record's state, so a deleted object of the wrong class
    // gives two findings.
    if (ref.expected != nullptr && !ClassCatalog::derivesFrom(cls, ref.expected)) {
        findings.add(ref.where, "refers to " + target + ", which is not of class " + ref.expected->getName().c_str());
    }
}

// The progress total counts every entry of every class segment, because the loop below steps each
// one, live or not.
void ObjectChecker::checkObjects() {
    unsigned long total = 0;
    for (const oInterface *cls : catalog.classes())
        total += files.entryCount(ClassCatalog::refSegmentOf(cls->getId()));
    Progress progress("checking objects", total);
    for (const oInterface *cls : catalog.classes()) {
        unsigned long ref = ClassCatalog::refSegmentOf(cls->getId());
        for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
            progress.step();
            DatabaseFiles::Record record = files.record(ref, number);
            if (record.state != DatabaseFiles::LIVE) continue;  // the structure check reports damage
            ++objectCount;
            // An object's findings are placed under its class name, a hash and the entry number,
            // e.g. C#12.
            std::string where = std::string(cls->getName().c_str()) + "#" + std::to_string(number);
            decoder.decode(cls, record.payload, record.size, where);
            settle();
        }
    }
}

void ObjectChecker::checkNames() {
    DatabaseFiles::Record record = files.record(0, 0);
    if (record.state != DatabaseFiles::LIVE) {
        findings.add("names", "the names dictionary (System#0) cannot be read");
        return;
    }
    // Kind 2 reads the record as a dictionary; its entries' references carry the place names[key],
    // which is how the sysSchema binding is found below.
    Value names = decoder.collection(record.payload, record.size, 2, "names");
    for (const auto &name : names.fields) {
        ++nameCount;
        if (name.first == "sysSchema") {
            std::vector<oObjectId> root = referencesIn(decoder.references(), "names[sysSchema]");
            // The root is kept only when exactly one reference sits under that key and it is of
            // the database class; otherwise schemaRoot stays invalid.
            if (root.size() == 1 && root[0].classId == ClassCatalog::DATABASE_CLASS) schemaRoot = root[0];
        }
        // A NONE value comes from a null identifier, which the decoder does not record as a
        // reference.
        if (name.second.kind == Value::NONE) findings.add("names[" + name.first + "]", "bound to no object");
    }
    // settle runs only after the loop, because it clears the references that referencesIn reads
    // above.
    settle();
    if (!schemaRoot.isValid()) findings.add("names[sysSchema]", "not bound to the system dictionary");
}

void ObjectChecker::checkDictionary(const std::string &dir) {
    // bases[0] is the System segment and bases[k + 1] is the k-th class, the pairing that the
    // refSegs loop below relies on.
    std::vector<std::string> bases{oStorage::SYSTEM_SEGMENT};
    for (const oInterface *cls : catalog.classes()) bases.push_back(cls->getName().c_str());
    checkStrayFiles(dir, bases);
    std::uint32_t size = 0;
    const char *root = schemaRoot.isValid() ? liveRecord(schemaRoot, size) : nullptr;
    if (root == nullptr) return;
    Value description = decoder.decode(catalog.byId(ClassCatalog::DATABASE_CLASS), root, size, "sysSchema");
    // The references are read before settle clears them; each vector element carries the slot's
    // own place, sysSchema.refSegs.
    std::vector<oObjectId> segments = referencesIn(decoder.references(), "sysSchema.refSegs");
    const Value *classes = field(description, "classes");
    settle();
    if (classes != nullptr && classes->kind == Value::LIST && classes->items.size() != catalog.classes().size()) {
        findings.add("sysSchema.classes", "lists " + std::to_string(classes->items.size()) + " classes, " +
                                              std::to_string(catalog.classes().size()) + " were registered");
    }
    if (segments.size() != catalog.classes().size()) {
        findings.add("sysSchema.refSegs", "lists " + std::to_string(segments.size()) + " segments for " +
                                              std::to_string(catalog.classes().size()) + " classes");
    }
    const oInterface *segmentClass = catalog.byId(ClassCatalog::SEGMENT_CLASS);
    // The k-th listed segment is compared with the k-th registered class; when the counts differ,
    // only the pairs both lists share are checked.
    for (std::size_t k = 0; k < segments.size() && k < catalog.classes().size(); ++k) {
        const char *bytes = liveRecord(segments[k], size);
        if (bytes == nullptr) continue;  // reported with the references
        std::string where = "sysSchema.refSegs[" + std::to_string(k) + "]";
        Value segment = decoder.decode(segmentClass, bytes, size, where);
        settle();
        const Value *path = field(segment, "path");
        if (path == nullptr || path->kind != Value::STRING) continue;
        std::string base = OpenDatabase::lastComponent(path->text);
        if (base != bases[k + 1]) {
            findings.add(where, "the segment of class " + bases[k + 1] + " is stored as " +
                                    ValuePrinter(false).inlineValue(*path) + ", whose files are " + base + ".*");
        }
    }
}

void ObjectChecker::checkStrayFiles(const std::string &dir, const std::vector<std::string> &bases) {
    // An empty dir means the current directory; the guard closes the stream on every return.
    std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.empty() ? "." : dir.c_str()));
    if (listing == nullptr) return;
    std::vector<std::string> stray;
    while (struct dirent *entry = ::readdir(listing.get())) {
        std::string base;
        if (!hasSegmentExtension(entry->d_name, base)) continue;
        bool known = false;
        for (const std::string &listed : bases) known = known || listed == base;
        if (!known) stray.push_back(entry->d_name);
    }
    // Sorting puts the findings in name order, whatever order readdir returns.
    std::sort(stray.begin(), stray.end());
    for (const std::string &file : stray) findings.add(file, "belongs to no segment of the system dictionary");
}
