// Every test's last result as the window reads it when it opens, and the list's rows matched to
// them.
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/WindowHistory.h"

namespace ui {

namespace {

struct RowTestHash {
    std::size_t operator()(const RowTest& test) const {
        const std::size_t title = std::hash<std::string_view>()(test.title);
        return title ^ (std::hash<std::string_view>()(test.url) + 0x9e3779b97f4a7c15u +
                        (title << 6) + (title >> 2));
    }
};

}  // namespace

void LastResultsRead::Reserve(std::size_t count) {
    m_tests.reserve(count);
    results->Reserve(count);
}

void LastResultsRead::Add(const history::Store::ShownView& last) {
    m_tests.push_back({m_texts.size(), static_cast<std::uint32_t>(last.title.size()),
                       static_cast<std::uint32_t>(last.url.size())});
    m_texts.append(last.title).append(last.url);
    results->Add(last);
}

EarlierRows MatchRows(LastResultsRead& read, const RowTests& rows) {
    EarlierRows out;
    out.first = rows.first;
    out.count = rows.tests.size();
    const std::size_t tests = read.Size();
    if (tests == 0)
        return out;
    // The history holds its tests in the order they were first recorded, mostly the
    // catalogue's: each row is tried against the test after the last one matched, and only a
    // row out of that order is looked up by its texts.
    std::unordered_map<RowTest, std::uint32_t, RowTestHash> byTest;
    const auto lookUp = [&](const RowTest& row) -> std::size_t {
        if (byTest.empty()) {
            byTest.reserve(tests);
            for (std::size_t i = 0; i < tests; ++i)
                byTest.emplace(RowTest{read.Title(i), read.Url(i)}, static_cast<std::uint32_t>(i));
        }
        const auto found = byTest.find(row);
        return found == byTest.end() ? tests : found->second;
    };
    std::vector<bool> used(tests, false);
    std::size_t usedCount = 0;
    std::size_t next = 0;
    out.rows.reserve(rows.tests.size());
    for (std::size_t r = 0; r < rows.tests.size(); ++r) {
        const RowTest& row = rows.tests[r];
        std::size_t i = next;
        if (i >= tests || read.Title(i) != row.title || read.Url(i) != row.url)
            i = lookUp(row);
        if (i == tests)
            continue;
        if (!used[i]) {
            used[i] = true;
            ++usedCount;
        }
        out.rows.push_back({rows.first + static_cast<int>(r), static_cast<std::uint32_t>(i)});
        next = i + 1;
    }
    // The results of tests no row shows are not kept for the session; a test shown on two rows
    // is kept once.
    if (usedCount < tests) {
        std::vector<std::uint32_t> keep;
        std::vector<std::uint32_t> renumbered(tests, 0);
        keep.reserve(usedCount);
        for (std::size_t i = 0; i < tests; ++i)
            if (used[i]) {
                renumbered[i] = static_cast<std::uint32_t>(keep.size());
                keep.push_back(static_cast<std::uint32_t>(i));
            }
        read.results->KeepOnly(keep);
        for (platform::SourcedRow& row : out.rows)
            row.index = renumbered[row.index];
    }
    out.results = read.results;
    return out;
}

}  // namespace ui
