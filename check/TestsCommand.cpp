// sitequill-tests: list, add, remove and import the tests of a catalogue from the shell, and init a
// working folder.
#include "check/TestsCommand.h"

#include <fcntl.h>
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
#include "catalogue/Store.h"
#include "check/ImportSource.h"
#include "check/TestsVerbs.h"
#include "check/Text.h"
#include "check/TextFormats.h"
#include "engine/DownloadRun.h"
#include "platform/FolderLock.h"
#include "platform/TextFile.h"
#include "platform/WorkingFiles.h"

namespace check {

namespace tests {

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
    // The histories to merge are named from where the command was started, like the source.
    if (verb == "history" && m_args.merge)
        for (std::string& file : m_args.operands)
            file = fs::absolute(file).lexically_normal().string();
    if (!m_args.directory.empty() && ::chdir(m_args.directory.c_str()) != 0)
        return Refuse("cannot work in " + EscapeForTerminal(m_args.directory) + ": " +
                      std::strerror(errno));
    std::error_code ec;
    m_folder = fs::current_path(ec);
    if (verb == "init")
        return Init();
    if (verb == "history")
        return m_args.merge ? Merge() : History();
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
        if (fs::is_regular_file(normal / platform::kHeaderFile, ec) &&
            fs::is_regular_file(normal / platform::kFooterFile, ec))
            return normal;
        tried += (tried.empty() ? "" : ", ") + normal.string();
    }
    return std::nullopt;
}

}  // namespace

namespace {

constexpr const char* kInitFiles[] = {platform::kHeaderFile, platform::kFooterFile, kCatalogue};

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
    if (const std::string why = WriteOutput(m_out, {}); !why.empty())
        return Refuse("cannot write what was made to standard output: " + why +
                      "; the folder was made all the same");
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
    if (const std::string why = WriteOutput(m_out, text); !why.empty())
        return Refuse("cannot write the list to standard output: " + why);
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
    catalogue::Store store(kCatalogue);
    catalogue::Loaded loaded = store.Load(platform::IfMissing::Fail);
    if (loaded.outcome == catalogue::LoadOutcome::RestoreFailed)
        return Refuse("cannot read the catalogue " + where +
                      "/sq.dat (the last save of sq.dat was cut off before it ended, and the copy "
                      "made before it could not be put back: " +
                      EscapeForTerminal(loaded.copyPath) + "); nothing was changed");
    if (loaded.restored)
        std::fprintf(m_err,
                     "sitequill-tests: The last save of sq.dat was cut off before it ended. "
                     "sq.dat has been put back as it was before that save.\n");
    if (loaded.outcome == catalogue::LoadOutcome::Unreadable)
        return Refuse("cannot read the catalogue " + where + "/sq.dat; nothing was changed");
    m_catalogue = std::move(loaded.bytes);

    std::string saved;
    if (m_args.verb == "add")
        saved = Add();
    else if (m_args.verb == "remove")
        saved = Remove();
    else
        saved = Import();
    if (!m_error.empty())
        return Refuse(m_error);
    // Add and import refuse a catalogue too large before they make it; this holds for every verb.
    if (const std::string problem = CatalogueSizeProblem(saved.size());
        m_changed && !problem.empty())
        return Refuse(problem);
    if (m_changed) {
        m_catalogue = std::string();  // only the new bytes are needed now
        if (store.Save(saved) != catalogue::SaveOutcome::Saved)
            return Refuse("cannot write the catalogue " + where + "/sq.dat; it is left as it was");
    }
    return Report();
}

int Command::Report() {
    // What was done, said once it is saved.
    std::string why;
    if (m_reportFile) {
        std::rewind(m_reportFile.get());
        char buffer[65536];
        for (std::size_t n;
             why.empty() && (n = std::fread(buffer, 1, sizeof buffer, m_reportFile.get())) > 0;)
            why = WriteOutput(m_out, std::string_view(buffer, n));
    }
    if (why.empty())
        why = WriteOutput(m_out, m_report);
    if (!why.empty())
        return Refuse(
            "cannot write what was done to standard output: " + why + "; " +
            (m_changed ? "the catalogue was changed all the same" : "nothing was changed"));
    // A test passes only when a text it looks for is found: one without any never does.
    if (m_changed && m_args.verb != "remove" && m_args.pos.empty())
        std::fprintf(m_err,
                     "sitequill-tests: %s no text to find, so %s never pass: give --pos TEXT "
                     "(with --replace to change %s)\n",
                     m_args.verb == "add" ? "the test has" : "the tests added or replaced have",
                     m_args.verb == "add" ? "it can" : "they can",
                     m_args.verb == "add" ? "it" : "them");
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
    // Each text in its field's place, so that a field added to the table moves none of them.
    constexpr std::size_t kPos[] = {FieldIndex(&TestEntry::pos1), FieldIndex(&TestEntry::pos2)};
    constexpr std::size_t kNeg[] = {FieldIndex(&TestEntry::neg1), FieldIndex(&TestEntry::neg2)};
    static_assert(std::size(kPos) == std::size_t{kMaxTexts} &&
                  std::size(kNeg) == std::size_t{kMaxTexts});
    catalogue::EntryView entry{};
    entry[FieldIndex(&TestEntry::title)] = title;
    entry[FieldIndex(&TestEntry::url)] = url;
    for (std::size_t i = 0; i < m_args.pos.size(); ++i)
        entry[kPos[i]] = m_args.pos[i];
    for (std::size_t i = 0; i < m_args.neg.size(); ++i)
        entry[kNeg[i]] = m_args.neg[i];
    if (m_args.desc)
        entry[FieldIndex(&TestEntry::description)] = *m_args.desc;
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
    std::size_t size = catalogue::kCatalogueHead.size();  // of the file as it will be written
    std::size_t existingSize = 0;
    catalogue::ForEachEntry(m_catalogue, [&](const catalogue::EntryView& entry) {
        const std::size_t bytes = catalogue::EntrySize(entry);
        if (entry[0] == title) {
            existing = entries;
            existingSize = bytes;
        }
        size += bytes;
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
    m_error = CatalogueSizeProblem(size - existingSize + catalogue::EntrySize(added));
    if (!m_error.empty())
        return {};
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

}  // namespace tests

int RunTestsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    tests::Arguments parsed;
    if (const std::string error = tests::ParseArguments(args, parsed); !error.empty()) {
        std::fprintf(err, "sitequill-tests: %s\nTry 'sitequill-tests --help'.\n",
                     EscapeForTerminal(error).c_str());
        return kTestsRefused;
    }
    if (parsed.help || parsed.version) {
        const std::string text =
            parsed.help ? TestsUsageText() : "sitequill-tests " SITEQUILL_VERSION "\n";
        if (const std::string why = WriteOutput(out, text); !why.empty()) {
            std::fprintf(err, "sitequill-tests: cannot write the %s: %s\n",
                         parsed.help ? "help" : "version", why.c_str());
            return kTestsRefused;
        }
        return kTestsDone;
    }
    // Nothing is done that could not be said.
    if (!out) {
        std::fprintf(err, "sitequill-tests: standard output is closed; nothing was done\n");
        return kTestsRefused;
    }
    tests::Command command(std::move(parsed), out, err);
    return command.Run();
}

std::string WriteOutput(std::FILE* out, std::string_view text) {
    if (!out)
        return "standard output is closed";
    errno = 0;
    // fwrite is given no pointer at all for nothing to write (an empty view may hold none).
    const bool written =
        text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int error = errno;
    if (std::fflush(out) != 0 && error == 0)
        error = errno;
    if (written && error == 0 && !std::ferror(out))
        return {};
    return error != 0 ? std::strerror(error) : "not written";
}

}  // namespace check
