// sitequill-tests init: a working folder with the sample fragments and an empty catalogue, the
// samples found beside an installed program, and no file ever overwritten.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;
// The build's sample fragments, which init copies when it finds no installed samples.
const fs::path kSamples = SITEQUILL_SAMPLES_DIR;

class TestsInitTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(TestsInitTest, MakesAWorkingFolderTheOtherVerbsAndTheChecksUse) {
    const ProcessResult r = RunProcess({kProgram, "init", "sites/www"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each thing made gets a line, in the order made: the folder (with a trailing slash), then
    // Header.htm, Footer.htm and sq.dat.
    EXPECT_EQ(r.out,
              "made  sites/www/\nmade  sites/www/Header.htm\nmade  sites/www/Footer.htm\n"
              "made  sites/www/sq.dat\n");
    EXPECT_EQ(ReadBytes("sites/www/Header.htm"), ReadBytes(kSamples / "Header.htm"));
    EXPECT_EQ(ReadBytes("sites/www/Footer.htm"), ReadBytes(kSamples / "Footer.htm"));
    EXPECT_FALSE(ReadBytes("sites/www/Header.htm").empty());
    EXPECT_TRUE(fs::is_regular_file("sites/www/sq.dat"));
    EXPECT_EQ(fs::file_size("sites/www/sq.dat"), 0u);  // the window's empty catalogue

    // The other verbs work in the new folder. list prints the title, the URL and five empty
    // fields, separated by tabs.
    EXPECT_EQ(
        RunProcess({kProgram, "-C", "sites/www", "add", "Home", "http://127.0.0.1:1/"}).status, 0);
    EXPECT_EQ(RunProcess({kProgram, "-C", "sites/www", "list"}).out,
              "Home\thttp://127.0.0.1:1/\t\t\t\t\t\n");

    // The current folder, when none is named.
    fs::create_directory("here");
    // With no folder named, init fills the current folder, here set by -C. No folder line is
    // printed because the folder was already there.
    const ProcessResult here = RunProcess({kProgram, "-C", "here", "init"});
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(here.out, "made  Header.htm\nmade  Footer.htm\nmade  sq.dat\n");
}

TEST_F(TestsInitTest, NothingThatIsThereIsOverwritten) {
    fs::create_directories("partial");
    WriteBytes("partial/Footer.htm", "my footer");
    WriteBytes("partial/sq.dat", "TITLE=Mine\r\n");
    fs::create_directories("linked");
    // A link to nothing counts as an existing file, so init refuses to write Header.htm through
    // it.
    fs::create_symlink("nowhere", "linked/Header.htm");  // a link to nothing is there too
    WriteBytes("a-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } const cases[] = {
        {{"init", "partial"}, "partial holds Footer.htm, sq.dat already; nothing was changed"},
        {{"init", "linked"}, "linked holds Header.htm already; nothing was changed"},
        {{"init", "a-file"}, "a-file is there and is not a folder; nothing was made"},
        {{"init", "one", "two"}, "'init' takes one folder at most, and nothing else"},
        {{"init", "x", "--pos", "y"}, "'init' takes one folder at most, and nothing else"},
    };
    // Every refusal exits with status 2, prints exactly one line on stderr headed by the program's
    // name, and prints nothing on stdout.
    for (const Case& c : cases) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(argv);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, "sitequill-tests: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
    }
    // A refusal writes nothing at all: existing files keep their bytes, missing files are not
    // added, and folders named with bad arguments are not made.
    EXPECT_EQ(ReadBytes("partial/Footer.htm"), "my footer");
    EXPECT_EQ(ReadBytes("partial/sq.dat"), "TITLE=Mine\r\n");
    EXPECT_FALSE(fs::exists("partial/Header.htm"));
    EXPECT_FALSE(fs::exists("linked/Footer.htm"));
    EXPECT_FALSE(fs::exists("one") || fs::exists("x"));
}

TEST_F(TestsInitTest, AnInstalledProgramTakesTheSamplesInstalledBesideIt) {
    // An install under a prefix of its own: bin/ and share/sitequill/samples/.
    fs::create_directories("prefix/bin");
    fs::create_directories("prefix/share/sitequill/samples");
    // The copied program finds samples in share/sitequill/samples under the folder above its own
    // bin/.
    fs::copy_file(kProgram, "prefix/bin/sitequill-tests");
    WriteBytes("prefix/share/sitequill/samples/Header.htm", "<h1>installed header</h1>");
    WriteBytes("prefix/share/sitequill/samples/Footer.htm", "<p>installed footer</p>");
    // The absolute path lets the program locate its install prefix from its own path.
    const ProcessResult r =
        RunProcess({fs::absolute("prefix/bin/sitequill-tests").string(), "init", "work"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes("work/Header.htm"), "<h1>installed header</h1>");
    EXPECT_EQ(ReadBytes("work/Footer.htm"), "<p>installed footer</p>");

    // Half an install is not taken: the other places are.
    fs::remove("prefix/share/sitequill/samples/Footer.htm");
    const ProcessResult half =
        RunProcess({fs::absolute("prefix/bin/sitequill-tests").string(), "init", "other"});
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_EQ(ReadBytes("other/Header.htm"), ReadBytes(kSamples / "Header.htm"));
}

}  // namespace
