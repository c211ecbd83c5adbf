// sitequill-tests import: the pages a list or a sitemap names, sitemap indexes followed, made
// into tests.
#include "check/TestsVerbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "catalogue/CatalogueFormat.h"
#include "check/ImportSource.h"
#include "check/Text.h"
#include "check/TextFormats.h"
#include "engine/DownloadRun.h"
#include "platform/FolderLock.h"
#include "platform/TextFile.h"

namespace check::tests {

namespace {

/// Titles looked up by their text among many: an open-addressing table of numbers, each naming
/// a title that `titleOf` gives, so the table holds no text of its own.
class TitleTable {
public:
    explicit TitleTable(std::function<std::string_view(std::uint32_t, std::string&)> titleOf)
        : m_titleOf(std::move(titleOf)) {}

    /// The number stored for `title`, or nullopt.
    std::optional<std::uint32_t> Find(std::string_view title) {
        if (m_slots.empty())
            return std::nullopt;
        for (std::size_t i = Start(title);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == 0)
                return std::nullopt;
            if (m_titleOf(m_slots[i] - 1, m_scratch) == title)
                return m_slots[i] - 1;
        }
    }
    /// Stores `id` for `title`, or replaces the number stored for it.
    void Put(std::string_view title, std::uint32_t id) {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        for (std::size_t i = Start(title);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == 0) {
                m_slots[i] = id + 1;
                ++m_count;
                return;
            }
            if (m_titleOf(m_slots[i] - 1, m_scratch) == title) {
                m_slots[i] = id + 1;
                return;
            }
        }
    }

private:
    std::size_t Start(std::string_view title) const {
        return std::hash<std::string_view>{}(title) & (m_slots.size() - 1);
    }
    void Grow() {
        std::vector<std::uint32_t> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
        m_count = 0;
        for (const std::uint32_t slot : old)
            if (slot != 0) {
                std::string scratch;
                const std::string title(m_titleOf(slot - 1, scratch));
                for (std::size_t i = Start(title);; i = (i + 1) & (m_slots.size() - 1))
                    if (m_slots[i] == 0) {
                        m_slots[i] = slot;
                        ++m_count;
                        break;
                    }
            }
    }

    std::function<std::string_view(std::uint32_t, std::string&)> m_titleOf;
    std::vector<std::uint32_t> m_slots;  ///< id + 1; 0 for a free slot
    std::size_t m_count = 0;
    std::string m_scratch;
};

}  // namespace

std::string Command::Import() {
    // The rows already in the file: the first row of a title from the top is its last entry.
    std::vector<std::string_view> titles;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        titles.push_back(entry[0]);
        return true;
    });
    const std::size_t pages = m_pageEnds.size();
    if (titles.size() + pages >= std::numeric_limits<std::uint32_t>::max()) {
        m_error = "too many tests for one catalogue; nothing was imported";
        return {};
    }
    // Numbers below titles.size() are rows of the file; the others pages of the import.
    const auto url = [&](std::size_t page) {
        const std::size_t begin = page == 0 ? 0 : m_pageEnds[page - 1];
        return std::string_view(m_pageUrls).substr(begin, m_pageEnds[page] - begin);
    };
    TitleTable table([&](std::uint32_t id, std::string& scratch) -> std::string_view {
        if (id < titles.size())
            return titles[id];
        scratch = TitleOf(url(id - titles.size()));
        return scratch;
    });
    for (std::size_t r = 0; r < titles.size(); ++r)
        table.Put(titles[r], static_cast<std::uint32_t>(r));

    // What becomes of each page: added, or the file's row it replaces.
    constexpr std::uint32_t kAdded = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint32_t kLeft = kAdded - 1;
    std::vector<std::uint32_t> fate(pages, kLeft);
    std::size_t added = 0;
    std::size_t replaced = 0;
    std::size_t kept = 0;
    for (std::size_t page = 0; page < pages; ++page) {
        const std::string_view pageUrl = url(page);
        const std::string title = TitleOf(pageUrl);
        const std::string line = EscapeForTerminal(title) + "  " + EscapeForTerminal(pageUrl);
        const std::optional<std::uint32_t> known = table.Find(title);
        if (known && *known >= titles.size()) {
            Say("skipped  " + line + "  (its title came earlier in the input)");
            continue;
        }
        const auto id = static_cast<std::uint32_t>(titles.size() + page);
        if (known && !m_args.replace) {
            Say("kept  " + EscapeForTerminal(title) +
                "  (a test has this title; --replace replaces it)");
            ++kept;
        } else if (known) {
            fate[page] = *known;
            Say("replaced  " + line);
            ++replaced;
        } else {
            fate[page] = kAdded;
            Say("added  " + line);
            ++added;
        }
        table.Put(title, id);
    }
    Say(std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, " +
        std::to_string(kept) + " kept");
    table = TitleTable(nullptr);
    m_changed = added > 0 || replaced > 0;
    if (!m_changed)
        return {};

    // The rows a page replaces, each with its page (the last page that names it wins, as the
    // window's rows would have it).
    std::map<std::uint32_t, std::size_t> replacement;
    for (std::size_t page = 0; page < pages; ++page)
        if (fate[page] != kAdded && fate[page] != kLeft)
            replacement[fate[page]] = page;
    std::string scratchTitle;
    const auto pageEntry = [&](std::size_t page) {
        scratchTitle = TitleOf(url(page));
        return ViewFor(scratchTitle, url(page));
    };
    // The entries of the new file, in its order: the file's rows, each replaced by its page
    // where one replaces it, then the new tests, the last of the input first (new tests go on
    // top in the input's order).
    const auto eachEntry = [&](const auto& take) {
        std::size_t row = 0;
        catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
            const auto page = replacement.find(static_cast<std::uint32_t>(row++));
            take(page == replacement.end() ? entry : pageEntry(page->second));
            return true;
        });
        for (std::size_t page = pages; page-- > 0;)
            if (fate[page] == kAdded)
                take(pageEntry(page));
    };
    // Its size is known before it is made: one that the program could not read back is refused.
    std::size_t size = catalogue::kCatalogueHead.size();
    eachEntry([&](const catalogue::EntryView& entry) { size += catalogue::EntrySize(entry); });
    m_error = CatalogueSizeProblem(size);
    if (!m_error.empty())
        return {};
    std::string out;
    out.reserve(size);
    out += catalogue::kCatalogueHead;
    eachEntry([&](const catalogue::EntryView& entry) { catalogue::AppendEntry(out, entry); });
    return out;
}

std::optional<std::string> Command::Fetch(const std::string& url) {
    if (!m_internet) {
        if (!engine::InternetStartup()) {
            m_error = "the HTTP library cannot be started";
            return std::nullopt;
        }
        m_internet = true;
    }
    // One download with the engine and limits of a run: its time limits, its size limit.
    engine::DownloadRun run(
        {url}, "Sitequill 1.0 Agent", "Accept: */*\r\n", [] {}, [] { return false; });
    engine::Page* page = run.Wait(0);
    const std::string shown = EscapeForTerminal(url);
    if (!page || !page->info.opened || page->info.error != 0) {
        m_error = "cannot fetch " + shown + ": " +
                  (page ? EscapeForTerminal(page->info.errorText) : std::string("stopped"));
        return std::nullopt;
    }
    if (page->info.status < 200 || page->info.status > 299) {
        m_error = "cannot fetch " + shown + ": HTTP status " + std::to_string(page->info.status);
        return std::nullopt;
    }
    return std::move(page->body);
}

bool Command::CollectFrom(const std::string& location, const fs::path& folder, int depth) {
    if (IsWebUrl(location)) {
        if (!m_sources.insert(location).second)
            return true;  // named twice, or an index that names itself
        std::optional<std::string> bytes = Fetch(location);
        if (!bytes)
            return false;
        const std::unique_ptr<SourceStream> in = SourceStream::FromBytes(std::move(*bytes));
        return Collect(location, *in, {}, depth);
    }
    std::string path = location;
    if (path.starts_with("file://")) {
        path.erase(0, 7);
        if (!path.starts_with('/')) {
            m_error = EscapeForTerminal(location) + ": a file URL needs an absolute path";
            return false;
        }
    }
    if (path == "-")
        return Collect(location, *SourceStream::FromDescriptor(STDIN_FILENO), fs::current_path(),
                       depth);
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(folder / path, ec);
    path = ec ? (folder / path).string() : full.string();
    if (!m_sources.insert(path).second)
        return true;
    std::string error;
    const std::unique_ptr<SourceStream> in = SourceStream::OpenFile(path, error);
    if (!in) {
        m_error = "cannot read " + EscapeForTerminal(path) + ": " + error;
        return false;
    }
    return Collect(path, *in, fs::path(path).parent_path(), depth);
}

bool Command::Collect(const std::string& name, SourceStream& in, const fs::path& folder,
                      int depth) {
    const std::string shown = name == "-" ? "the standard input" : EscapeForTerminal(name);
    // Pages are kept as they come; the sitemaps of an index are read as they come, each to its
    // end before the next.
    const auto onUrl = [&](std::string_view url, bool sitemapIndex) {
        if (!sitemapIndex) {
            // Kept as the test will keep it; an address that is no web page ends the import.
            std::string error;
            const std::optional<std::string> page = PageUrl(url, error);
            if (!page) {
                m_error = EscapeForTerminal(url) + ": " + error + "; nothing was imported";
                return false;
            }
            m_pageUrls += *page;
            m_pageEnds.push_back(m_pageUrls.size());
            return true;
        }
        if (depth >= kMaxIndexDepth) {
            m_error = shown + ": sitemap indexes nested more than " +
                      std::to_string(kMaxIndexDepth) + " deep";
            return false;
        }
        const std::string sitemap(url);
        if (folder.empty() && !IsWebUrl(sitemap)) {
            m_error = shown + " names " + EscapeForTerminal(sitemap) +
                      ", which is not an http or https URL";
            return false;
        }
        return CollectFrom(sitemap, folder, depth + 1);
    };
    std::string error;
    if (ReadUrlSource(in, onUrl, error))
        return true;
    if (!error.empty())
        m_error = shown + ": " + error;
    return false;
}

}  // namespace check::tests
