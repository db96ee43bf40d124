// A class of this program's own, saved as JSON to a file with kj and loaded back into a new
// object with kjtoObject.
//   book-store [FILE]   (default book.json in the current folder)
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/reflection.h"
#include "kjson/kj_ops.h"

class tAuthor : public TObject {
    K_CLASS(tAuthor, TObject)
  public:
    std::string FName;
    int32_t FBorn = 0;
};

class tBook : public TObject {
    K_CLASS(tBook, TObject)
  public:
    // Both books in main start with an author object, so the assignments through book.FAuthor have
    // something to write to.
    tBook() : FAuthor(std::make_unique<tAuthor>()) {}
    std::string FTitle;
    int32_t FPages = 0;
    bool FInPrint = false;
    std::unique_ptr<tAuthor> FAuthor;
};

K_REFLECT(tAuthor) {
    published("name", &tAuthor::FName);
    published("born", &tAuthor::FBorn);
}

K_REFLECT(tBook) {
    published("title", &tBook::FTitle);
    published("pages", &tBook::FPages);
    published("inPrint", &tBook::FInPrint);
    published("author", &tBook::FAuthor);
}

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "book.json";

    tBook book;
    book.FTitle = "The Recognitions";
    book.FPages = 956;
    book.FInPrint = true;
    book.FAuthor->FName = "William Gaddis";
    book.FAuthor->FBorn = 1922;

    const std::string json = kj(&book, true);  // without "$type" members
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // read below depends on that to find the complete text in the file.
    std::ofstream(file) << json;
    std::printf("saved to %s:\n%s\n", file.c_str(), json.c_str());

    std::stringstream text;
    // A file that cannot be opened or is empty adds nothing here, so kjtoObject is then handed an
    // empty text.
    text << std::ifstream(file).rdbuf();
    tBook copy;
    if (!kjtoObject(text.str(), &copy, true)) {
        std::fprintf(stderr, "book-store: %s could not be read\n", file.c_str());
        return 1;
    }
    // The authors are compared by their fields, because each book owns its own tAuthor and the two
    // pointers differ even after a perfect load.
    const bool same = copy.FTitle == book.FTitle && copy.FPages == book.FPages &&
                      copy.FInPrint == book.FInPrint && copy.FAuthor->FName == book.FAuthor->FName &&
                      copy.FAuthor->FBorn == book.FAuthor->FBorn;
    std::printf("loaded: \"%s\", %d pages, by %s (%d): %s\n", copy.FTitle.c_str(), copy.FPages,
                copy.FAuthor->FName.c_str(), copy.FAuthor->FBorn, same ? "the same book" : "DIFFERENT");
    // A mismatch ends with status 1, like a failed load, so a script can rely on the exit code.
    return same ? 0 : 1;
}
