// The verbs of sitequill-tests, one object per run: list, add, remove, import and init applied
// to the catalogue of a working folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "check/ImportSource.h"
#include "check/TestsArguments.h"
#include "check/TestsCommand.h"
#include "engine/DownloadRun.h"

namespace check::tests {

namespace fs = std::filesystem;

class Command {
public:
    Command(Arguments args, std::FILE* out, std::FILE* err)
        : m_args(std::move(args)), m_out(out), m_err(err) {}
    ~Command() {
        if (m_internet)
            engine::InternetCleanup();
    }

    int Run();

private:
    int Refuse(const std::string& text) {
        std::fprintf(m_err, "sitequill-tests: %s\n", text.c_str());
        return kTestsRefused;
    }
    int List();
    int Change();
    /// Prints what a change did, once it is saved, and warns of tests that can never pass.
    int Report();
    int Init();
    /// history: the recent results of the tests named (all without a name), or --merge.
    int History();
    int Merge();
    /// What stands in the way of init in `folder`, if anything; the samples' bytes otherwise.
    std::string InitProblem(const fs::path& folder, std::string contents[2]) const;
    std::string CheckTexts() const;

    // Import: the pages named by a source, sitemap indexes followed.
    std::optional<std::string> Fetch(const std::string& url);
    bool Collect(const std::string& name, SourceStream& in, const fs::path& folder, int depth);
    bool CollectFrom(const std::string& location, const fs::path& folder, int depth);

    // Applying a verb to the catalogue's bytes: each returns the bytes to save (when m_changed),
    // as the window would save its rows after the same buttons.
    std::string Add();
    std::string Remove();
    std::string Import();

    /// A test's texts: this title and URL, and the texts of --pos, --neg and --desc.
    catalogue::EntryView ViewFor(std::string_view title, std::string_view url) const;
    /// One line of what was done, printed once the catalogue is saved.
    void Say(std::string_view line);

    Arguments m_args;
    std::FILE* m_out;
    std::FILE* m_err;
    std::string m_error;
    bool m_internet = false;
    std::set<std::string> m_sources;  ///< sitemaps read so far
    /// The addresses of the pages found by import, in order, one after the other, and where
    /// each ends: a million pages take little more than their bytes.
    std::string m_pageUrls;
    std::vector<std::size_t> m_pageEnds;
    std::string m_catalogue;  ///< the bytes of sq.dat as loaded
    bool m_changed = false;
    std::string m_report;  ///< lines to print once the catalogue is saved
    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileClose> m_reportFile;  ///< the earlier lines of a long report
    fs::path m_folder;
};

}  // namespace check::tests
