// The tests a run of sitequill-check is to judge, kept compactly.
#include "check/SelectedTests.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>
#include <unordered_set>

namespace check {

namespace {

// Offsets are stored as 32-bit values, so this assertion ties them to the read limit. No offset
// within a file of allowed size is cut.
static_assert(catalogue::kCatalogueReadLimit <= std::numeric_limits<std::uint32_t>::max(),
              "an offset into the catalogue fits 32 bits");

// Each entry's title view starts just past its key and "=", so subtracting this length from the
// title's position gives where the title line starts.
constexpr std::size_t kTitleKeyBytes = kTestFields[0].key.size() + 1;  // "TITLE="
// One bit per field. With seven fields this is 127, the value OwnTexts leaves when an entry states
// every text itself.
constexpr unsigned kAllFields = (1U << kTestFieldCount) - 1;

}  // namespace

SelectedTests::SelectedTests(std::string fileBytes) : m_bytes(std::move(fileBytes)) {
    // The byte 0x1A ends the input; what follows it is never read.
    if (const auto eof = m_bytes.find('\x1A'); eof != std::string::npos) {
        // The input is cut before ForEachEntry runs, so no view or offset ever points past the
        // 0x1A.
        m_bytes.resize(eof);
        m_bytes.shrink_to_fit();
    }
    const std::string_view bytes = m_bytes;
    catalogue::ForEachEntry(bytes, [&](const catalogue::EntryView& entry) {
        const std::size_t start =
            static_cast<std::size_t>(entry[0].data() - bytes.data()) - kTitleKeyBytes;
        unsigned set = 0;
        catalogue::OwnTexts(bytes.substr(start), set);
        // Entries are added in file order, so m_inherited stays sorted by place, as Entry's binary
        // search requires.
        if (set != kAllFields)
            m_inherited.emplace_back(m_starts.size(), entry);
        m_starts.push_back(static_cast<std::uint32_t>(start));
        return true;
    });
    m_starts.shrink_to_fit();
    m_inherited.shrink_to_fit();
}

std::size_t SelectedTests::Size() const {
    return m_narrowed ? m_rows.size() : m_starts.size();
}

std::size_t SelectedTests::RowOf(std::size_t i) const {
    return m_narrowed ? m_rows[i] : i;
}

catalogue::EntryView SelectedTests::Entry(std::size_t row) const {
    // The file holds the bottom row first.
    const std::size_t at = m_starts.size() - 1 - row;
    const auto inherited =
        std::lower_bound(m_inherited.begin(), m_inherited.end(), at,
                         [](const auto& entry, std::size_t place) { return entry.first < place; });
    if (inherited != m_inherited.end() && inherited->first == at)
        return inherited->second;
    unsigned set = 0;
    // Entries that state all their own texts are re-read from their offset on each call rather
    // than kept.
    return catalogue::OwnTexts(std::string_view(m_bytes).substr(m_starts[at]), set);
}

std::string_view SelectedTests::Field(std::size_t i, std::size_t field) const {
    return Entry(RowOf(i))[field];
}

TestEntry SelectedTests::At(std::size_t i) const {
    const catalogue::EntryView entry = Entry(RowOf(i));
    TestEntry test;
    for (std::size_t f = 0; f < kTestFields.size(); ++f)
        test.*kTestFields[f].member = entry[f];
    return test;
}

void SelectedTests::KeepShard(int k, int n) {
    // A shard count of 0 or 1 keeps the selection unchanged.
    if (n <= 1)
        return;
    std::vector<std::uint32_t> kept;
    // Position i + 1 counts from 1 within the current selection. Shard 2 of 3 keeps positions 2,
    // 5, 8. Shard 3 of 3 compares with 3 % 3 = 0 and keeps 3, 6, 9.
    for (std::size_t i = 0; i < Size(); ++i)
        if (static_cast<int>((i + 1) % static_cast<std::size_t>(n)) == k % n)
            kept.push_back(static_cast<std::uint32_t>(RowOf(i)));
    m_rows = std::move(kept);
    m_narrowed = true;
}

std::vector<std::string> SelectedTests::KeepTitles(const std::vector<std::string>& titles) {
    // No titles means every test stays selected and none is unknown.
    if (titles.empty())
        return {};
    const std::unordered_set<std::string_view> wanted(titles.begin(), titles.end());
    std::unordered_set<std::string_view> found;
    // Titles are looked up in every catalogue row, not just the selection, so a title that a shard
    // left out is not reported as unknown.
    for (std::size_t row = 0; row < m_starts.size(); ++row)
        if (const std::string_view title = Entry(row)[0]; wanted.contains(title))
            found.insert(title);
    std::vector<std::string> unknown;
    for (const std::string& title : titles)
        if (!found.contains(title))
            unknown.push_back(title);
    // If any title is unknown, the selection is left as it was.
    if (!unknown.empty())
        return unknown;
    std::vector<std::uint32_t> kept;
    // Only then is the current selection filtered, keeping its order.
    for (std::size_t i = 0; i < Size(); ++i)
        if (wanted.contains(Title(i)))
            kept.push_back(static_cast<std::uint32_t>(RowOf(i)));
    m_rows = std::move(kept);
    m_narrowed = true;
    return {};
}

std::vector<std::pair<std::size_t, int>> RepeatedTests(const TestList& tests) {
    // Sorted by a hash of title and URL first, so that only the few tests that share a hash are
    // compared by their texts.
    const std::size_t n = tests.Size();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed(n);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < n; ++i)
        hashed[i] = {hash(tests.Title(i)) * 31 + hash(tests.Url(i)), static_cast<std::uint32_t>(i)};
    std::sort(hashed.begin(), hashed.end());
    std::vector<std::pair<std::size_t, int>> repeated;
    std::vector<std::tuple<std::string_view, std::string_view, std::size_t>> group;
    for (std::size_t first = 0; first < n;) {
        std::size_t end = first + 1;
        while (end < n && hashed[end].first == hashed[first].first)
            ++end;
        if (end - first > 1) {
            group.clear();
            for (std::size_t g = first; g < end; ++g)
                group.emplace_back(tests.Title(hashed[g].second), tests.Url(hashed[g].second),
                                   hashed[g].second);
            // Tuples sort by title, then URL, then index. Copies therefore sit together with the
            // lowest index first, and that first copy keeps count 1.
            std::sort(group.begin(), group.end());
            int count = 1;
            for (std::size_t g = 1; g < group.size(); ++g) {
                const bool same = std::get<0>(group[g]) == std::get<0>(group[g - 1]) &&
                                  std::get<1>(group[g]) == std::get<1>(group[g - 1]);
                // For example, three copies at indexes 2, 7 and 9 give (7, 2) and (9, 3).
                count = same ? count + 1 : 1;
                if (count > 1)
                    repeated.emplace_back(std::get<2>(group[g]), count);
            }
        }
        first = end;
    }
    // Groups come out in hash order, so this sort restores index order.
    std::sort(repeated.begin(), repeated.end());
    return repeated;
}

}  // namespace check
