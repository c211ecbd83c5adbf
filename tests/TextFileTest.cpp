// The text-file layer: text-mode translation, reading that creates a missing file, appending,
// and the replacement in one step that keeps the old file on every failure.
#include "platform/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/support/Fixture.h"

using namespace sqtest;
using platform::WriteResult;
namespace fs = std::filesystem;

namespace {

// 1 << 20 = 1048576, passed as ReadTextFile's limit; every file read here is far below it.
constexpr std::size_t kLimit = 1 << 20;

/// Arms the write failure for one scope.
struct WriteFailure {
    // Arms the failure on construction and clears it with std::nullopt on destruction, so a failed
    // expectation cannot carry it into later tests; with afterBytes 3 only the first three bytes
    // of a write land.
    explicit WriteFailure(std::size_t afterBytes) {
        platform::SetWriteFailureForTesting(afterBytes);
    }
    ~WriteFailure() { platform::SetWriteFailureForTesting(std::nullopt); }
};

// Lists only the top level of dir; comparing the sets before and after a replacement shows whether
// a temporary file was left behind.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// fs::status follows symbolic links, so through a link this reports the mode of the file at its
// end.
fs::perms Perms(const fs::path& p) {
    return fs::status(p).permissions();
}

struct Translation {
    std::string bytes;  // as stored in the file
    std::string text;   // as the program sees it
};

TEST(TextModeTest, ReadingTurnsCrLfIntoLfAndStopsAt0x1A) {
    const Translation cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb", "a\nb"},      // a lone LF is a line end as it stands
        {"a\rb\r", "a\rb\r"},  // a CR not followed by LF is an ordinary byte
        {"a\r\r\n", "a\r\n"},  // only the CR right before the LF goes
        {"\r\n\r\n", "\n\n"},
        {"a\x1a"
         "b\r\n",
         "a"},                 // 0x1A ends the input where it stands
        {"a\r\x1a\n", "a\r"},  // ... also between CR and LF
        {"\x1a", ""},
        {"", ""},
        {"caf\xc3\xa9 \xff\x80", "caf\xc3\xa9 \xff\x80"},
    };
    // Only reading is checked here: cases such as "a\nb" would not survive a round trip, since
    // writing turns each LF into CR LF.
    for (const Translation& c : cases)
        EXPECT_EQ(platform::FromTextMode(c.bytes), c.text) << c.bytes;
}

TEST(TextModeTest, WritingStoresEachLfAsCrLfAndReadsBackTheSameText) {
    const Translation cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\r\r\n", "a\r\n"},  // a CR in the text stays and gets a CR LF after it
        {"\r", "\r"},
        {"\r\n\r\n", "\n\n"},
        {"", ""},
    };
    // Each case goes both ways: "a\r\n" is stored as "a\r\r\n" because the CR stays and the LF
    // gains its own CR.
    for (const Translation& c : cases) {
        EXPECT_EQ(platform::ToTextMode(c.text), c.bytes) << c.text;
        EXPECT_EQ(platform::FromTextMode(platform::ToTextMode(c.text)), c.text) << c.text;
    }
}

class TextFileTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(TextFileTest, ReadingAMissingFileCreatesItEmpty) {
    // A missing file reads as an empty string and is left behind as an empty regular file.
    EXPECT_EQ(platform::ReadTextFile("new.txt", kLimit), std::string());
    ASSERT_TRUE(fs::is_regular_file("new.txt"));
    EXPECT_EQ(fs::file_size("new.txt"), 0u);

    WriteBytes("old.txt",
               "one\r\ntwo\x1a"
               "three");
    // "one\r\ntwo\x1athree" reads as "one\ntwo": CR LF becomes LF and everything from 0x1A on is
    // dropped.
    EXPECT_EQ(platform::ReadTextFile("old.txt", kLimit), "one\ntwo");
}

TEST_F(TextFileTest, ReadingFailsForWhatCannotBeReadOrCreated) {
    fs::create_directory("folder");
    // A directory yields std::nullopt rather than an empty text.
    EXPECT_EQ(platform::ReadTextFile("folder", kLimit), std::nullopt);

    WriteBytes("secret.txt", "x");
    fs::create_directory("locked");
    // The paths are handed over and their modes set before WithoutPrivilege takes effect, because
    // a privileged process would not be stopped by these modes.
    for (const char* p : {".", "secret.txt", "locked"})
        WithoutPrivilege::GiveToUser(p);
    fs::permissions("secret.txt", fs::perms::owner_write);
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    WithoutPrivilege user;
    // secret.txt cannot be opened for reading, and locked/missing.txt cannot be created; the
    // failed creation leaves no file.
    EXPECT_EQ(platform::ReadTextFile("secret.txt", kLimit), std::nullopt);
    EXPECT_EQ(platform::ReadTextFile("locked/missing.txt", kLimit), std::nullopt);
    EXPECT_FALSE(fs::exists("locked/missing.txt"));
}

TEST_F(TextFileTest, AppendingAddsAtTheEndAndNeverTruncates) {
    EXPECT_EQ(platform::AppendTextFile("log.txt", "a\n"), WriteResult::Ok);
    // The CR in "b\rc\n" is kept as it is; only the LF gains a CR.
    EXPECT_EQ(platform::AppendTextFile("log.txt", "b\rc\n"), WriteResult::Ok);
    EXPECT_EQ(ReadBytes("log.txt"), "a\r\nb\rc\r\n");

    // "defg\n" is stored as "defg\r\n" (6 bytes); after 3 the write fails, the call returns
    // WriteFailed, and the "def" already appended stays with everything before it.
    WriteFailure failure(3);
    EXPECT_EQ(platform::AppendTextFile("log.txt", "defg\n"), WriteResult::WriteFailed);
    EXPECT_EQ(ReadBytes("log.txt"), "a\r\nb\rc\r\ndef")
        << "what was written before the failure stays";
}

TEST_F(TextFileTest, ReplacingWritesTheTextAndLeavesNothingElse) {
    // With umask 027, a new file ends up 0640 (owner read and write, group read), as checked
    // below; the old mask is restored right after the call.
    const mode_t mask = ::umask(027);
    EXPECT_EQ(platform::ReplaceFileBytes("cat.dat", platform::ToTextMode("x\ny\n")),
              WriteResult::Ok);
    ::umask(mask);
    EXPECT_EQ(ReadBytes("cat.dat"), "x\r\ny\r\n");
    EXPECT_EQ(Perms("cat.dat"),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a new file gets the usual permissions, not those of a private temporary file";

    fs::permissions("cat.dat",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Replacing an existing file keeps that file's own mode (0604, set just above), and an empty
    // text leaves an empty file.
    EXPECT_EQ(platform::ReplaceFileBytes("cat.dat", platform::ToTextMode("")), WriteResult::Ok);
    EXPECT_EQ(ReadBytes("cat.dat"), "");
    EXPECT_EQ(Perms("cat.dat"),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Only cat.dat remains, so no temporary file outlives the replacement.
    EXPECT_EQ(Names("."), std::set<std::string>{"cat.dat"});
}

TEST_F(TextFileTest, ReplacingThroughLinksKeepsTheLinksAndReplacesTheirFile) {
    fs::create_directory("store");
    WriteBytes("store/real.dat", "old\r\n");
    fs::permissions("store/real.dat",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // middle.dat's target is resolved against store/, so the chain runs cat.dat to
    // store/middle.dat to store/real.dat.
    fs::create_symlink("real.dat", "store/middle.dat");  // relative to its own directory
    fs::create_symlink("store/middle.dat", "cat.dat");

    EXPECT_EQ(platform::ReplaceFileBytes("cat.dat", platform::ToTextMode("new\n")),
              WriteResult::Ok);
    // Both links stay as they were; only the file at the end of the chain gets the new bytes, and
    // it keeps its 0640 mode.
    EXPECT_EQ(fs::read_symlink("cat.dat"), "store/middle.dat");
    EXPECT_EQ(fs::read_symlink("store/middle.dat"), "real.dat");
    EXPECT_EQ(ReadBytes("store/real.dat"), "new\r\n");
    EXPECT_EQ(Perms("store/real.dat"),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names("store"), (std::set<std::string>{"middle.dat", "real.dat"}));
    EXPECT_EQ(Names("."), (std::set<std::string>{"cat.dat", "store"}));

    // A link to a file that does not exist yet: the replacement creates store/later.dat through
    // it, and dangling.dat stays a link.
    fs::create_symlink("store/later.dat", "dangling.dat");
    EXPECT_EQ(platform::ReplaceFileBytes("dangling.dat", platform::ToTextMode("a\n")),
              WriteResult::Ok);
    EXPECT_TRUE(fs::is_symlink("dangling.dat"));
    EXPECT_EQ(ReadBytes("store/later.dat"), "a\r\n");
}

struct ReplaceFailure {
    const char* name;
    std::function<void()> arrange;  // run as an ordinary user, in a directory of that user's
    WriteResult result;
};

void PrintTo(const ReplaceFailure& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceFailureTest : public TextFileTest,
                           public ::testing::WithParamInterface<ReplaceFailure> {
protected:
    // The arrange functions arm the write failure without a guard object, so it is cleared here
    // even when an expectation failed.
    void TearDown() override { platform::SetWriteFailureForTesting(std::nullopt); }
};

TEST_P(ReplaceFailureTest, KeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string old = "old\r\ncontents\r\n";
    WriteBytes("cat.dat", old);
    WithoutPrivilege::GiveToUser(".");
    WithoutPrivilege::GiveToUser("cat.dat");
    {
        WithoutPrivilege user;
        GetParam().arrange();
        const auto names = Names(".");
        // The new text is 10002 bytes, more than the 4096 that WriteFailsPartWay lets through, so
        // that case fails midway.
        EXPECT_EQ(platform::ReplaceFileBytes("cat.dat", std::string(10000, 'n') + "\r\n"),
                  GetParam().result);
        // The same names before and after: no temporary file is left on any of the failures.
        EXPECT_EQ(Names("."), names);
    }
    // Cases that move the original to kept.dat look for the old bytes there; symlink_status keeps
    // this existence check from following any link.
    const char* kept = fs::exists(fs::symlink_status("kept.dat")) ? "kept.dat" : "cat.dat";
    EXPECT_EQ(ReadBytes(kept), old);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFailureTest,
    ::testing::Values(
        // Written in place, where too little space refuses the write before it starts.
        ReplaceFailure{"ReadOnlyDirectoryAndDiskFull",
                       [] {
                           // With the directory read-only, this case expects OpenFailed rather
                           // than WriteFailed although a write failure is armed, and the old bytes
                           // survive whole.
                           fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
                           platform::SetWriteFailureForTesting(4096);
                       },
                       WriteResult::OpenFailed},
        ReplaceFailure{"HardLinkedAndDiskFull",
                       [] {
                           // A second hard link to the same inode; other.dat must still appear in
                           // the unchanged directory listing afterwards.
                           fs::create_hard_link("cat.dat", "other.dat");
                           platform::SetWriteFailureForTesting(0);
                       },
                       WriteResult::OpenFailed},
        ReplaceFailure{"ReadOnlyDirectoryAndReadOnlyFile",
                       [] {
                           // Neither a new file beside cat.dat nor writing cat.dat in place is
                           // possible.
                           fs::permissions("cat.dat", fs::perms::owner_read);
                           fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
                       },
                       WriteResult::OpenFailed},
        ReplaceFailure{"ReadOnlyFile", [] { fs::permissions("cat.dat", fs::perms::owner_read); },
                       WriteResult::OpenFailed},
        ReplaceFailure{"FirstWriteFails", [] { platform::SetWriteFailureForTesting(0); },
                       WriteResult::WriteFailed},
        ReplaceFailure{"WriteFailsPartWay", [] { platform::SetWriteFailureForTesting(4096); },
                       WriteResult::WriteFailed},
        ReplaceFailure{"TargetIsADirectory",
                       [] {
                           // The old file moves aside to kept.dat so its bytes can be checked
                           // after cat.dat has become a directory.
                           fs::rename("cat.dat", "kept.dat");
                           fs::create_directory("cat.dat");
                       },
                       WriteResult::OpenFailed},
        ReplaceFailure{"LinkLoop",
                       [] {
                           fs::rename("cat.dat", "kept.dat");
                           // cat.dat and loop.dat point at each other, so resolving cat.dat never
                           // reaches a file.
                           fs::create_symlink("loop.dat", "cat.dat");
                           fs::create_symlink("cat.dat", "loop.dat");
                       },
                       WriteResult::OpenFailed}),
    [](const auto& info) { return std::string(info.param.name); });

struct InPlace {
    const char* name;
    std::function<void()> arrange;  // run as an ordinary user, in a directory of that user's
};

void PrintTo(const InPlace& c, std::ostream* os) {
    *os << c.name;
}

class InPlaceTest : public TextFileTest, public ::testing::WithParamInterface<InPlace> {};

// Where no new file can take its place, or one would cut its other links, the file itself is
// rewritten: the same inode, longer and shorter texts alike, nothing of the old bytes left over.
TEST_P(InPlaceTest, RewritesTheSameFileWholly) {
    // The old contents are 5002 bytes, far more than "short\r\n" (7 bytes), so any old bytes left
    // over would show after the shorter rewrite.
    WriteBytes("cat.dat", std::string(5000, 'o') + "\r\n");
    WithoutPrivilege::GiveToUser(".");
    WithoutPrivilege::GiveToUser("cat.dat");
    WithoutPrivilege user;
    GetParam().arrange();
    struct stat before {};
    // The inode, link count and mode taken here must be the same after every rewrite.
    ASSERT_EQ(::stat("cat.dat", &before), 0);
    const auto names = Names(".");
    // Shorter, longer and empty texts in turn, each rewriting the same file.
    const std::string texts[] = {"short\n", std::string(9000, 'n') + "\nend\n", ""};
    for (const std::string& text : texts) {
        EXPECT_EQ(platform::ReplaceFileBytes("cat.dat", platform::ToTextMode(text)),
                  WriteResult::Ok);
        EXPECT_EQ(ReadBytes("cat.dat"), platform::ToTextMode(text));
        struct stat after {};
        ASSERT_EQ(::stat("cat.dat", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // In the HardLink case, other.dat is the same inode and so reads the new bytes too.
        if (fs::exists("other.dat")) {
            EXPECT_EQ(ReadBytes("other.dat"), platform::ToTextMode(text));
        }
        EXPECT_EQ(Names("."), names);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceTest,
    ::testing::Values(InPlace{"ReadOnlyDirectory",
                              [] {
                                  // A read-only directory: no new file can be created beside
                                  // cat.dat.
                                  fs::permissions(".",
                                                  fs::perms::owner_read | fs::perms::owner_exec);
                              }},
                      InPlace{"HardLink", [] { fs::create_hard_link("cat.dat", "other.dat"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
