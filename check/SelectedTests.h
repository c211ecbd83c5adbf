// The tests a run of sitequill-check is to judge, kept compactly: the catalogue's bytes and one
// offset per test, each test's texts made only when it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/TestEntry.h"

namespace check {

/// The tests of a run in list order, as the outputs read them.
class TestList {
public:
    virtual ~TestList() = default;
    virtual std::size_t Size() const = 0;
    /// Test `i` (0: the first to run) whole.
    virtual TestEntry At(std::size_t i) const = 0;
    /// Its title and URL, valid while the list lives.
    virtual std::string_view Title(std::size_t i) const = 0;
    virtual std::string_view Url(std::size_t i) const = 0;
};

/// A list over rows the caller keeps.
class TestVector final : public TestList {
public:
    explicit TestVector(const std::vector<TestEntry>& rows) : m_rows(rows) {}
    std::size_t Size() const override { return m_rows.size(); }
    TestEntry At(std::size_t i) const override { return m_rows[i]; }
    std::string_view Title(std::size_t i) const override { return m_rows[i].title; }
    std::string_view Url(std::size_t i) const override { return m_rows[i].url; }

private:
    const std::vector<TestEntry>& m_rows;
};

/// The catalogue's tests read from the bytes of "sq.dat", exactly as catalogue::ParseCatalogue
/// reads them, narrowed by title and by shard. Each kept test costs an offset into the bytes and
/// an index; a test whose entry leaves a text to the entry before it (a hand-made file) keeps
/// the views of its seven texts besides.
class SelectedTests final : public TestList {
public:
    /// Takes the file's bytes; every test of the catalogue is selected.
    explicit SelectedTests(std::string fileBytes);
    SelectedTests(const SelectedTests&) = delete;
    SelectedTests& operator=(const SelectedTests&) = delete;

    /// Keeps the tests whose title is one of `titles` (none: all), in list order; the titles that
    /// name no test of the catalogue are returned, and nothing is narrowed then.
    std::vector<std::string> KeepTitles(const std::vector<std::string>& titles);
    /// Keeps the tests at positions K, K+N, K+2N... of the catalogue's list (1-based): shard K
    /// of N. Called before KeepTitles.
    void KeepShard(int k, int n);

    std::size_t Size() const override;
    TestEntry At(std::size_t i) const override;
    std::string_view Title(std::size_t i) const override { return Field(i, 0); }
    std::string_view Url(std::size_t i) const override { return Field(i, 1); }

private:
    /// Text `field` of test `i` of the selection.
    std::string_view Field(std::size_t i, std::size_t field) const;
    /// The entry of catalogue row `row` (0: the top row).
    catalogue::EntryView Entry(std::size_t row) const;
    /// The catalogue row of test `i` of the selection.
    std::size_t RowOf(std::size_t i) const;

    std::string m_bytes;
    /// Where each entry's title line starts, in the file's order (the bottom row first).
    std::vector<std::uint64_t> m_starts;
    /// The entries that take a text from the entry before them, by their place in the file.
    std::vector<std::pair<std::size_t, catalogue::EntryView>> m_inherited;
    /// The catalogue rows selected, top first; empty while every row is.
    std::vector<std::uint32_t> m_rows;
    bool m_narrowed = false;
};

/// The repeat number of each test of `tests` whose title and URL an earlier test has too (2
/// for the second such, 3 for the third...), by its index, in index order; 1 for the others,
/// which are left out.
std::vector<std::pair<std::size_t, int>> RepeatedTests(const TestList& tests);

}  // namespace check
