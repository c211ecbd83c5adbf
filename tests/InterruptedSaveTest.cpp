// A save of the catalogue cut off as a kill would cut it, at each step of the save in place
// (hard links): the next start finds the old catalogue whole, or the new one whole, or the copy,
// which it puts back and says so. Temporary files of a save cut off go at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "platform/TextFile.h"
#include "tests/support/Fixture.h"

using namespace sqtest;
using platform::ReplaceStep;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRestored =
    "The last save of sq.dat was cut off before it ended.\nsq.dat has been put back as it was "
    "before that save.";

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

/// Names of the temporary files that a save makes beside "sq.dat".
std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    for (const std::string& name : Names("."))
        if (name.size() == std::string(".sq.dat.XXXXXX").size() && name.rfind(".sq.dat.", 0) == 0)
            found.push_back(name);
    return found;
}

/// A catalogue of `n` tests, big enough that half of it is far from the whole.
std::vector<Entry> Catalogue(int n, const std::string& prefix) {
    std::vector<Entry> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({prefix + std::to_string(i), "http://127.0.0.1/" + std::to_string(i),
                        "Welcome", "", "Error", "", "test " + std::to_string(i)});
    return rows;
}

/// Stops every save and recovery at one step for one scope.
struct StopAt {
    explicit StopAt(std::optional<ReplaceStep> step) { platform::SetReplaceStopForTesting(step); }
    ~StopAt() { platform::SetReplaceStopForTesting(std::nullopt); }
};

/// What a start of the program in the working folder shows.
struct Start {
    std::vector<Entry> rows;
    std::vector<platform::MemoryBackend::Box> boxes;
};

Start StartProgram(std::optional<ReplaceStep> stop = std::nullopt, bool close = false) {
    const StopAt stopAt(stop);
    platform::MemoryBackend backend{res::IDC_TEST_LIST};
    CSitequillDlg window;
    window.SetBackend(&backend);
    window.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    Start start;
    for (const auto& row : backend.list.Rows())
        start.rows.push_back(FromRow(row));
    start.boxes = backend.boxes;
    if (close)
        window.Dispatch(platform::Message::Plain(platform::WM_DESTROY));
    return start;
}

/// Where a save cut off at a step leaves the folder, and what the next start makes of it.
struct Case {
    const char* name;
    ReplaceStep step;
    bool copyLeft;   ///< the copy of the old bytes is there (otherwise a temporary file is)
    bool fileTorn;   ///< sq.dat holds neither the old nor the new bytes
    bool fileIsNew;  ///< sq.dat holds the new bytes whole
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class InterruptedSaveTest : public DialogTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        oldRows = Catalogue(300, "Old ");
        oldBytes = catalogue::FormatCatalogue(oldRows);
        WriteBytes("sq.dat", oldBytes);
        fs::create_hard_link("sq.dat", "other.dat");
        ASSERT_EQ(::stat("sq.dat", &before), 0);
    }

    /// The window's session: one test added, the two bottom ones (the first in the file)
    /// removed, so the new file differs from its start and is shorter; the save cut off at
    /// `step`.
    void SaveCutOffAt(ReplaceStep step) {
        Open();
        Add(Titled("Added in the session", "http://127.0.0.1/new"));
        for (int i = 0; i < 2; ++i) {
            backend.list.SetSelectionMark(static_cast<int>(Rows().size()) - 1);
            Click(res::IDC_REMOVE);
        }
        std::vector<Entry> rows = Rows();
        newBytes = catalogue::FormatCatalogue(rows);
        const StopAt stop(step);
        Close();
    }

    /// sq.dat holds the old bytes, is still the same file with the same link, and nothing else
    /// is left in the folder.
    void ExpectOldCatalogueWhole() {
        EXPECT_EQ(ReadBytes("sq.dat"), oldBytes);
        struct stat after {};
        ASSERT_EQ(::stat("sq.dat", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(ReadBytes("other.dat"), oldBytes);
        EXPECT_EQ(Names("."), (std::set<std::string>{"other.dat", "sq.dat"}));
    }

    std::vector<Entry> oldRows;
    std::string oldBytes;
    std::string newBytes;
    struct stat before {};
};

TEST_P(InterruptedSaveTest, TheNextStartFindsAWholeCatalogue) {
    const Case& c = GetParam();
    SaveCutOffAt(c.step);

    // As the kill left it.
    const std::string left = ReadBytes("sq.dat");
    EXPECT_EQ(left != oldBytes && left != newBytes, c.fileTorn);
    EXPECT_EQ(left == newBytes, c.fileIsNew);
    EXPECT_EQ(fs::exists(".sq.dat.before-save"), c.copyLeft);
    if (c.copyLeft) {
        EXPECT_EQ(ReadBytes(".sq.dat.before-save"), oldBytes) << "the copy is always whole";
    }
    EXPECT_EQ(Temporaries().size(), c.copyLeft ? 0u : 1u);

    const Start next = StartProgram();
    EXPECT_EQ(next.rows, oldRows);
    if (c.copyLeft) {
        ASSERT_EQ(next.boxes.size(), 1u);
        EXPECT_EQ(next.boxes[0].text, kRestored);
        EXPECT_EQ(next.boxes[0].caption, "Catalogue Restored");
        EXPECT_EQ(next.boxes[0].type, platform::MB_OK);
    } else {
        EXPECT_TRUE(next.boxes.empty());
    }
    ExpectOldCatalogueWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InterruptedSaveTest,
    ::testing::Values(Case{"CopyPartWritten", ReplaceStep::CopyPartWritten, false, false, false},
                      Case{"CopyWritten", ReplaceStep::CopyWritten, false, false, false},
                      Case{"CopyInPlace", ReplaceStep::CopyInPlace, true, false, false},
                      Case{"FilePartWritten", ReplaceStep::FilePartWritten, true, true, false},
                      Case{"FileWritten", ReplaceStep::FileWritten, true, true, false},
                      Case{"FileSynced", ReplaceStep::FileSynced, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptedSaveTest, ARecoveryCutOffItselfIsDoneAgainAtTheNextStart) {
    SaveCutOffAt(ReplaceStep::FilePartWritten);

    // The start that recovers is killed half way through putting the copy back: it says so,
    // shows nothing of the torn file and saves nothing when it closes.
    const Start cutOff = StartProgram(ReplaceStep::RestorePartWritten, true);
    EXPECT_TRUE(cutOff.rows.empty());
    ASSERT_EQ(cutOff.boxes.size(), 1u);
    EXPECT_EQ(cutOff.boxes[0].text,
              "The last save of sq.dat was cut off before it ended, and the copy made before it "
              "could not be put back:\n" +
                  (fs::current_path() / ".sq.dat.before-save").string() +
                  "\nThe list starts empty, and sq.dat will be left as it is.");
    EXPECT_EQ(cutOff.boxes[0].caption, "Error Reading File");
    EXPECT_EQ(ReadBytes(".sq.dat.before-save"), oldBytes);

    const Start next = StartProgram();
    EXPECT_EQ(next.rows, oldRows);
    ASSERT_EQ(next.boxes.size(), 1u);
    EXPECT_EQ(next.boxes[0].text, kRestored);
    ExpectOldCatalogueWhole();
}

TEST_F(InterruptedSaveTest, ASaveThatEndsRemovesItsCopyAndKeepsTheLink) {
    Open();
    Add(Titled("Added in the session", "http://127.0.0.1/new"));
    const std::string expected = catalogue::FormatCatalogue(Rows());
    Close();
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(ReadBytes("sq.dat"), expected);
    EXPECT_EQ(ReadBytes("other.dat"), expected);
    EXPECT_EQ(Names("."), (std::set<std::string>{"other.dat", "sq.dat"}));
    EXPECT_TRUE(StartProgram().boxes.empty());
}

TEST_F(InterruptedSaveTest, TheCopyOfALinkedCatalogueLiesBesideTheFileItNames) {
    fs::create_directory("store");
    fs::rename("other.dat", "store/other.dat");
    fs::rename("sq.dat", "store/real.dat");
    fs::create_symlink("store/real.dat", "sq.dat");
    SaveCutOffAt(ReplaceStep::FilePartWritten);
    EXPECT_TRUE(fs::exists("store/.real.dat.before-save"));

    const Start next = StartProgram();
    EXPECT_EQ(next.rows, oldRows);
    ASSERT_EQ(next.boxes.size(), 1u);
    EXPECT_EQ(next.boxes[0].text, kRestored);
    EXPECT_TRUE(fs::is_symlink("sq.dat"));
    EXPECT_EQ(ReadBytes("store/real.dat"), oldBytes);
    EXPECT_EQ(ReadBytes("store/other.dat"), oldBytes);
    EXPECT_EQ(Names("store"), (std::set<std::string>{"other.dat", "real.dat"}));
}

TEST(TemporaryFilesTest, OnlyTheSavesOwnLeftOversGoAtStart) {
    ScratchDir dir;
    WriteBytes("sq.dat", catalogue::FormatCatalogue(Catalogue(2, "T")));
    // A save that renames a whole new file into place, killed before the rename, leaves one.
    for (const char* name : {".sq.dat.Ab12Cd", ".sq.dat.zzzzzz"})
        WriteBytes(name, catalogue::FormatCatalogue(Catalogue(3, "N")));
    // Names that a save never makes stay, as does a folder of a save's name.
    for (const char* name : {".sq.dat.Ab12C", ".sq.dat.Ab12Cde", ".sq.dat.Ab-2Cd", "sq.dat.Ab12Cd",
                             ".Header.htm.Ab12Cd"})
        WriteBytes(name, "keep");
    fs::create_directory(".sq.dat.folder");

    const Start start = StartProgram();
    EXPECT_TRUE(start.boxes.empty());
    EXPECT_EQ(start.rows, Catalogue(2, "T"));
    EXPECT_EQ(Names("."),
              (std::set<std::string>{"sq.dat", ".sq.dat.Ab12C", ".sq.dat.Ab12Cde", ".sq.dat.Ab-2Cd",
                                     "sq.dat.Ab12Cd", ".Header.htm.Ab12Cd", ".sq.dat.folder"}));
}

}  // namespace
