// sitequill-tests: list, add, remove and import the tests of a catalogue from the shell, and init a
// working folder.
#include "check/TestsCommand.h"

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

namespace fs = std::filesystem;

namespace check {

namespace {

constexpr const char* kCatalogue = "sq.dat";
constexpr int kMaxTexts = 2;         ///< POS and NEG texts each, as the window has boxes for
constexpr int kMaxIndexDepth = 4;    ///< sitemap indexes within indexes
constexpr double kDefaultWait = 10;  ///< seconds a writing verb waits for the folder's lock
constexpr double kLongestWait = 86400;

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
    bool help = false;
    bool version = false;
};

/// One option as given: "--name=value", "-Xvalue", or a name whose value is the next argument.
struct Option {
    std::string name;
    std::string value;
    bool hasValue = false;  ///< the value was attached to the name
};

Option SplitOption(const std::string& arg) {
    Option o{arg, {}, false};
    if (arg[1] == '-') {
        const auto eq = arg.find('=');
        if (eq != std::string::npos)
            o = {arg.substr(0, eq), arg.substr(eq + 1), true};
    } else if (arg.size() > 2) {
        o = {arg.substr(0, 2), arg.substr(2), true};
    }
    return o;
}

/// --wait and --no-lock, which may come before the verb or after it. false when `o` is neither.
template <typename TakeValue>
bool LockOption(const Option& o, TakeValue takeValue, Arguments& a, std::string& error) {
    if (o.name == "--no-lock" && !o.hasValue) {
        a.noLock = true;
        return true;
    }
    if (o.name != "--wait")
        return false;
    std::string value;
    char* end = nullptr;
    const double seconds = takeValue(value) ? std::strtod(value.c_str(), &end) : -1;
    if (value.empty() || end != value.c_str() + value.size() || !(seconds >= 0) ||
        seconds > kLongestWait)
        error = "option '--wait' needs a number of seconds from 0 to 86400";
    else
        a.waitSeconds = seconds;
    return true;
}

/// An option before the verb. `takeValue` fetches its value. Returns what is wrong, if anything.
template <typename TakeValue>
std::string GlobalOption(const Option& o, TakeValue takeValue, Arguments& a) {
    const std::string& name = o.name;
    if (std::string error; LockOption(o, takeValue, a, error))
        return error;
    if ((name == "-h" || name == "--help") && !o.hasValue) {
        a.help = true;
    } else if ((name == "-V" || name == "--version") && !o.hasValue) {
        a.version = true;
    } else if (name == "-C" || name == "--directory") {
        std::string folder;
        if (!takeValue(folder) || folder.empty())
            return "option '" + name + "' needs a folder";
        a.directory = folder;
    } else {
        return "unknown option '" + name + "' (options of a verb come after it)";
    }
    return {};
}

/// A test's text given with --pos, --neg or --desc.
std::string TextOption(const std::string& name, const std::string& text, Arguments& a) {
    if (name == "--desc") {
        if (a.desc)
            return "option '--desc' may be given once";
        a.desc = text;
        return {};
    }
    auto& texts = name == "--pos" ? a.pos : a.neg;
    if (texts.size() == kMaxTexts)
        return "option '" + name + "' may be given at most twice (a test has two " +
               (name == "--pos" ? "texts that must appear" : "that must not appear") + ")";
    texts.push_back(text);
    return {};
}

/// An option after the verb.
template <typename TakeValue>
std::string VerbOption(const Option& o, TakeValue takeValue, Arguments& a) {
    const std::string& name = o.name;
    if (std::string error; LockOption(o, takeValue, a, error))
        return error;
    std::string value;
    if (name == "--pos" || name == "--neg" || name == "--desc") {
        if (!takeValue(value))
            return "option '" + name + "' needs a text";
        return TextOption(name, value, a);
    }
    if (name == "--replace" && !o.hasValue) {
        a.replace = true;
    } else if (name == "--format") {
        if (!takeValue(value) || (value != "tsv" && value != "json"))
            return "option '--format' needs 'tsv' or 'json'";
        a.format = value;
    } else {
        return "unknown option '" + name + "' for '" + a.verb + "'";
    }
    return {};
}

std::string ParseArguments(const std::vector<std::string>& args, Arguments& a) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            (a.verb.empty() && !optionsEnded ? a.verb : a.operands.emplace_back()) = arg;
            continue;
        }
        if (arg == "--") {
            if (a.verb.empty())
                return "the verb comes before '--'";
            optionsEnded = true;
            continue;
        }
        const Option option = SplitOption(arg);
        // The option's value: attached to it, or the next argument.
        const auto takeValue = [&](std::string& value) {
            if (option.hasValue) {
                value = option.value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        std::string error =
            a.verb.empty() ? GlobalOption(option, takeValue, a) : VerbOption(option, takeValue, a);
        if (!error.empty())
            return error;
    }
    return {};
}

/// What is wrong with a text for one of a test's fields; "" when nothing is. A field is one line
/// of the catalogue file.
std::string TextProblem(const std::string& what, const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        return what + " holds a line break; a test's texts are one line each";
    if (text.find('\x1A') != std::string::npos)
        return what + " holds the byte 0x1A, which ends the catalogue file";
    return {};
}

/// "1 second", "2.5 seconds".
std::string SecondsInWords(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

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
    int Init();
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

std::string Command::CheckTexts() const {
    std::string problem;
    for (const std::string& text : m_args.pos)
        if (problem.empty())
            problem = TextProblem("a --pos text", text);
    for (const std::string& text : m_args.neg)
        if (problem.empty())
            problem = TextProblem("a --neg text", text);
    if (problem.empty() && m_args.desc)
        problem = TextProblem("the --desc text", *m_args.desc);
    return problem;
}

/// What is wrong with the verb and its operands and options, if anything.
std::string VerbProblem(const Arguments& a) {
    const std::string& verb = a.verb;
    const std::size_t n = a.operands.size();
    const bool textOptions = !a.pos.empty() || !a.neg.empty() || a.desc || a.replace;
    if (verb.empty())
        return "no verb given: list, add, remove, import or init";
    if (verb == "list" && (n != 0 || textOptions))
        return "'list' takes no arguments but --format";
    if (verb == "add" && n != 2)
        return "'add' needs a title and a URL";
    if (verb == "remove" && (n == 0 || textOptions))
        return "'remove' needs one title or more, and nothing else";
    if (verb == "import" && n != 1)
        return "'import' needs one file, URL or '-'";
    if (verb == "init" && (n > 1 || textOptions))
        return "'init' takes one folder at most, and nothing else";
    if (verb != "list" && verb != "add" && verb != "remove" && verb != "import" && verb != "init")
        return "unknown verb '" + EscapeForTerminal(verb) + "': list, add, remove, import or init";
    if (verb != "list" && !a.format.empty())
        return "--format is for 'list'";
    if ((verb == "list" || verb == "init") && (a.waitSeconds || a.noLock))
        return "--wait and --no-lock are for add, remove and import";
    return {};
}

int Command::Run() {
    const std::string& verb = m_args.verb;
    if (const std::string problem = VerbProblem(m_args); !problem.empty())
        return Refuse(problem);
    if (const std::string problem = CheckTexts(); !problem.empty())
        return Refuse(problem);

    // The source of an import is named from where the command was started, before -C.
    if (verb == "import") {
        const std::string& source = m_args.operands[0];
        if (!CollectFrom(source, fs::current_path(), 0))
            return Refuse(m_error);
    }
    if (!m_args.directory.empty() && ::chdir(m_args.directory.c_str()) != 0)
        return Refuse("cannot work in " + EscapeForTerminal(m_args.directory) + ": " +
                      std::strerror(errno));
    std::error_code ec;
    m_folder = fs::current_path(ec);
    if (verb == "init")
        return Init();
    return verb == "list" ? List() : Change();
}

namespace {

/// The folder of the sample Header.htm and Footer.htm: where the package installs them beside
/// the program (<prefix>/share/sitequill/samples, found from the program's own place, so any
/// prefix works), the prefix the build was made for, or the source tree (a program run from
/// its build tree). `tried` lists the folders looked in.
std::optional<fs::path> SamplesFolder(std::string& tried) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        candidates.push_back(exe.parent_path().parent_path() / "share/sitequill/samples");
    candidates.emplace_back(SITEQUILL_INSTALL_DATADIR "/sitequill/samples");
    candidates.emplace_back(SITEQUILL_SOURCE_DIR "/res/samples");
    for (const fs::path& folder : candidates) {
        const fs::path normal = folder.lexically_normal();
        if (fs::is_regular_file(normal / "Header.htm", ec) &&
            fs::is_regular_file(normal / "Footer.htm", ec))
            return normal;
        tried += (tried.empty() ? "" : ", ") + normal.string();
    }
    return std::nullopt;
}

}  // namespace

namespace {

constexpr const char* kInitFiles[] = {"Header.htm", "Footer.htm", kCatalogue};

/// Makes `path` new with `bytes` (never over a file that is there); "" or what went wrong.
std::string MakeNewFile(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::strerror(errno);
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ok = n > 0 || (n < 0 && errno == EINTR);
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    return ok ? std::string() : std::strerror(error != 0 ? error : errno);
}

}  // namespace

std::string Command::InitProblem(const fs::path& folder, std::string contents[2]) const {
    const std::string shown = EscapeForTerminal(folder.string());
    std::string tried;
    const std::optional<fs::path> samples = SamplesFolder(tried);
    if (!samples)
        return "the sample Header.htm and Footer.htm are not installed (looked in " +
               EscapeForTerminal(tried) + "); nothing was made";
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        return shown + " is there and is not a folder; nothing was made";
    // Nothing that is there is overwritten: each file is named when it is.
    std::string there;
    for (const char* name : kInitFiles)
        if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found)
            there += std::string(there.empty() ? "" : ", ") + name;
    if (!there.empty())
        return shown + " holds " + there + " already; nothing was changed";
    for (int i = 0; i < 2; ++i) {
        const fs::path sample = *samples / kInitFiles[i];
        std::string why;
        const std::optional<std::string> bytes = platform::ReadFileBytes(
            sample.string(), std::size_t{1} << 20, platform::IfMissing::Fail, &why);
        if (!bytes)
            return "cannot read the sample " + EscapeForTerminal(sample.string()) + ": " + why +
                   "; nothing was made";
        contents[i] = *bytes;
    }
    return {};
}

int Command::Init() {
    const fs::path folder = m_args.operands.empty() ? fs::path(".") : fs::path(m_args.operands[0]);
    std::string contents[2];
    if (const std::string problem = InitProblem(folder, contents); !problem.empty())
        return Refuse(problem);
    std::error_code ec;
    const bool made = !fs::exists(folder, ec);
    if (made && !fs::create_directories(folder, ec))
        return Refuse("cannot make the folder " + EscapeForTerminal(folder.string()) + ": " +
                      ec.message());
    // On a failure the files made so far go again, and the folder if this made it.
    for (std::size_t i = 0; i < std::size(kInitFiles); ++i) {
        const fs::path path = folder / kInitFiles[i];
        const std::string error = MakeNewFile(path, i < 2 ? contents[i] : std::string());
        if (error.empty())
            continue;
        for (std::size_t j = 0; j < i; ++j)
            fs::remove(folder / kInitFiles[j], ec);
        if (made)
            fs::remove(folder, ec);
        return Refuse("cannot make " + EscapeForTerminal(path.string()) + ": " + error +
                      "; nothing was made");
    }
    if (made)
        std::fprintf(m_out, "made  %s/\n", EscapeForTerminal(folder.string()).c_str());
    for (const char* name : kInitFiles)
        std::fprintf(m_out, "made  %s\n",
                     EscapeForTerminal(m_args.operands.empty() ? std::string(name)
                                                               : (folder / name).string())
                         .c_str());
    if (std::fflush(m_out) != 0)
        return Refuse("cannot write what was made: " + std::string(std::strerror(errno)));
    return kTestsDone;
}

int Command::List() {
    std::string error;
    // As the window reads it, never waiting on a pipe; a save in place under way is read from
    // its whole copy.
    const std::optional<std::string> bytes =
        platform::ReadSavedFileBytes(kCatalogue, catalogue::kCatalogueReadLimit, &error);
    if (!bytes)
        return Refuse("cannot read the catalogue " +
                      EscapeForTerminal((m_folder / kCatalogue).string()) + ": " + error);
    const std::vector<TestEntry> rows = catalogue::ParseCatalogue(*bytes);
    const std::string text = m_args.format == "json" ? CatalogueAsJson(rows) : CatalogueAsTsv(rows);
    std::fwrite(text.data(), 1, text.size(), m_out);
    if (std::fflush(m_out) != 0)
        return Refuse("cannot write the list: " + std::string(std::strerror(errno)));
    return kTestsDone;
}

int Command::Change() {
    // A window that has the folder open writes its own list over sq.dat when it closes; a change
    // made now would be lost, so none is made. Another sitequill-tests is waited for.
    const std::string where = EscapeForTerminal(m_folder.string());
    const double wait = m_args.waitSeconds.value_or(kDefaultWait);
    const platform::FolderLock lock(
        ".", platform::FolderLock::Holder::Command,
        std::chrono::milliseconds(static_cast<long long>(std::llround(wait * 1000))));
    if (lock.GetState() == platform::FolderLock::State::HeldByAnother && lock.WindowProcess() != 0)
        return Refuse(where + " is open in a Sitequill window (process " +
                      std::to_string(lock.WindowProcess()) +
                      "); close it and try again; nothing was changed");
    if (lock.GetState() == platform::FolderLock::State::HeldByAnother)
        return Refuse(where +
                      " is open in a Sitequill window (or another sitequill-tests), still after " +
                      SecondsInWords(wait) + "; close it and try again; nothing was changed");
    if (lock.GetState() == platform::FolderLock::State::Unavailable) {
        if (!m_args.noLock)
            return Refuse("cannot lock " + where + " (" + EscapeForTerminal(lock.Error()) +
                          "), so a window or another sitequill-tests could change the catalogue "
                          "at the same time; --no-lock goes on without the lock; nothing was "
                          "changed");
        std::fprintf(m_err, "sitequill-tests: cannot lock %s (%s); going on without the lock\n",
                     where.c_str(), EscapeForTerminal(lock.Error()).c_str());
    }

    // The catalogue as the window loads it: a save in place that was cut off is put back first.
    std::string copyPath;
    const platform::Recovery recovery = platform::RecoverReplacedFile(kCatalogue, &copyPath);
    if (recovery == platform::Recovery::Failed)
        return Refuse("cannot read the catalogue " + where +
                      "/sq.dat (the last save of sq.dat was cut off before it ended, and the copy "
                      "made before it could not be put back: " +
                      EscapeForTerminal(fs::absolute(copyPath).lexically_normal().string()) +
                      "); nothing was changed");
    if (recovery == platform::Recovery::Restored)
        std::fprintf(m_err,
                     "sitequill-tests: The last save of sq.dat was cut off before it ended. "
                     "sq.dat has been put back as it was before that save.\n");
    struct stat st {};
    std::optional<std::string> bytes = platform::ReadFileBytes(
        kCatalogue, catalogue::kCatalogueReadLimit, platform::IfMissing::Fail);
    if (!bytes && ::lstat(kCatalogue, &st) == 0)
        return Refuse("cannot read the catalogue " + where + "/sq.dat; nothing was changed");
    m_catalogue = bytes ? std::move(*bytes) : std::string();

    std::string saved;
    if (m_args.verb == "add")
        saved = Add();
    else if (m_args.verb == "remove")
        saved = Remove();
    else
        saved = Import();
    if (!m_error.empty())
        return Refuse(m_error);
    if (m_changed) {
        m_catalogue = std::string();  // only the new bytes are needed now
        if (platform::ReplaceFileBytes(kCatalogue, saved) != platform::WriteResult::Ok)
            return Refuse("cannot write the catalogue " + where + "/sq.dat; it is left as it was");
    }
    // What was done, said once it is saved.
    if (m_reportFile) {
        std::rewind(m_reportFile.get());
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_reportFile.get())) > 0;)
            std::fwrite(buffer, 1, n, m_out);
    }
    std::fwrite(m_report.data(), 1, m_report.size(), m_out);
    std::fflush(m_out);
    return kTestsDone;
}

void Command::Say(std::string_view line) {
    // A long report (an import of a million pages) waits in a temporary file, not in memory.
    if (m_report.size() > (std::size_t{1} << 20) && !m_reportFile)
        m_reportFile.reset(std::tmpfile());
    if (m_reportFile && !m_report.empty()) {
        std::fwrite(m_report.data(), 1, m_report.size(), m_reportFile.get());
        m_report.clear();
    }
    m_report += line;
    m_report += '\n';
}

catalogue::EntryView Command::ViewFor(std::string_view title, std::string_view url) const {
    catalogue::EntryView entry{};
    entry[0] = title;
    entry[1] = url;
    for (std::size_t i = 0; i < m_args.pos.size(); ++i)
        entry[2 + i] = m_args.pos[i];
    for (std::size_t i = 0; i < m_args.neg.size(); ++i)
        entry[4 + i] = m_args.neg[i];
    entry[6] = m_args.desc ? std::string_view(*m_args.desc) : std::string_view();
    return entry;
}

std::string Command::Add() {
    const std::string& title = m_args.operands[0];
    const std::string& url = m_args.operands[1];
    if (title.empty()) {
        m_error = "the title must not be empty";
        return {};
    }
    for (const auto& [what, text] : {std::pair{"the title", title}, std::pair{"the URL", url}})
        if (m_error.empty())
            m_error = TextProblem(what, text);
    if (!m_error.empty())
        return {};
    // The first row of that title from the top is the last entry of it in the file.
    std::size_t entries = 0;
    std::optional<std::size_t> existing;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        if (entry[0] == title)
            existing = entries;
        ++entries;
        return true;
    });
    const std::string shown = EscapeForTerminal(title);
    if (existing && !m_args.replace) {
        m_error = "a test titled \"" + shown +
                  "\" is in the catalogue already; --replace replaces it; nothing was changed";
        return {};
    }
    // As the window's Update replaces the marked row, or its Add puts a test on top.
    const catalogue::EntryView added = ViewFor(title, url);
    Say((existing ? "replaced  " : "added  ") + shown);
    m_changed = true;
    std::string out;
    out.reserve(m_catalogue.size() + catalogue::kCatalogueHead.size() +
                catalogue::EntrySize(added));
    out += catalogue::kCatalogueHead;
    std::size_t index = 0;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        catalogue::AppendEntry(out, existing == index++ ? added : entry);
        return true;
    });
    if (!existing)
        catalogue::AppendEntry(out, added);
    return out;
}

std::string Command::Remove() {
    std::map<std::string_view, std::size_t> rows;  // of each title to remove
    for (const std::string& title : m_args.operands)
        rows[title] = 0;
    std::size_t kept = 0;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        const auto row = rows.find(entry[0]);
        ++(row == rows.end() ? kept : row->second);
        return true;
    });
    std::string unknown;
    for (const std::string& title : m_args.operands)
        if (rows[title] == 0)
            unknown += (unknown.empty() ? "\"" : ", \"") + EscapeForTerminal(title) + "\"";
    if (!unknown.empty()) {
        m_error = "no test titled " + unknown + " in the catalogue; nothing was changed";
        return {};
    }
    // Every row of each title goes, as the window's Remove takes the marked row.
    std::set<std::string_view> said;
    for (const std::string& title : m_args.operands)
        if (said.insert(title).second)
            for (std::size_t i = 0; i < rows[title]; ++i)
                Say("removed  " + EscapeForTerminal(title));
    m_changed = true;
    std::string out;
    if (kept == 0)
        return out;  // the window's empty catalogue: no bytes at all
    out.reserve(m_catalogue.size());
    out += catalogue::kCatalogueHead;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        if (!rows.contains(entry[0]))
            catalogue::AppendEntry(out, entry);
        return true;
    });
    return out;
}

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
    std::string out;
    // Each page's entry: the fixed part, its URL and its title (at most as long as the URL).
    out.reserve(m_catalogue.size() + catalogue::kCatalogueHead.size() +
                added * catalogue::EntrySize(ViewFor({}, {})) + 2 * m_pageUrls.size());
    out += catalogue::kCatalogueHead;
    std::size_t row = 0;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        const auto page = replacement.find(static_cast<std::uint32_t>(row++));
        catalogue::AppendEntry(out, page == replacement.end() ? entry : pageEntry(page->second));
        return true;
    });
    // New tests go on top, in the order of the input: the file holds the last of them first.
    for (std::size_t page = pages; page-- > 0;)
        if (fate[page] == kAdded)
            catalogue::AppendEntry(out, pageEntry(page));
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

}  // namespace

int RunTestsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Arguments parsed;
    if (const std::string error = ParseArguments(args, parsed); !error.empty()) {
        std::fprintf(err, "sitequill-tests: %s\nTry 'sitequill-tests --help'.\n",
                     EscapeForTerminal(error).c_str());
        return kTestsRefused;
    }
    if (parsed.help || parsed.version) {
        const std::string text =
            parsed.help ? TestsUsageText() : "sitequill-tests " SITEQUILL_VERSION "\n";
        std::fputs(text.c_str(), out);
        return std::fflush(out) == 0 ? kTestsDone : kTestsRefused;
    }
    Command command(std::move(parsed), out, err);
    return command.Run();
}

std::string TestsUsageText() {
    return "Usage: sitequill-tests [-C DIR] VERB [ARGUMENTS]\n"
           "Keeps the catalogue sq.dat of a Sitequill working folder (the current folder, or\n"
           "DIR) as the window would: the same file, the same bytes.\n"
           "\n"
           "Verbs:\n"
           "  list [--format tsv|json]   every test in the list's order, one a line: title,\n"
           "                             URL, POS1, POS2, NEG1, NEG2, description, by tabs\n"
           "  add TITLE URL [--pos TEXT]... [--neg TEXT]... [--desc TEXT] [--replace]\n"
           "                             a new test on top of the list (at most two --pos and\n"
           "                             two --neg); --replace replaces a test of that title\n"
           "  remove TITLE...            removes the tests of these titles\n"
           "  import FILE|URL|- [--pos TEXT]... [--neg TEXT]... [--desc TEXT] [--replace]\n"
           "                             a test for every URL of a list (one a line) or a\n"
           "                             sitemap (gzip too), titled by its path; tests of\n"
           "                             titles in the list already are kept unless --replace\n"
           "  init [DIR]                 makes a working folder (the current one, or DIR):\n"
           "                             the sample Header.htm and Footer.htm and an empty\n"
           "                             catalogue; never overwrites a file\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR  work in the folder DIR\n"
           "  --wait SECONDS       add, remove, import: wait this long for another\n"
           "                       sitequill-tests to let go of the folder (default 10)\n"
           "  --no-lock            add, remove, import: where the folder cannot be locked\n"
           "                       at all, go on without the lock\n"
           "  -h, --help           print this help and exit\n"
           "  -V, --version        print the version and exit\n"
           "\n"
           "Exit status: 0 done, 2 refused (a bad argument, a title in the list already or\n"
           "not at all, a catalogue that cannot be read or written, a Sitequill window that\n"
           "has the folder open, a folder that cannot be locked): nothing was changed.\n"
           "See sitequill-tests(1) and sq.dat(5).\n";
}

}  // namespace check
