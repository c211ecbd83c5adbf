// sitequill-tests: list, add, remove and import the tests of a catalogue from the shell.
#include "check/TestsCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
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
#include "platform/memory/MemoryBackend.h"
#include "res/Resource.h"
#include "ui/SitequillDlg.h"

namespace fs = std::filesystem;

namespace check {

namespace {

constexpr const char* kCatalogue = "sq.dat";
constexpr int kMaxTexts = 2;       ///< POS and NEG texts each, as the window has boxes for
constexpr int kMaxIndexDepth = 4;  ///< sitemap indexes within indexes

struct Arguments {
    std::string directory;
    std::string verb;
    std::vector<std::string> operands;
    std::vector<std::string> pos;
    std::vector<std::string> neg;
    std::optional<std::string> desc;
    bool replace = false;
    std::string format;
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

/// An option before the verb. `takeValue` fetches its value. Returns what is wrong, if anything.
template <typename TakeValue>
std::string GlobalOption(const Option& o, TakeValue takeValue, Arguments& a) {
    const std::string& name = o.name;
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
        const std::string error =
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

/// Everything a file descriptor or a file holds, read without creating anything.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
    const int fd =
        path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = fd < 0 ? std::strerror(errno) : "a folder, not a file";
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::optional<std::string> bytes = platform::ReadToEnd(fd, catalogue::kCatalogueReadLimit);
    if (!bytes)
        error = std::strerror(errno);
    ::close(fd);
    return bytes;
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
    std::string CheckTexts() const;

    // Import: the pages named by a source, sitemap indexes followed.
    std::optional<std::string> Fetch(const std::string& url);
    bool Collect(const std::string& name, const std::string& bytes, const fs::path& folder,
                 int depth);
    bool CollectFrom(const std::string& location, const fs::path& folder, int depth);

    // Applying a verb to the rows the window loaded.
    bool Add();
    bool Remove();
    bool Import();

    TestEntry EntryFor(std::string title, std::string url) const;
    int FirstRowTitled(const std::string& title) const;
    void Type(const TestEntry& entry);
    void Click(int button) { m_dlg.Dispatch(platform::Message::Command(button)); }
    bool BoxShown() const { return !m_backend.boxes.empty(); }

    Arguments m_args;
    std::FILE* m_out;
    std::FILE* m_err;
    std::string m_error;
    bool m_internet = false;
    std::set<std::string> m_sources;      ///< sitemaps read so far
    std::vector<std::string> m_pageUrls;  ///< pages found by import, in order
    std::vector<std::string> m_report;    ///< lines printed once the catalogue is saved
    fs::path m_folder;

    platform::MemoryBackend m_backend{res::IDC_TEST_LIST};
    CSitequillDlg m_dlg;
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

int Command::Run() {
    const std::string& verb = m_args.verb;
    const std::size_t n = m_args.operands.size();
    const bool textOptions =
        !m_args.pos.empty() || !m_args.neg.empty() || m_args.desc || m_args.replace;
    if (verb.empty())
        return Refuse("no verb given: list, add, remove or import");
    if (verb == "list") {
        if (n != 0 || textOptions)
            return Refuse("'list' takes no arguments but --format");
    } else if (verb == "add") {
        if (n != 2)
            return Refuse("'add' needs a title and a URL");
    } else if (verb == "remove") {
        if (n == 0 || textOptions)
            return Refuse("'remove' needs one title or more, and nothing else");
    } else if (verb == "import") {
        if (n != 1)
            return Refuse("'import' needs one file, URL or '-'");
    } else {
        return Refuse("unknown verb '" + EscapeForTerminal(verb) +
                      "': list, add, remove or import");
    }
    if (verb != "list" && !m_args.format.empty())
        return Refuse("--format is for 'list'");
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
    return verb == "list" ? List() : Change();
}

int Command::List() {
    std::string error;
    const std::optional<std::string> bytes = ReadFile(kCatalogue, error);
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
    // made now would be lost, so none is made.
    const platform::FolderLock lock(".");
    const std::string where = EscapeForTerminal(m_folder.string());
    if (lock.GetState() == platform::FolderLock::State::HeldByAnother)
        return Refuse(where +
                      " is open in a Sitequill window (or another sitequill-tests); "
                      "close it and try again; nothing was changed");
    if (lock.GetState() == platform::FolderLock::State::Unavailable)
        std::fprintf(m_err, "sitequill-tests: cannot lock %s (%s); going on without the lock\n",
                     where.c_str(), lock.Error().c_str());

    struct stat st {};
    const bool existed = ::lstat(kCatalogue, &st) == 0;
    // The load creates a missing sq.dat empty; when nothing is saved, it goes again.
    const auto dropCreated = [&] {
        struct stat now {};
        if (!existed && ::lstat(kCatalogue, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0)
            ::unlink(kCatalogue);
    };

    platform::AfxSetAppName("sitequill-tests");
    m_backend.recordWrites = false;
    m_dlg.SetBackend(&m_backend);
    m_dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    // The load's boxes: an error ends the command before anything changes; anything else (a
    // catalogue put back after a cut-off save, say) is said and the command goes on.
    for (const platform::MemoryBackend::Box& box : m_backend.boxes) {
        std::string text = box.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (box.caption.starts_with("Error")) {
            dropCreated();
            const bool plain = box.text.starts_with("The catalogue sq.dat cannot be read.");
            return Refuse("cannot read the catalogue " + where + "/sq.dat" +
                          (plain ? "" : " (" + EscapeForTerminal(text) + ")") +
                          "; nothing was changed");
        }
        std::fprintf(m_err, "sitequill-tests: %s\n", EscapeForTerminal(text).c_str());
    }
    m_backend.boxes.clear();

    bool changed = false;
    if (m_args.verb == "add")
        changed = Add();
    else if (m_args.verb == "remove")
        changed = Remove();
    else
        changed = Import();
    if (!m_error.empty()) {
        dropCreated();
        return Refuse(m_error);
    }
    if (changed) {
        m_dlg.Dispatch(platform::Message::Plain(platform::WM_DESTROY));  // saves the catalogue
        if (BoxShown())
            return Refuse("cannot write the catalogue " + where + "/sq.dat; it is left as it was");
    } else {
        dropCreated();
    }
    for (const std::string& line : m_report)
        std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
    return kTestsDone;
}

TestEntry Command::EntryFor(std::string title, std::string url) const {
    TestEntry entry;
    entry.title = std::move(title);
    entry.url = std::move(url);
    if (!m_args.pos.empty())
        entry.pos1 = m_args.pos[0];
    if (m_args.pos.size() > 1)
        entry.pos2 = m_args.pos[1];
    if (!m_args.neg.empty())
        entry.neg1 = m_args.neg[0];
    if (m_args.neg.size() > 1)
        entry.neg2 = m_args.neg[1];
    entry.description = m_args.desc.value_or("");
    return entry;
}

int Command::FirstRowTitled(const std::string& title) const {
    const int rows = m_dlg.m_testList.GetItemCount();
    for (int r = 0; r < rows; ++r)
        if (m_dlg.m_testList.GetItemText(r, 0) == title)
            return r;
    return -1;
}

void Command::Type(const TestEntry& entry) {
    for (const TestField& field : kTestFields)
        m_backend.controls[field.controlId] = entry.*field.member;
}

bool Command::Add() {
    const std::string& title = m_args.operands[0];
    const std::string& url = m_args.operands[1];
    if (title.empty()) {
        m_error = "the title must not be empty";
        return false;
    }
    for (const auto& [what, text] : {std::pair{"the title", title}, std::pair{"the URL", url}})
        if (m_error.empty())
            m_error = TextProblem(what, text);
    if (!m_error.empty())
        return false;
    const std::string shown = EscapeForTerminal(title);
    const int existing = FirstRowTitled(title);
    if (existing >= 0 && !m_args.replace) {
        m_error = "a test titled \"" + shown +
                  "\" is in the catalogue already; --replace replaces it; nothing was changed";
        return false;
    }
    // The window's own buttons: Update on the marked row, or Add, which puts the test on top.
    Type(EntryFor(title, url));
    if (existing >= 0) {
        m_backend.list.SetSelectionMark(existing);
        Click(res::IDC_UPDATE);
        m_report.push_back("replaced  " + shown);
    } else {
        Click(res::IDC_ADD);
        m_report.push_back("added  " + shown);
    }
    if (BoxShown())
        m_error = "the test could not be added; nothing was changed";
    return m_error.empty();
}

bool Command::Remove() {
    std::vector<std::string> unknown;
    for (const std::string& title : m_args.operands)
        if (FirstRowTitled(title) < 0)
            unknown.push_back("\"" + EscapeForTerminal(title) + "\"");
    if (!unknown.empty()) {
        std::string list;
        for (const std::string& title : unknown)
            list += (list.empty() ? "" : ", ") + title;
        m_error = "no test titled " + list + " in the catalogue; nothing was changed";
        return false;
    }
    // Every row of each title goes, through the window's Remove on the marked row.
    for (const std::string& title : m_args.operands)
        for (int r = FirstRowTitled(title); r >= 0; r = FirstRowTitled(title)) {
            m_backend.list.SetSelectionMark(r);
            Click(res::IDC_REMOVE);
            m_report.push_back("removed  " + EscapeForTerminal(title));
        }
    return true;
}

bool Command::Import() {
    // Titles of rows already in the list, and of pages met earlier in this import.
    std::set<std::string> seen;
    std::map<std::string, int> firstRow;
    for (int r = m_dlg.m_testList.GetItemCount() - 1; r >= 0; --r)
        firstRow[m_dlg.m_testList.GetItemText(r, 0)] = r;
    std::vector<TestEntry> added;
    int replaced = 0;
    int kept = 0;
    for (const std::string& found : m_pageUrls) {
        std::string error;
        const std::optional<std::string> url = PageUrl(found, error);
        if (!url) {
            m_error = EscapeForTerminal(found) + ": " + error + "; nothing was imported";
            return false;
        }
        const std::string title = TitleOf(*url);
        const std::string line = EscapeForTerminal(title) + "  " + EscapeForTerminal(*url);
        if (!seen.insert(title).second) {
            m_report.push_back("skipped  " + line + "  (its title came earlier in the input)");
            continue;
        }
        const auto row = firstRow.find(title);
        const int existing = row == firstRow.end() ? -1 : row->second;
        if (existing >= 0 && !m_args.replace) {
            m_report.push_back("kept  " + EscapeForTerminal(title) +
                               "  (a test has this title; --replace replaces it)");
            ++kept;
        } else if (existing >= 0) {
            m_dlg.SetRow(existing, EntryFor(title, *url));
            m_report.push_back("replaced  " + line);
            ++replaced;
        } else {
            added.push_back(EntryFor(title, *url));
            m_report.push_back("added  " + line);
        }
    }
    // New tests go on top, as the window's Add puts them, in the order of the input.
    for (auto entry = added.rbegin(); entry != added.rend(); ++entry)
        m_dlg.InsertRow(0, *entry);
    m_dlg.AutoSizeColumns();
    m_dlg.RefreshTestCount();
    m_report.push_back(std::to_string(added.size()) + " added, " + std::to_string(replaced) +
                       " replaced, " + std::to_string(kept) + " kept");
    return !added.empty() || replaced > 0;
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
        const std::optional<std::string> bytes = Fetch(location);
        return bytes && Collect(location, *bytes, {}, depth);
    }
    std::string path = location;
    if (path.starts_with("file://")) {
        path.erase(0, 7);
        if (!path.starts_with('/')) {
            m_error = EscapeForTerminal(location) + ": a file URL needs an absolute path";
            return false;
        }
    }
    if (path != "-") {
        std::error_code ec;
        const fs::path full = fs::weakly_canonical(folder / path, ec);
        path = ec ? (folder / path).string() : full.string();
        if (!m_sources.insert(path).second)
            return true;
    }
    std::string error;
    const std::optional<std::string> bytes = ReadFile(path, error);
    if (!bytes) {
        m_error = "cannot read " + EscapeForTerminal(path == "-" ? "the standard input" : path) +
                  ": " + error;
        return false;
    }
    return Collect(path == "-" ? location : path, *bytes,
                   path == "-" ? fs::current_path() : fs::path(path).parent_path(), depth);
}

bool Command::Collect(const std::string& name, const std::string& bytes, const fs::path& folder,
                      int depth) {
    const std::string shown = name == "-" ? "the standard input" : EscapeForTerminal(name);
    if (bytes.starts_with("\x1F\x8B")) {
        m_error =
            shown + " is compressed; uncompress it first (zcat FILE | sitequill-tests import -)";
        return false;
    }
    std::string error;
    const std::optional<UrlSource> source = ReadUrlSource(bytes, error);
    if (!source) {
        m_error = shown + ": " + error;
        return false;
    }
    if (!source->sitemapIndex) {
        m_pageUrls.insert(m_pageUrls.end(), source->urls.begin(), source->urls.end());
        return true;
    }
    if (depth >= kMaxIndexDepth) {
        m_error = shown + ": sitemap indexes nested more than " + std::to_string(kMaxIndexDepth) +
                  " deep";
        return false;
    }
    for (const std::string& sitemap : source->urls) {
        if (folder.empty() && !IsWebUrl(sitemap)) {
            m_error = shown + " names " + EscapeForTerminal(sitemap) +
                      ", which is not an http or https URL";
            return false;
        }
        if (!CollectFrom(sitemap, folder, depth + 1))
            return false;
    }
    return true;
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
           "                             sitemap, titled by its path; tests of titles in the\n"
           "                             list already are kept unless --replace\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR  work in the folder DIR\n"
           "  -h, --help           print this help and exit\n"
           "  -V, --version        print the version and exit\n"
           "\n"
           "Exit status: 0 done, 2 refused (a bad argument, a title in the list already or\n"
           "not at all, a catalogue that cannot be read or written, a Sitequill window that\n"
           "has the folder open): nothing was changed.\n"
           "See sitequill-tests(1) and sq.dat(5).\n";
}

}  // namespace check
