// sitequill-check and the folder's own files: a --junit path that is one of them is refused
// before anything is written, a catalogue that is not a regular file is refused without waiting,
// and closed standard descriptors never let console lines into the JUnit file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    return lines;
}

class CheckSafetyTest : public ::testing::Test {
protected:
    CheckSafetyTest() {
        // A catalogue whose one test needs no server: an empty URL is "404" at once.
        fs::create_directory("d");
        TestEntry e;
        e.title = "t";
        WriteBytes("d/sq.dat", catalogue::FormatCatalogue({e}));
        WriteBytes("d/Header.htm", "<h1>Header</h1>");
        WriteBytes("d/Footer.htm", "<hr>");
        WriteBytes("d/tester.log", "\r\n01 Jan 2020 00:00:00 http://127.0.0.1/ OK");
        WriteBytes("d/report.htm", "<p>old report</p>");
    }

    static ProcessResult Check(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        return RunProcess(args);
    }

    ScratchDir dir;
};

TEST_F(CheckSafetyTest, AJUnitPathThatIsOneOfTheFoldersFilesIsRefusedAndNothingIsWritten) {
    fs::create_directory("links");
    fs::create_directory("sub");
    fs::create_symlink("../d/sq.dat", "links/catalogue.xml");
    fs::create_symlink(fs::absolute("d/report.htm"), "links/report.xml");
    fs::create_hard_link("d/Footer.htm", "links/footer.xml");
    fs::create_symlink("d", "dlink");
    struct Case {
        std::vector<std::string> args;
        const char* file;  ///< the file that the message names
        bool logMissing;   ///< tester.log does not exist yet
    } const cases[] = {
        {{"-C", "d", "--junit", "d/sq.dat"}, "sq.dat", false},
        {{"-C", "d", "--junit", "d/Header.htm"}, "Header.htm", false},
        {{"-C", "d", "--junit", "d/Footer.htm"}, "Footer.htm", false},
        {{"-C", "d", "--junit", "d/tester.log"}, "tester.log", false},
        {{"-C", "d", "--junit", "d/report.htm"}, "report.htm", false},
        {{"-C", "d", "--junit", "./d/../d/sq.dat"}, "sq.dat", false},
        {{"-C", "dlink", "--junit", "d/sq.dat"}, "sq.dat", false},
        {{"-C", "d", "--junit", "dlink/sq.dat"}, "sq.dat", false},
        {{"-C", "d", "--junit", "links/catalogue.xml"}, "sq.dat", false},
        {{"-C", "d", "--junit", "links/report.xml"}, "report.htm", false},
        {{"-C", "d", "--junit", "links/footer.xml"}, "Footer.htm", false},
        {{"--junit", "sq.dat", "-C", "."}, "sq.dat", false},
        // The Prometheus file, renamed into place, would replace the file as surely.
        {{"-C", "d", "--prometheus", "d/sq.dat"}, "sq.dat", false},
        {{"-C", "d", "--prometheus", "links/report.xml"}, "report.htm", false},
        // Files that the run would create: the same name through another path, and a link
        // that points at one of them.
        {{"-C", "d", "--junit", "d/tester.log"}, "tester.log", true},
        {{"-C", "d", "--junit", "links/log.xml"}, "tester.log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (c.args.back() == ".")
            fs::current_path("d");
        if (c.logMissing) {
            fs::remove("d/tester.log");
            fs::remove("links/log.xml");
            fs::create_symlink(fs::absolute("d") / "tester.log", "links/log.xml");
        }
        const auto before = FolderSnapshot(fs::current_path());
        const ProcessResult r = Check(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FolderSnapshot(fs::current_path()), before)
            << "nothing appended, nothing written";
        if (c.args.back() == ".")
            fs::current_path("..");
    }

    // A report beside them is written as always.
    const ProcessResult ok = Check({"-C", "d", "--junit", "d/junit.xml"});
    EXPECT_EQ(ok.status, 1) << ok.err;
    EXPECT_EQ(RunProcess({"/usr/bin/xmllint", "--noout", "d/junit.xml"}).status, 0);
}

TEST_F(CheckSafetyTest, ACatalogueThatIsNotARegularFileIsRefusedAtOnce) {
    for (const char* kind : {"fifo", "device"}) {
        SCOPED_TRACE(kind);
        fs::remove("d/sq.dat");
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo("d/sq.dat", 0644), 0);
        else
            fs::create_symlink("/dev/zero", "d/sq.dat");
        const auto before = FolderSnapshot("d");
        const ProcessResult r = RunProcess({kProgram, "-C", "d"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sitequill-check: cannot read the catalogue " +
                             (fs::canonical("d") / "sq.dat").string() + ": not a regular file\n");
        EXPECT_EQ(FolderSnapshot("d"), before);
    }
}

TEST_F(CheckSafetyTest, ACatalogueLeftTornByACutOffSaveIsReadFromItsWholeCopy) {
    // A window killed while it saved in place: sq.dat half new, the copy of the old one beside.
    TestEntry kept;
    kept.title = "Kept test";
    TestEntry added;
    added.title = "Added test";
    const std::string old = catalogue::FormatCatalogue({kept});
    const std::string torn = catalogue::FormatCatalogue({added}) + old.substr(old.size() / 2);
    WriteBytes("d/sq.dat", torn);
    WriteBytes("d/.sq.dat.before-save", old);
    const ProcessResult r = Check({"-C", "d"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("404  Kept test"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Added test"), std::string::npos) << r.out;
    const auto after = FolderSnapshot("d");
    EXPECT_EQ(after.at("d/sq.dat"), torn);
    EXPECT_EQ(after.at("d/.sq.dat.before-save"), old) << "the copy is the window's to put back";
}

TEST_F(CheckSafetyTest, ClosedStandardDescriptorsKeepTheJUnitFileValid) {
    // As some schedulers start jobs: stdout closed, or all three. The lines for stdout are lost,
    // so the command exits 2 (saying so where stderr is open), but the JUnit file is whole.
    for (const char* redirect : {">&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(redirect);
        fs::remove("j.xml");
        const ProcessResult r = RunProcess(
            {"/bin/sh", "-c", std::string("exec \"$0\" -C d --junit j.xml ") + redirect, kProgram});
        EXPECT_EQ(r.status, 2) << r.err;
        if (std::string(redirect) == ">&-") {
            EXPECT_TRUE(r.err.ends_with(
                "\nsitequill-check: cannot write to standard output: it is closed\n"))
                << r.err;
        }
        const ProcessResult lint = RunProcess({"/usr/bin/xmllint", "--noout", "j.xml"});
        EXPECT_EQ(lint.status, 0) << lint.err << ReadBytes("j.xml");
        EXPECT_EQ(ReadBytes("j.xml").rfind("<?xml", 0), 0u);
    }
}

}  // namespace
