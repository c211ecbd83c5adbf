// The folder lock: one lock per folder however it is reached, a lock in a folder that cannot be
// read, the holder named, waiting for a command but not for a window, and where no lock is had.
#include "platform/FolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScratchDir.h"

using platform::FolderLock;
namespace fs = std::filesystem;

namespace {

using State = FolderLock::State;
using namespace std::chrono_literals;

/// A scratch folder with a private lock file folder of its own in $XDG_RUNTIME_DIR; the lock
/// faults and the environment are put back afterwards.
class FolderLockTest : public ::testing::Test {
protected:
    FolderLockTest() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_oldRuntime = old;
        fs::create_directories("runtime");
        fs::permissions("runtime", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", fs::absolute("runtime").c_str(), 1);
        fs::create_directories("work");
    }
    ~FolderLockTest() override {
        platform::SetFolderLockFaultsForTesting(0, 0);
        if (m_oldRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    sqtest::ScratchDir dir;
    std::optional<std::string> m_oldRuntime;
};

TEST_F(FolderLockTest, EveryPathToAFolderMeetsTheSameLock) {
    fs::create_directory_symlink("work", "link");
    fs::create_directories("deeper/down");
    const FolderLock first("work", FolderLock::Holder::Command);
    ASSERT_EQ(first.GetState(), State::Held) << first.Error();
    for (const char* path : {"work", "link", "./link/", "deeper/down/../../work", "link/."}) {
        const FolderLock second(path, FolderLock::Holder::Command);
        EXPECT_EQ(second.GetState(), State::HeldByAnother) << path;
    }
    // Another folder is free, and its lock file lies beside the first one's.
    EXPECT_EQ(FolderLock("deeper").GetState(), State::Held);
    EXPECT_EQ(FolderLock::LockFileFolder(), fs::absolute("runtime/sitequill").string());
    EXPECT_EQ(fs::status("runtime/sitequill").permissions(), fs::perms::owner_all);
}

TEST_F(FolderLockTest, AFolderThatCannotBeReadIsLockedByItsLockFileAlone) {
    platform::SetFolderLockFaultsForTesting(EACCES, 0);
    {
        const FolderLock first("work");
        ASSERT_EQ(first.GetState(), State::Held) << first.Error();
        const FolderLock second("./work", FolderLock::Holder::Command);
        EXPECT_EQ(second.GetState(), State::HeldByAnother);
    }
    EXPECT_TRUE(fs::is_empty("runtime/sitequill")) << "the lock file goes with its holder";
    EXPECT_EQ(FolderLock("work").GetState(), State::Held) << "let go with its holder";

    // Where the folder can be read, a lock on the folder itself (another user's program, an older
    // Sitequill, flock(1)) keeps this one out too.
    platform::SetFolderLockFaultsForTesting(0, EROFS);
    const FolderLock folderOnly("work");
    ASSERT_EQ(folderOnly.GetState(), State::Held) << folderOnly.Error();
    platform::SetFolderLockFaultsForTesting(0, 0);
    const FolderLock both("work", FolderLock::Holder::Command, 300ms);
    EXPECT_EQ(both.GetState(), State::HeldByAnother);
    EXPECT_EQ(both.WindowProcess(), 0);
}

TEST_F(FolderLockTest, WithNoLockAtAllTheReasonsAreSaid) {
    platform::SetFolderLockFaultsForTesting(EACCES, EROFS);
    const FolderLock lock("work");
    EXPECT_EQ(lock.GetState(), State::Unavailable);
    EXPECT_EQ(lock.Error(),
              "the folder cannot be opened (Permission denied); no folder for lock files "
              "(Read-only file system)");
    EXPECT_EQ(FolderLock("missing").GetState(), State::Unavailable);
}

TEST_F(FolderLockTest, AWindowIsNamedAtOnceAndACommandIsWaitedFor) {
    std::optional<FolderLock> window(std::in_place, "work", FolderLock::Holder::Window);
    ASSERT_TRUE(window->Held());
    const auto start = std::chrono::steady_clock::now();
    const FolderLock refused("work", FolderLock::Holder::Command, 60s);
    EXPECT_EQ(refused.GetState(), State::HeldByAnother);
    EXPECT_EQ(refused.WindowProcess(), ::getpid());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "a window is not waited for";
    window.reset();

    // A command that lets go within the wait: the lock is had.
    std::optional<FolderLock> command(std::in_place, "work", FolderLock::Holder::Command);
    ASSERT_TRUE(command->Held());
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        command.reset();
    });
    const FolderLock waited("work", FolderLock::Holder::Command, 60s);
    release.join();
    EXPECT_EQ(waited.GetState(), State::Held);

    // One that does not: refused when the wait is over, and not a window.
    const FolderLock late("work", FolderLock::Holder::Window, 100ms);
    EXPECT_EQ(late.GetState(), State::HeldByAnother);
    EXPECT_EQ(late.WindowProcess(), 0);
}

TEST_F(FolderLockTest, ManyTakingAndLettingGoAtOnceNeverHoldItTogether) {
    // Each holder removes the lock file as it lets go; one that locked the removed file must
    // notice and try the new one, or two would hold the folder at once.
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const FolderLock lock("work", FolderLock::Holder::Command, 60s);
                if (!lock.Held()) {
                    ++refused;
                    continue;
                }
                if (inside.fetch_add(1) != 0)
                    ++together;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(together.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(fs::is_empty("runtime/sitequill"));
}

TEST_F(FolderLockTest, TheLockFileFolderIsOnlyOneThatIsTheUsersAlone) {
    const std::string own = fs::absolute("runtime/sitequill").string();
    fs::create_directories("open");
    fs::permissions("open", fs::perms::all, fs::perm_options::replace);
    fs::create_directory_symlink("runtime", "runtime-link");
    struct Case {
        std::string runtime;
        bool used;
    } const cases[] = {
        {fs::absolute("runtime").string(), true},
        {fs::absolute("open").string(), false},          // others may write there
        {fs::absolute("runtime-link").string(), false},  // a symbolic link is not followed
        {"runtime", false},                              // not an absolute path
        {fs::absolute("missing").string(), false},
    };
    for (const Case& c : cases) {
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        std::string why;
        const std::string folder = FolderLock::LockFileFolder(&why);
        EXPECT_EQ(folder == c.runtime + "/sitequill", c.used) << c.runtime << ": " << folder;
        EXPECT_FALSE(folder.empty()) << "a folder of the user's own is always found: " << why;
        EXPECT_FALSE(fs::exists("open/sitequill"));
    }
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
}

/// Where no runtime folder is: the lock files in a shared temporary folder of the test's own
/// (sticky and open to all, as /tmp is).
class SharedTempLockTest : public FolderLockTest {
protected:
    SharedTempLockTest() {
        fs::create_directories("tmp");
        fs::permissions("tmp", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", fs::absolute("no-runtime").c_str(), 1);
        platform::SetLockFolderPlacesForTesting(fs::absolute("no-run-user").string(),
                                                fs::absolute("tmp").string());
        fs::create_directories("other");
    }
    ~SharedTempLockTest() override { platform::SetLockFolderPlacesForTesting("", ""); }

    const std::string shared = "tmp/sitequill-" + std::to_string(::geteuid());
};

TEST_F(SharedTempLockTest, TheLastLockLetGoTakesItsFolderInTmpAlong) {
    {
        const FolderLock one("work", FolderLock::Holder::Command);
        ASSERT_EQ(one.GetState(), State::Held) << one.Error();
        {
            const FolderLock two("other", FolderLock::Holder::Command);
            ASSERT_EQ(two.GetState(), State::Held) << two.Error();
            EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 2);
        }
        // Another lock is still held there: the folder stays, with its file.
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
        EXPECT_EQ(fs::status(shared).permissions(), fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_TRUE(fs::is_empty("tmp"));

    // One left empty (by an older version, or before the runtime folder was there) goes when
    // a runtime folder is used; one that holds a file of someone else's stays.
    fs::create_directory(shared);
    ::setenv("XDG_RUNTIME_DIR", fs::absolute("runtime").c_str(), 1);
    {
        const FolderLock lock("work", FolderLock::Holder::Command);
        EXPECT_EQ(lock.GetState(), State::Held) << lock.Error();
    }
    EXPECT_FALSE(fs::exists(shared));
    fs::create_directory(shared);
    sqtest::WriteBytes(shared + "/folder-1-2.lock", "command 1\n");
    { const FolderLock lock("work", FolderLock::Holder::Command); }
    EXPECT_TRUE(fs::exists(shared + "/folder-1-2.lock"));
}

TEST_F(SharedTempLockTest, ManyTakingAndLettingGoWhileTheFolderComesAndGoesAllGetTheLockFile) {
    // Only the lock file locks (the folder cannot be opened): a taker that found the lock file
    // folder removed under it must make it again, or it would have no lock at all.
    platform::SetFolderLockFaultsForTesting(EACCES, 0);
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const std::string folder = t % 2 == 0 ? "work" : "other";
            for (int i = 0; i < 100; ++i) {
                const FolderLock lock(folder, FolderLock::Holder::Command, 60s);
                if (!lock.Held()) {
                    ++refused;
                    continue;
                }
                if (folder == "work" && inside.fetch_add(1) != 0)
                    ++together;
                std::this_thread::yield();
                if (folder == "work")
                    inside.fetch_sub(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(together.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_FALSE(fs::exists(shared));
}

}  // namespace
