// Stores two authors and two books in the library database, then reopens it,
// follows a reference, walks a collection and selects books with a predicate.
//   hello <database path>       for example: hello data/library
// The database is created beforehand by schemac from hello.odl.
#include <cstdio>

#include "library.h"

namespace {

Author *newAuthor(d_Database &db, const char *name, unsigned short born) {
    Author *author = new (&db, "Author") Author;
    author->name = name;
    author->born = born;
    return author;
}

Book *newBook(d_Database &db, const char *title, long year, Author *writer) {
    Book *book = new (&db, "Book") Book;
    book->title = title;
    book->year = year;
    book->writer = writer;
    return book;
}

// Stores the books unless an earlier run did.
void store(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    if (!db.lookup_object("first book").is_null()) {
        std::printf("The books are already stored.\n");
        tx.commit();
        return;
    }
    Author *ann = newAuthor(db, "Ann", 1961);
    Author *bob = newAuthor(db, "Bob", 1970);
    Book *charts = newBook(db, "Sea Charts", 1999, ann);
    charts->reviewers.insert_element(d_Ref<Author>(bob));
    charts->reviewers.insert_element(d_Ref<Author>(ann));
    newBook(db, "Old Roads", 1984, bob);
    db.set_object_name(d_Ref_Any(charts), "first book");
    tx.commit();
    std::printf("Stored 2 authors and 2 books.\n");
}

void read(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    d_Ref<Book> book = db.lookup_object("first book");
    std::printf("\"first book\" is %s (%ld), written by %s.\n", book->title.c_str(), static_cast<long>(book->year),
                book->writer->name.c_str());

    d_Iterator<d_Ref<Author> > reviewers = book->reviewers.create_iterator();
    d_Ref<Author> reviewer;
    while (reviewers.next(reviewer))
        std::printf("  reviewed by %s, born %u\n", reviewer->name.c_str(), static_cast<unsigned>(reviewer->born));

    d_Extent<Book> books(&db);
    d_Iterator<d_Ref<Book> > found = books.select("Book.year > 1990 AND Book.writer.name = 'Ann'");
    d_Ref<Book> match;
    while (found.next(match)) std::printf("Selected: %s\n", match->title.c_str());
    tx.commit();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hello <database path>\n");
        return 2;
    }
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[1]);
        store(db);
        db.close();

        db.open(argv[1]);
        read(db);
        db.close();
    } catch (d_Error *error) {
        for (const d_Error *e = error; e != nullptr; e = e->get_detail())
            std::fprintf(stderr, "Error %ld: %s\n", e->get_kind(), e->what());
        delete error;
        return 1;
    }
    return 0;
}
