// The load and save of "sq.dat" through the catalogue library, with no window: a missing file, a
// file that cannot be read (and is then never overwritten), a cut-off save put back or not, and
// saves that fail and leave the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Editing.h"
#include "catalogue/Store.h"
#include "platform/TextFile.h"
#include "tests/support/Fixture.h"

using catalogue::LoadOutcome;
using catalogue::SaveOutcome;
using platform::IfMissing;
using platform::ReplaceStep;
using namespace sqtest;
namespace fs = std::filesystem;

namespace {

const std::string kOld = catalogue::FormatCatalogue(
    {{"Home", "http://127.0.0.1/", "Welcome"}, {"Shop", "http://127.0.0.1/shop"}});
const std::string kNew = catalogue::FormatCatalogue({{"News", "http://127.0.0.1/news"}});

/// Every save and recovery stops at one step, as a kill there would, for one scope.
struct StopAt {
    explicit StopAt(std::optional<ReplaceStep> step) { platform::SetReplaceStopForTesting(step); }
    ~StopAt() { platform::SetReplaceStopForTesting(std::nullopt); }
};

/// The test hooks of the text files put back, whatever a test set.
class StoreTest : public ::testing::Test {
protected:
    ~StoreTest() override {
        platform::SetReadLimitForTesting(std::nullopt);
        platform::SetWriteFailureForTesting(std::nullopt);
        platform::SetReplaceStopForTesting(std::nullopt);
    }

    /// sq.dat holds kOld and has a second name, so that a save writes it in place after a copy.
    static void LinkedCatalogue() {
        WriteBytes("sq.dat", kOld);
        fs::create_hard_link("sq.dat", "other.dat");
    }

    /// A save of kNew in place, killed while it wrote sq.dat: the copy of kOld stands beside it.
    static void CutOffSave() {
        LinkedCatalogue();
        catalogue::Store store;
        ASSERT_EQ(store.Load(IfMissing::Fail).outcome, LoadOutcome::Loaded);
        const StopAt stop(ReplaceStep::FilePartWritten);
        ASSERT_EQ(store.Save(kNew), SaveOutcome::WriteFailed);
        ASSERT_NE(ReadBytes("sq.dat"), kOld);
        ASSERT_TRUE(fs::exists(".sq.dat.before-save"));
    }

    ScratchDir dir;
};

TEST_F(StoreTest, AMissingFileIsAnEmptyCatalogueMadeOnlyWhenAsked) {
    for (const IfMissing missing : {IfMissing::Create, IfMissing::Fail}) {
        fs::remove("sq.dat");
        catalogue::Store store;
        const catalogue::Loaded loaded = store.Load(missing);
        EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
        EXPECT_FALSE(loaded.restored);
        EXPECT_EQ(loaded.bytes, "");
        EXPECT_FALSE(store.KeepsUnreadFile());
        EXPECT_EQ(fs::exists("sq.dat"), missing == IfMissing::Create);
        EXPECT_EQ(store.Save(kNew), SaveOutcome::Saved);
        EXPECT_EQ(ReadBytes("sq.dat"), kNew);
    }
}

TEST_F(StoreTest, ALoadedCatalogueIsSavedFromItsEditedRows) {
    WriteBytes("sq.dat", kOld);
    catalogue::Store store;
    const catalogue::Loaded loaded = store.Load(IfMissing::Create);
    ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(loaded.bytes, kOld);
    catalogue::RowVector rows;
    catalogue::AppendRows(rows, loaded.bytes);
    ASSERT_EQ(catalogue::Add(rows, {"News", "http://127.0.0.1/news"}),
              catalogue::AddOutcome::Added);
    EXPECT_EQ(store.Save(rows), SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes("sq.dat"),
              catalogue::FormatCatalogue({{"News", "http://127.0.0.1/news"},
                                          {"Home", "http://127.0.0.1/", "Welcome"},
                                          {"Shop", "http://127.0.0.1/shop"}}));
    EXPECT_EQ(FolderSnapshot(".").size(), 1u) << "nothing but sq.dat is left";
}

struct UnreadableCase {
    const char* name;
    std::function<void()> make;  ///< puts what stands at sq.dat in place
    IfMissing missing;
    const char* path = catalogue::kCatalogueFile;
    /// A folder closed to everyone while the store works (its owner too, so that the case holds
    /// for an ordinary user as well as for root's stand-in), opened again for the snapshot.
    const char* closedFolder = nullptr;
};

class UnreadableTest : public StoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableTest, IsSaidAndNeverOverwritten) {
    const UnreadableCase& c = GetParam();
    WithoutPrivilege::GiveToUser(".");
    c.make();
    const auto before = FolderSnapshot(".");
    if (c.closedFolder != nullptr)
        fs::permissions(c.closedFolder, fs::perms::none);
    {
        WithoutPrivilege user;  // root would read a file that its mode closes
        catalogue::Store store(c.path);
        const catalogue::Loaded loaded = store.Load(c.missing);
        EXPECT_EQ(loaded.outcome, LoadOutcome::Unreadable);
        EXPECT_EQ(loaded.bytes, "");
        EXPECT_TRUE(store.KeepsUnreadFile());
        EXPECT_EQ(store.Save(kNew), SaveOutcome::KeptUnread);
        EXPECT_EQ(store.Save(catalogue::RowVector()), SaveOutcome::KeptUnread);
    }
    if (c.closedFolder != nullptr)
        fs::permissions(c.closedFolder, fs::perms::owner_all);
    EXPECT_EQ(FolderSnapshot("."), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableTest,
    ::testing::Values(
        UnreadableCase{"Folder", [] { fs::create_directory("sq.dat"); }, IfMissing::Create},
        UnreadableCase{"ClosedByItsMode",
                       [] {
                           WriteBytes("sq.dat", kOld);
                           fs::permissions("sq.dat", fs::perms::none);
                       },
                       IfMissing::Create},
        UnreadableCase{"OverTheReadLimit",
                       [] {
                           WriteBytes("sq.dat", kOld);
                           platform::SetReadLimitForTesting(kOld.size() - 1);
                       },
                       IfMissing::Create},
        UnreadableCase{"Pipe", [] { ASSERT_EQ(::mkfifo("sq.dat", 0600), 0); }, IfMissing::Fail},
        // A link to nowhere is kept too: its target may be on a disk not mounted yet.
        UnreadableCase{"LinkToNowhere", [] { fs::create_symlink("gone/sq.dat", "sq.dat"); },
                       IfMissing::Create},
        UnreadableCase{"LinkToNowhereNotCreated",
                       [] { fs::create_symlink("gone/sq.dat", "sq.dat"); }, IfMissing::Fail},
        // A name in a folder that may not be searched cannot even be looked up.
        UnreadableCase{"InAClosedFolder",
                       [] {
                           fs::create_directory("closed");
                           WriteBytes("closed/sq.dat", kOld);
                       },
                       IfMissing::Create, "closed/sq.dat", "closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, ACutOffSaveIsPutBackBeforeTheRead) {
    CutOffSave();
    catalogue::Store store;
    const catalogue::Loaded loaded = store.Load(IfMissing::Fail);
    EXPECT_TRUE(loaded.restored);
    EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(loaded.bytes, kOld);
    EXPECT_EQ(ReadBytes("other.dat"), kOld) << "put back in place, into the same file";
    EXPECT_FALSE(fs::exists(".sq.dat.before-save"));
    EXPECT_EQ(store.Save(kNew), SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes("other.dat"), kNew);
}

TEST_F(StoreTest, ACopyThatCannotBePutBackIsNamedAndNothingIsOverwritten) {
    CutOffSave();
    const std::string torn = ReadBytes("sq.dat");
    {
        catalogue::Store store;
        catalogue::Loaded loaded;
        {
            const StopAt stop(ReplaceStep::RestorePartWritten);
            loaded = store.Load(IfMissing::Create);
        }
        EXPECT_EQ(loaded.outcome, LoadOutcome::RestoreFailed);
        EXPECT_FALSE(loaded.restored);
        EXPECT_EQ(loaded.copyPath, (fs::current_path() / ".sq.dat.before-save").string());
        EXPECT_EQ(loaded.bytes, "");
        EXPECT_TRUE(store.KeepsUnreadFile());
        const auto before = FolderSnapshot(".");
        EXPECT_EQ(store.Save(kNew), SaveOutcome::KeptUnread);
        EXPECT_EQ(FolderSnapshot("."), before);
        EXPECT_EQ(ReadBytes(".sq.dat.before-save"), kOld);
    }
    // The next load finishes putting the copy back.
    catalogue::Store next;
    const catalogue::Loaded loaded = next.Load(IfMissing::Create);
    EXPECT_TRUE(loaded.restored);
    EXPECT_EQ(loaded.bytes, kOld);
}

struct WriteFailure {
    const char* name;
    std::function<void()> before;  ///< what makes the write fail, after the load
};

class WriteFailureTest : public StoreTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, LeavesTheFileAsItWas) {
    fs::create_directory("folder");
    WriteBytes("folder/sq.dat", kOld);
    WithoutPrivilege::GiveToUser(".");
    WithoutPrivilege::GiveToUser("folder");
    WithoutPrivilege::GiveToUser("folder/sq.dat");
    const auto before = FolderSnapshot(".");
    {
        WithoutPrivilege user;
        catalogue::Store store("folder/sq.dat");
        ASSERT_EQ(store.Load(IfMissing::Create).bytes, kOld);
        GetParam().before();
        EXPECT_EQ(store.Save(kNew), SaveOutcome::WriteFailed);
        platform::SetWriteFailureForTesting(std::nullopt);
        fs::permissions("folder", fs::perms::owner_all);
        fs::permissions("folder/sq.dat", fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(FolderSnapshot("."), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailureTest,
    ::testing::Values(WriteFailure{"ReadOnlyFolderAndFile",
                                   [] {
                                       fs::permissions("folder/sq.dat", fs::perms::owner_read);
                                       fs::permissions(
                                           "folder", fs::perms::owner_read | fs::perms::owner_exec);
                                   }},
                      WriteFailure{"DiskFull",
                                   [] { platform::SetWriteFailureForTesting(kNew.size() / 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
