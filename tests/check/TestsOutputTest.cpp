// sitequill-tests at its edges: a change that would make a catalogue nothing can read, a
// standard output that cannot be written, numbers in options, tests that can never pass.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "check/TestsArguments.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The program under test is given by the build as a path, so these tests run the built binary as a
// separate process rather than calling into it.
constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;

ProcessResult Tests(std::vector<std::string> args) {
    // The program path goes in front as argv[0]; RunProcess then yields the exit status and the
    // captured standard output and standard error.
    args.insert(args.begin(), kProgram);
    return RunProcess(args);
}

/// A hash of a file's bytes, read piece by piece (the file may be hundreds of MiB).
std::size_t FileHash(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string piece(1 << 20, '\0');
    std::size_t hash = 0;
    // On the last, short piece read() fails but gcount() is still above zero, so that tail is
    // hashed too; the next read leaves gcount() at 0 and ends the loop. An empty or missing file
    // hashes to 0.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        const std::string_view got(piece.data(), static_cast<std::size_t>(in.gcount()));
        // Multiplying the running hash before each xor makes it depend on the order of the pieces,
        // not only on which pieces there are.
        hash = hash * 1000003 ^ std::hash<std::string_view>{}(got);
    }
    return hash;
}

TEST(CatalogueSizeTest, ACatalogueLargerThanTheReadLimitIsRefusedWithItsSizeAndTheLimit) {
    struct Case {
        std::size_t size;
        std::size_t limit;
        const char* says;  ///< "" for no problem
    } const cases[] = {
        {0, 100, ""},
        {100, 100, ""},  // a file of the limit itself is read
        {101, 100, "sq.dat would be 101 bytes, more than the 100 bytes that Sitequill reads"},
        {(std::size_t{256} << 20) + 1, catalogue::kCatalogueReadLimit,
         "sq.dat would be 268435457 bytes, more than the 268435456 bytes (256 MiB)"},
    };
    // Cases with an empty `says` expect no problem at all; the others need both the sizes and the
    // promise that the catalogue was left as it was.
    for (const Case& c : cases) {
        const std::string problem = check::tests::CatalogueSizeProblem(c.size, c.limit);
        SCOPED_TRACE(c.size);
        if (*c.says == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_THAT(problem, HasSubstr(c.says));
            EXPECT_THAT(problem, HasSubstr("nothing was changed"));
        }
    }
}

TEST(CatalogueSizeTest, AddAndImportIntoANearlyFullCatalogueChangeNothing) {
    ScratchDir dir;
    // One test whose description fills the catalogue to 40 bytes below the limit: a sparse file
    // (NUL bytes are a text like any other), so it costs no disk.
    const std::string start =
        std::string(catalogue::kCatalogueHead) + "\r\nTITLE=Big\r\nURL=http://127.0.0.1/\r\nDESC=";
    // This leaves 40 bytes of room, and the lines for A (title, URL and POS1) already take more
    // than that, so each change below must be refused.
    const std::size_t size = catalogue::kCatalogueReadLimit - 40;
    {
        std::ofstream out("sq.dat", std::ios::binary);
        out << start;
    }
    // Resizing fills the file with zero bytes up to two short of the size; the CRLF appended next
    // closes the DESC line and makes the size exact.
    fs::resize_file("sq.dat", size - 2);
    {
        std::ofstream out("sq.dat", std::ios::binary | std::ios::app);
        out << "\r\n";
    }
    ASSERT_EQ(fs::file_size("sq.dat"), size);
    // The hash taken here lets each refused command be checked byte for byte, not only by size.
    const std::size_t before = FileHash("sq.dat");
    {
        std::ofstream list("pages.txt");
        list << "http://127.0.0.1/a\nhttp://127.0.0.1/b\n";
    }
    // The catalogue is readable as it is.
    const ProcessResult readable = Tests({"remove", "Nothing"});
    EXPECT_THAT(readable.err, HasSubstr("no test titled"));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "A", "http://127.0.0.1/a", "--pos", "x"},
          std::vector<std::string>{"import", "pages.txt", "--pos", "x"}}) {
        const ProcessResult r = Tests(args);
        SCOPED_TRACE(args[0] + "\nstderr:\n" + r.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("sq.dat would be "));
        EXPECT_THAT(r.err, HasSubstr("more than the 268435456 bytes (256 MiB)"));
        EXPECT_EQ(fs::file_size("sq.dat"), size);
        EXPECT_EQ(FileHash("sq.dat"), before);
    }
}

TEST(TestsOutputTest, AStandardOutputThatCannotBeWrittenIsSaidWithStatus2) {
    ScratchDir dir;
    const std::string before =
        catalogue::FormatCatalogue({{"A", "http://127.0.0.1/a", "x", "", "", "", ""}});
    {
        std::ofstream out("sq.dat", std::ios::binary);
        out << before;
        std::ofstream list("pages.txt");
        list << "http://127.0.0.1/p\n";
    }
    const std::vector<std::vector<std::string>> commands{
        {"--help"},       {"--version"},
        {"list"},         {"add", "New", "http://127.0.0.1/new", "--pos", "x"},
        {"remove", "A"},  {"import", "pages.txt", "--pos", "x"},
        {"init", "made"},
    };
    // A closed standard output is known before anything is done; a full one only once the
    // change is made.
    for (const std::string redirect : {">&-", ">/dev/full"}) {
        const bool closed = redirect == ">&-";
        for (const std::vector<std::string>& args : commands) {
            // The shell applies the redirect and then execs the program, with "$0" being kProgram
            // and "$@" the arguments, so the status seen is the program's own.
            std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect,
                                          kProgram};
            argv.insert(argv.end(), args.begin(), args.end());
            const ProcessResult r = RunProcess(argv);
            SCOPED_TRACE(redirect + " " + ::testing::PrintToString(args) + "\nstderr:\n" + r.err);
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr("sitequill-tests: "));
            EXPECT_THAT(
                r.err, HasSubstr(closed ? "standard output is closed" : "No space left on device"));
            // The changing commands are those other than list, --help and --version.
            const bool changes = args[0] != "list" && !args[0].starts_with("-");
            // With /dev/full the change has already been saved when the write fails, so the
            // message must say it was made all the same.
            if (changes && !closed) {
                EXPECT_THAT(r.err, HasSubstr("all the same"));
            }
        }
        // A closed output is found before any work, so after that loop the catalogue is byte for
        // byte as written and init created nothing.
        if (closed) {
            std::ifstream in("sq.dat", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
            EXPECT_FALSE(fs::exists("made"));
        }
    }
    // The changes made before a full standard output was found are kept.
    std::ifstream in("sq.dat", std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    EXPECT_THAT(after, HasSubstr("TITLE=New"));
    EXPECT_THAT(after, HasSubstr("TITLE=/p"));
    // The carriage return keeps this from matching titles that only begin with A; it checks that
    // remove A took effect.
    EXPECT_THAT(after, ::testing::Not(HasSubstr("TITLE=A\r")));
    EXPECT_TRUE(fs::exists("made/sq.dat"));
}

TEST(TestsOutputTest, AddAndImportSayWhenATestHasNoTextToFind) {
    ScratchDir dir;
    {
        // Opening the stream creates an empty sq.dat; the cases then run in order against the one
        // shared file.
        std::ofstream out("sq.dat", std::ios::binary);
        std::ofstream list("pages.txt");
        list << "http://127.0.0.1/a\nhttp://127.0.0.1/b\n";
    }
    constexpr const char* kHint = "give --pos TEXT";
    const struct {
        std::vector<std::string> args;
        bool hint;
    } cases[] = {
        {{"add", "A", "http://127.0.0.1/a", "--neg", "Error", "--desc", "d"}, true},
        {{"add", "B", "http://127.0.0.1/b", "--pos", "x"}, false},
        {{"add", "A", "http://127.0.0.1/a", "--replace", "--pos", "x"}, false},
        {{"import", "pages.txt"}, true},
        {{"import", "pages.txt"}, false},  // nothing added: every title is there
        {{"import", "pages.txt", "--replace", "--pos", "x"}, false},
        {{"remove", "A"}, false},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Tests(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\nstderr:\n" + r.err);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out, "");
        // The hint must appear exactly when the case expects it, that is, when a test was added
        // without any --pos text.
        EXPECT_EQ(r.err.find(kHint) != std::string::npos, c.hint);
    }
}

}  // namespace
