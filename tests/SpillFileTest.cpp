// The temporary file of pages ahead: pages written in pieces, interleaved, come back whole and
// apart; its budget and the free space bound what it takes; freed pieces give their room back;
// it never shows in the folder, and a folder where it cannot be made refuses every write.
#include "engine/SpillFile.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EngineFixtures.h"
#include "tests/support/ScratchDir.h"

using engine::SpillFile;
using sqtest::ScratchDir;
using sqtest::TempDirAs;
namespace fs = std::filesystem;

namespace {

std::string Bytes(std::size_t n, char first) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return s;
}

class SpillFileTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    TempDirAs tmp{scratch.Path().string()};
};

TEST_F(SpillFileTest, InterleavedPagesComeBackWholeAndApartAndTheFileNeverShows) {
    SpillFile file;
    ASSERT_TRUE(file.Open(std::size_t{1} << 20));
    std::vector<SpillFile::Extent> a;
    std::vector<SpillFile::Extent> b;
    const std::string a1 = Bytes(1000, 'a');
    const std::string a2 = Bytes(3000, 'k');
    const std::string b1 = Bytes(700, 'B');
    const std::string a3 = Bytes(5, 'x');
    ASSERT_TRUE(file.Write(a1.data(), a1.size(), a));
    ASSERT_TRUE(file.Write(a2.data(), a2.size(), a));
    ASSERT_TRUE(file.Write(b1.data(), b1.size(), b));
    ASSERT_TRUE(file.Write(a3.data(), a3.size(), a));
    // Pieces that follow each other in the file are one extent; a page cut by another is two.
    EXPECT_EQ(a.size(), 2U);
    EXPECT_EQ(b.size(), 1U);

    std::string pageA = "head:";  // read back behind what the body already holds
    std::string pageB;
    ASSERT_TRUE(file.Read(a, pageA));
    ASSERT_TRUE(file.Read(b, pageB));
    EXPECT_EQ(pageA, "head:" + a1 + a2 + a3);
    EXPECT_EQ(pageB, b1);
    EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST_F(SpillFileTest, TakesNoMoreThanItsBudgetAndFreedPiecesGiveTheirRoomBack) {
    SpillFile file;
    EXPECT_TRUE(file.MayTake(std::size_t{1} << 40));  // not made yet: it may be
    ASSERT_TRUE(file.Open(10'000));
    EXPECT_EQ(file.Room(), 10'000U);
    EXPECT_FALSE(file.MayTake(10'001));

    std::vector<SpillFile::Extent> page;
    const std::string piece = Bytes(6'000, 'p');
    ASSERT_TRUE(file.Write(piece.data(), piece.size(), page));
    EXPECT_EQ(file.Room(), 4'000U);
    std::vector<SpillFile::Extent> refused;
    EXPECT_FALSE(file.Write(piece.data(), piece.size(), refused));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(file.Room(), 4'000U);

    file.Free(page);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(file.Room(), 10'000U);
    // The room is taken again, past the end of what was freed.
    ASSERT_TRUE(file.Write(piece.data(), piece.size(), page));
    std::string back;
    ASSERT_TRUE(file.Read(page, back));
    EXPECT_EQ(back, piece);
}

TEST_F(SpillFileTest, NeverTakesMoreThanAQuarterOfTheFreeSpace) {
    SpillFile file;
    ASSERT_TRUE(file.Open(static_cast<std::size_t>(-1)));
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(scratch.Path().c_str(), &fs), 0);
    const auto quarter = static_cast<std::size_t>(fs.f_bavail) * fs.f_frsize / 4;
    // Others write to this disk meanwhile: a little slack either way.
    EXPECT_LE(file.Room(), quarter + quarter / 20);
    EXPECT_GE(file.Room(), quarter - quarter / 20);
}

TEST_F(SpillFileTest, AFolderWhereNoFileCanBeMadeRefusesEveryWrite) {
    const TempDirAs missing((scratch.Path() / "no such folder").string());
    SpillFile file;
    EXPECT_FALSE(file.Open(1'000'000));
    EXPECT_FALSE(file.Open(1'000'000));  // tried once
    EXPECT_FALSE(file.MayTake(1));
    std::vector<SpillFile::Extent> page;
    EXPECT_FALSE(file.Write("x", 1, page));
    EXPECT_TRUE(page.empty());
}

}  // namespace
