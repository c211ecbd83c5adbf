// The log and the report: result lines appended, runs framed by the fragments.
#include "run/ReportFiles.h"

#include "platform/TextFile.h"
#include "platform/WorkingFiles.h"

namespace run {

namespace {

/// The largest fragment that is read: far beyond any real header or footer, so that a link to a
/// device or a runaway file is refused rather than read until memory runs out.
constexpr std::size_t kFragmentReadLimit = std::size_t{16} << 20;

void AppendToFile(const char* fileName, const std::string& text, IRunEvents& events) {
    // A file that cannot be opened, or a write that fails (a full disk), is reported alike.
    if (platform::AppendTextFile(fileName, text) != platform::WriteResult::Ok)
        events.Problem({RunProblem::What::LogNotWritten, fileName, std::string()});
}

}  // namespace

std::string ResultLine(const JudgedRow& row) {
    return "\n" + row.time + " " + row.test.url + " " + row.resultText;
}

void AppendToReport(const std::string& text, IRunEvents& events) {
    AppendToFile(platform::kReportFile, text, events);
}

void AppendToLog(const std::string& text, IRunEvents& events) {
    AppendToFile(platform::kLogFile, text, events);
}

std::optional<std::string> ReadFragment(const std::string& fileName, std::string* why) {
    std::optional<std::string> bytes =
        platform::ReadFileBytes(fileName, kFragmentReadLimit, platform::IfMissing::Create, why);
    if (!bytes)
        return std::nullopt;
    return platform::FromTextMode(*bytes);
}

std::optional<std::string> LoadFragmentOrSay(const std::string& fileName, IRunEvents& events) {
    std::string why;
    std::optional<std::string> text = ReadFragment(fileName, &why);
    if (!text)
        events.Problem({RunProblem::What::FragmentNotLoaded, fileName, why});
    return text;
}

std::string LoadFragment(const std::string& fileName, IRunEvents& events) {
    return LoadFragmentOrSay(fileName, events).value_or(std::string());
}

void ReportFiles::Begin(std::size_t /*total*/) {
    const std::optional<std::string> header = LoadFragmentOrSay(platform::kHeaderFile, m_events);
    m_framed = header.has_value();
    if (m_framed)
        AppendToReport(*header);
}

void ReportFiles::Judged(const JudgedRow& row, std::string_view /*page*/) {
    std::string line = ResultLine(row);
    AppendToLog(line);
    line += "<br>";
    AppendToReport(line);
}

void ReportFiles::End(const Counts& /*counts*/, bool /*stopped*/) {
    if (m_framed)
        AppendToReport(LoadFragment(platform::kFooterFile, m_events));
    m_framed = false;
}

void ReportFiles::AppendToReport(const std::string& text) {
    run::AppendToReport(text, m_events);
}

void ReportFiles::AppendToLog(const std::string& text) {
    run::AppendToLog(text, m_events);
}

}  // namespace run
