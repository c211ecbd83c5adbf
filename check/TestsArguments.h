// The arguments of sitequill-tests: what was asked, parsed from the command line, and what is
// wrong with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Store.h"
#include "platform/WorkingFiles.h"

namespace check::tests {

inline constexpr const char* kCatalogue = platform::kCatalogueFile;
inline constexpr int kMaxTexts = 2;         ///< POS and NEG texts each, as the window has boxes for
inline constexpr int kMaxIndexDepth = 4;    ///< sitemap indexes within indexes
inline constexpr double kDefaultWait = 10;  ///< seconds a writing verb waits for the folder's lock
inline constexpr double kLongestWait = 86400;
inline constexpr int kDefaultRuns = 10;  ///< history: recent results shown unless --runs
inline constexpr int kMostRuns = 1000;

/// The verb, its operands and the options, as given.
struct Arguments {
    std::string directory;
    std::string verb;
    std::vector<std::string> operands;
    std::vector<std::string> pos;
    std::vector<std::string> neg;
    std::optional<std::string> desc;
    bool replace = false;
    std::string format;
    std::optional<double> waitSeconds;  ///< --wait: how long to wait for the folder's lock
    bool noLock = false;                ///< --no-lock: go on where no lock can be had at all
    std::optional<int> runs;            ///< history --runs: how many recent results to show
    bool json = false;                  ///< history --json
    bool merge = false;                 ///< history --merge: the operands are histories to merge
    bool help = false;
    bool version = false;
};

/// Parses the arguments after the program's name into `a`; the problem, or "" when there is none.
std::string ParseArguments(const std::vector<std::string>& args, Arguments& a);

/// What is wrong with the verb and its operands and options, if anything.
std::string VerbProblem(const Arguments& a);

/// What is wrong with a text for one of a test's fields; "" when nothing is. A field is one line
/// of the catalogue file.
std::string TextProblem(const std::string& what, const std::string& text);

/// What stands in the way of saving a catalogue of `size` bytes: every reader of sq.dat (the
/// window, sitequill-check, list) refuses a file larger than `limit`, so a change that would make
/// one is not made. "" when nothing does.
std::string CatalogueSizeProblem(std::size_t size,
                                 std::size_t limit = catalogue::kCatalogueReadLimit);

/// "1 second", "2.5 seconds".
std::string SecondsInWords(double seconds);

}  // namespace check::tests
