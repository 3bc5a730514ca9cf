// schemac, the ODL schema compiler: reads an ODL file, writes the C++ class
// files and creates the database with the declared schema. It exits with 0
// when it did all it was asked to, and with 1 otherwise.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "CLASSES_OutputLanguage.h"
#include "CPP_OutputLanguage.h"
#include "FileUtility.h"
#include "Node.h"
#include "ODL_InputLanguage.h"
#include "SegmentSize.h"
#include "TALVOR_OutputLanguage.h"
#include "core/d_String.h"

namespace {
const char VERSION[] = "1.1";

const char *const USAGE[] = {
    "Format: schemac [<options>] <odl file> <database name>",
    "        where:",
    "          <options> optionally can be:",
    "              -tst : test only the ODL syntax (equal to -nos -nod)",
    "              -ove : overwrite files",
    "              -nso : avoid the generation of sources",
    "              -ndb : avoid the generation of database",
    "              -nco : avoid the generation of constructors",
    "              -nde : avoid the generation of destructors",
    "              -pri : generate attributes as private members (default=public)",
    "              -pro : generate attributes as protected members (default=public)",
    "",
    "              -ds  : data segment start size (default=5K)",
    "              -dt  : data segment step size (default=5K)",
    "              -rs  : ref segment start size (default=1K)",
    "              -rt  : ref segment step size (default=1K)",
    "          <odl file> source file in odl format",
    "          <database name> name of database to create",
};

struct Settings {
    bool generateCpp = true;
    bool generateDatabase = true;
    // -cls: also write the class descriptions file, which build tools ask
    // for (talvor_generate); not in the usage text, which stays as it was.
    bool describeClasses = false;
    // Start sizes are 5 KB and 1 KB less the 16-byte segment file header.
    int dataStart = 5104;
    int dataStep = 5120;
    int refStart = 1008;
    int refStep = 1024;
    d_String odlFile;
    d_String databaseName;
};

bool declared(const Node *root, const d_String &type) {
    for (const Node *declaration : root->subNodes) {
        if (declaration->values[0] == type) return true;
    }
    return false;
}

// An attribute's type, or a type of its collection, is a literal type of
// the language or a class or interface of the source: anything else (`int`)
// would give a class whose objects cannot be created. Reports each such
// attribute; false when there is one.
bool attributeTypesDefined(const Node *root) {
    unsigned long errors = 0;
    for (const Node *declaration : root->subNodes) {
        for (const Node *member : declaration->subNodes) {
            if (member->name != "attribute") continue;
            const Node *collection = nullptr;
            for (const Node *child : member->subNodes) {
                if (child->name == "aCollection") collection = child;
            }
            std::vector<d_String> types;
            if (collection == nullptr) {
                types.push_back(member->values[0]);
            } else {
                types.assign(collection->values.begin() + 1, collection->values.end());
            }
            const d_String &name = member->values[collection == nullptr ? 1 : 0];
            for (const d_String &type : types) {
                bool literal = type != "void" && !CPP_OutputLanguage::translateLiteral(type).empty();
                if (literal || declared(root, type)) continue;
                if (errors++ == 0) std::cout << "\nODL: Checking attribute types...";
                std::cout << "\n  ERROR: the type <" << type << "> of attribute <" << name << "> of <"
                          << declaration->values[0] << "> is neither a type of the language nor a declared class.";
            }
        }
    }
    if (errors == 0) return true;
    std::cout << "\n\n  " << errors << " error(s) found. Abort compilation.\n";
    return false;
}

[[noreturn]] void SyntaxError() {
    for (const char *line : USAGE) std::cout << line << "\n";
    std::cout.flush();
    std::exit(1);
}

// Applies the option argv[index]; an option with a value consumes the next
// argument and moves index onto it. A size option given last keeps its
// default: with nothing after it there is no database name either, which the
// run then reports.
void applyOption(int argc, char **argv, int &index, Settings &settings, CPP_OutputLanguage &cpp) {
    const char *option = argv[index];
    int *size = nullptr;
    if (std::strcmp(option, "-tst") == 0) {
        settings.generateCpp = false;
        settings.generateDatabase = false;
    } else if (std::strcmp(option, "-dll") == 0) {
        cpp.setDll();
    } else if (std::strcmp(option, "-cls") == 0) {
        settings.describeClasses = true;
    } else if (std::strcmp(option, "-ove") == 0) {
        FileUtility::setOverwrite();
    } else if (std::strcmp(option, "-nso") == 0) {
        cpp.setNoSources();
        cpp.setNoHeaders();
        settings.generateCpp = false;
    } else if (std::strcmp(option, "-ndb") == 0) {
        settings.generateDatabase = false;
    } else if (std::strcmp(option, "-nco") == 0) {
        cpp.setNoConstructors();
    } else if (std::strcmp(option, "-nde") == 0) {
        cpp.setNoDestructors();
    } else if (std::strcmp(option, "-nme") == 0) {
        // No method bodies in the class sources, so that the application
        // defines its methods (talvor_generate); not in the usage text either.
        cpp.setNoMethodBodies();
    } else if (std::strcmp(option, "-pri") == 0) {
        cpp.setAttrVisibility(2);
    } else if (std::strcmp(option, "-pro") == 0) {
        cpp.setAttrVisibility(1);
    } else if (std::strcmp(option, "-ds") == 0) {
        size = &settings.dataStart;
    } else if (std::strcmp(option, "-dt") == 0) {
        size = &settings.dataStep;
    } else if (std::strcmp(option, "-rs") == 0) {
        size = &settings.refStart;
    } else if (std::strcmp(option, "-rt") == 0) {
        size = &settings.refStep;
    } else {
        std::cout << "\nError: Parameter <" << option << "> unknown!\n\n";
        SyntaxError();
    }
    if (size != nullptr && index + 1 < argc) *size = SegmentSize::read(argv[++index]);
}
}  // namespace

int main(int argc, char **argv) {
    ODL_InputLanguage odl;
    CPP_OutputLanguage cpp;
    TALVOR_OutputLanguage talvor;

    std::cout << "Talvor ODBMS ODL To C++ Compiler v. " << VERSION << "\n";
    if (argc < 3) SyntaxError();

    Settings settings;
    int index = 1;
    for (; index < argc && argv[index][0] == '-'; ++index) applyOption(argc, argv, index, settings, cpp);
    if (index < argc) settings.odlFile = argv[index++];
    if (index < argc) settings.databaseName = argv[index++];

    if (settings.databaseName.empty()) {
        std::cout << "Error: Parameter <database name> not specified.\n";
        return 1;
    }
    unsigned long length = 0;
    std::unique_ptr<char[]> text(FileUtility::loadFile(settings.odlFile.c_str(), &length));
    if (!text) {
        std::cout << "ERROR: Source file " << settings.odlFile << " not found.\n";
        return 1;
    }
    Node *root = odl.parse(text.get(), length);
    if (!attributeTypesDefined(root)) return 1;
    if (settings.generateCpp) cpp.translate(root, settings.databaseName);
    if (settings.generateCpp && settings.describeClasses) {
        CLASSES_OutputLanguage().translate(root, settings.databaseName);
    }
    if (settings.generateDatabase) {
        talvor.translate(root, settings.databaseName, settings.dataStart, settings.dataStep, settings.refStart,
                         settings.refStep);
    }
    std::cout << "\n";
    // Scripts and build tools see from the status whether the run did all it
    // was asked to: every file written and the database created.
    bool failed = FileUtility::writeFailed() || talvor.failed();
    return failed ? 1 : 0;
}
