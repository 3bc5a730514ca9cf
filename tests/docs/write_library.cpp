// Writes a small database for the decoder to read: the classes Author, Book
// and Novel (a Book), two authors, a book with a writer and two reviewers, a
// novel with none, an author deleted again, and one bound name.
//   write_library <directory>
// The classes are registered by hand, as the schema compiler registers them
// before it creates a database.
#include <cstdio>
#include <string>

#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "tkite.h"

struct Author : d_Object {
    d_String name;
    d_UShort born = 0;
};

struct Book : d_Object {
    d_String title;
    d_Long year = 0;
    d_Ref<Author> writer;
    d_Varray<d_Ref<Author> > reviewers;
};

struct Novel : Book {
    d_String genre;
};

namespace {

void describeClasses() {
    using M = oMember;
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    registry->createDomain("library", oInterfaceManager::START_USER_CLASSES);
    oClass *author = new oClass("Author");
    author->makePersistent();
    author->addProperty("name", M::tString, M::PERSISTENT);
    author->addProperty("born", M::tUShort, M::PERSISTENT);
    registry->registerInterface("library", author);
    oClass *book = new oClass("Book");
    book->makePersistent();
    book->addProperty("title", M::tString, M::PERSISTENT);
    book->addProperty("year", M::tLong, M::PERSISTENT);
    book->addProperty("writer", M::tRef, M::PERSISTENT, d_String("library::Author"));
    book->addProperty("reviewers", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
    registry->registerInterface("library", book);
    oClass *novel = new oClass("Novel");
    novel->addBase(book);
    novel->addProperty("genre", M::tString, M::PERSISTENT);
    registry->registerInterface("library", novel);
}

Author *newAuthor(d_Database &db, const char *name, unsigned short born) {
    Author *author = new (&db, "Author") Author;
    author->name = name;
    author->born = born;
    return author;
}

void store(const std::string &path) {
    d_Database db;
    db.open(path.c_str());
    d_Ref<Author> temporary;
    {
        d_Transaction tx;
        tx.begin();
        Author *ann = newAuthor(db, "Ann", 1961);
        Author *bob = newAuthor(db, "Bob", 1970);
        Author *extra = newAuthor(db, "Temporary", 1);
        Book *book = new (&db, "Book") Book;
        book->title = "Sea Charts";
        book->year = 1999;
        book->writer = ann;
        book->reviewers.insert_element(d_Ref<Author>(bob));
        book->reviewers.insert_element(d_Ref<Author>(ann));
        Novel *novel = new (&db, "Novel") Novel;
        novel->title = "Night";
        novel->year = 2001;
        novel->writer = bob;
        novel->genre = "crime";
        db.set_object_name(d_Ref_Any(book), "first book");
        // A new object has its record number once it is written: a reference
        // that must outlive the transaction is taken after that.
        tx.checkpoint();
        temporary = extra;
        tx.commit();
    }
    d_Transaction tx;
    tx.begin();
    temporary.delete_object();
    tx.commit();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_library <directory>\n");
        return 2;
    }
    oTalvor talvor;
    try {
        std::string path = std::string(argv[1]) + "/library";
        describeClasses();
        {
            d_Project project;
            d_Database db;
            db.create(project, path.c_str(), 5104, 5120, 1008, 1024);
        }
        store(path);
    } catch (d_Error *caught) {
        for (d_Error *e = caught; e != nullptr; e = e->get_detail()) std::fprintf(stderr, "%s\n", e->what());
        delete caught;
        return 1;
    }
    return 0;
}
