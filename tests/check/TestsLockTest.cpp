// sitequill-tests and the folder lock: parallel commands wait their turn, a window is named at
// once, a folder that cannot be read is still locked, and one that cannot be locked is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "check/TestsCommand.h"
#include "platform/FolderLock.h"
#include "tests/support/Fixture.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;

/// The titles in a catalogue file.
std::set<std::string> TitlesIn(const fs::path& catalogue) {
    std::set<std::string> titles;
    for (const TestEntry& row : catalogue::ParseCatalogue(ReadBytes(catalogue)))
        titles.insert(row.title);
    return titles;
}

/// Starts `count` sitequill-tests adding "test N" at once (with `prefix` before the program, to
/// run it as another user) and waits for all; their results in order.
std::vector<ProcessResult> AddInParallel(int count, const std::vector<std::string>& prefix = {},
                                         const std::string& folder = ".",
                                         const std::string& program = kProgram) {
    std::vector<std::unique_ptr<Process>> running;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {program, "-C", folder, "add", "test " + std::to_string(i),
                                 "http://127.0.0.1:1/" + std::to_string(i), "--pos", "x"});
        running.push_back(std::make_unique<Process>(argv));
    }
    std::vector<ProcessResult> results;
    for (const auto& p : running)
        results.push_back(p->Wait());
    return results;
}

std::set<std::string> Expected(int count) {
    std::set<std::string> titles;
    for (int i = 0; i < count; ++i)
        titles.insert("test " + std::to_string(i));
    return titles;
}

class TestsLockTest : public ::testing::Test {
protected:
    ~TestsLockTest() override { platform::SetFolderLockFaultsForTesting(0, 0); }
    ScratchDir dir;
};

TEST_F(TestsLockTest, ParallelAddsWaitTheirTurnAndAllAreKept) {
    const std::vector<ProcessResult> results = AddInParallel(20);
    for (const ProcessResult& r : results)
        EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TitlesIn("sq.dat"), Expected(20));
}

TEST_F(TestsLockTest, AWindowThatHoldsTheFolderIsNamedWithoutWaiting) {
    WriteBytes("sq.dat", catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}}));
    const std::string before = ReadBytes("sq.dat");
    const platform::FolderLock window(".", platform::FolderLock::Holder::Window);
    ASSERT_TRUE(window.Held()) << window.Error();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        RunProcess({kProgram, "-C", fs::current_path().string(), "add", "--wait", "60", "B", "x"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sitequill-tests: " + fs::current_path().string() +
                         " is open in a Sitequill window (process " + std::to_string(::getpid()) +
                         "); close it and try again; nothing was changed\n");
    EXPECT_EQ(ReadBytes("sq.dat"), before);
}

TEST_F(TestsLockTest, AFolderThatCannotBeLockedIsRefusedUnlessNoLockIsGiven) {
    const std::string before = catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}});
    WriteBytes("sq.dat", before);
    platform::SetFolderLockFaultsForTesting(EACCES, EROFS);
    const auto run = [](const std::vector<std::string>& args, std::string& err) {
        std::FILE* out = std::tmpfile();
        std::FILE* errFile = std::tmpfile();
        const int status = check::RunTestsCommand(args, out, errFile);
        std::rewind(errFile);
        char text[1024] = {};
        err.assign(text, std::fread(text, 1, sizeof text - 1, errFile));
        std::fclose(out);
        std::fclose(errFile);
        return status;
    };
    const std::string reason =
        "the folder cannot be opened (Permission denied); no folder for lock files (Read-only "
        "file system)";
    const std::string where = fs::current_path().string();
    std::string err;
    EXPECT_EQ(run({"add", "B", "http://b/"}, err), 2);
    EXPECT_EQ(err, "sitequill-tests: cannot lock " + where + " (" + reason +
                       "), so a window or another sitequill-tests could change the catalogue at "
                       "the same time; --no-lock goes on without the lock; nothing was changed\n");
    EXPECT_EQ(ReadBytes("sq.dat"), before);

    EXPECT_EQ(run({"--no-lock", "add", "B", "http://b/", "--pos", "x"}, err), 0);
    EXPECT_EQ(err, "sitequill-tests: cannot lock " + where + " (" + reason +
                       "); going on without the lock\n");
    EXPECT_EQ(TitlesIn("sq.dat"), (std::set<std::string>{"A", "B"}));
    // --no-lock never goes past a lock that another holds.
    platform::SetFolderLockFaultsForTesting(0, 0);
    const platform::FolderLock window(".", platform::FolderLock::Holder::Window);
    ASSERT_TRUE(window.Held());
    EXPECT_EQ(run({"remove", "B", "--no-lock"}, err), 2);
    EXPECT_THAT(err, HasSubstr("is open in a Sitequill window"));
}

TEST_F(TestsLockTest, AnUnknownHolderIsWaitedForThenRefused) {
    const std::string before = catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}});
    WriteBytes("sq.dat", before);
    // flock(1) on the folder itself, as another user's window or an older Sitequill holds it.
    Process holder({"/usr/bin/flock", "--no-fork", dir.Path().string(), "sleep", "30"});
    for (int i = 0; i < 500; ++i) {
        if (RunProcess({"/usr/bin/flock", "-n", dir.Path().string(), "true"}).status != 0)
            break;
        std::this_thread::sleep_for(10ms);
    }
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunProcess({kProgram, "remove", "A", "--wait", "0.5"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("still after 0.5 seconds; close it and try again"));
    EXPECT_EQ(ReadBytes("sq.dat"), before);

    // Let go while another waits: that one goes on.
    Process waiting({kProgram, "remove", "A", "--wait=60"});
    std::this_thread::sleep_for(200ms);
    holder.Signal(SIGKILL);
    holder.Wait();
    const ProcessResult after = waiting.Wait();
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(ReadBytes("sq.dat"), "");

    for (const char* bad : {"-1", "x", "", "1e9", "nan"}) {
        const ProcessResult refused = RunProcess({kProgram, "add", "T", "u", "--wait", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_THAT(refused.err, HasSubstr("'--wait' needs a number of seconds")) << bad;
    }
    EXPECT_THAT(RunProcess({kProgram, "list", "--wait", "1"}).err,
                HasSubstr("--wait and --no-lock are for add, remove and import"));
}

TEST_F(TestsLockTest, AFolderOthersMayEnterButNotReadIsLockedForEachUser) {
    // A folder of mode 0311 that holds a catalogue everyone may write: others may enter it and
    // write the file, but not list the folder or make files in it. As root, the commands run as
    // an unprivileged user, whom permissions bind; otherwise as the user.
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory("shared");
    WriteBytes("shared/sq.dat", "");
    fs::permissions("shared/sq.dat", static_cast<fs::perms>(0666), fs::perm_options::replace);
    fs::permissions("shared", static_cast<fs::perms>(0311), fs::perm_options::replace);
    // The user's own folder for lock files, here rather than in /tmp, which others share.
    fs::create_directory("runtime");
    fs::permissions("runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> prefix;
    std::string program = kProgram;
    if (::geteuid() == 0) {
        const struct passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown("runtime", nobody->pw_uid, nobody->pw_gid), 0);
        prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        // The build tree may lie where that user cannot go (a clone in root's 0700 home): the
        // program runs from a copy in the scratch folder, which the user may enter.
        program = fs::absolute("sitequill-tests").string();
        fs::copy_file(kProgram, program);
        fs::permissions(program, static_cast<fs::perms>(0755), fs::perm_options::replace);
    }
    prefix.insert(prefix.end(),
                  {"/usr/bin/env", "XDG_RUNTIME_DIR=" + fs::absolute("runtime").string()});
    const std::string folder = fs::absolute("shared").string();
    std::vector<std::string> list = prefix;
    list.insert(list.end(), {"/bin/ls", folder});
    ASSERT_NE(RunProcess(list).status, 0)
        << "the folder must not be readable by the user who runs the commands";

    const std::vector<ProcessResult> results = AddInParallel(8, prefix, folder, program);
    for (const ProcessResult& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no warning: the folder is locked, by the lock file";
    }
    EXPECT_EQ(TitlesIn("shared/sq.dat"), Expected(8));
    EXPECT_TRUE(fs::is_empty("runtime/sitequill")) << "each lock file went with its holder";
}

}  // namespace
