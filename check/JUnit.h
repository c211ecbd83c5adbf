// The JUnit XML report of a run: one testsuite, one testcase per selected test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TestEntry.h"
#include "check/OutputFile.h"
#include "check/Reporter.h"
#include "check/SelectedTests.h"
#include "check/Terminal.h"
#include "run/JudgedRow.h"

namespace check {

struct OutputFormat;
/// --junit FILE: the JUnit report's row in the list of report files.
OutputFormat JUnitOutput();

/// A testcase's classname: the URL's host with its dots made underscores, since CI tools read
/// dots in a classname as packages ("www.example.org" -> "www_example_org").
std::string ClassnameOf(std::string_view url);

/// The XML document, written as the run goes: each judged test's testcase is put in a file
/// without a name as it comes, and at the end the suite's head (whose counts are known only
/// then), the testcases, the selected tests not judged (a stopped run: skipped) and the tail
/// replace the target whole. Any bytes in titles, URLs, texts and pages give well-formed XML.
class JUnitWriter final : public Reporter {
public:
    /// Makes the temporary files beside `target`; false with `error` set when it cannot.
    bool Open(const std::filesystem::path& target, std::string& error);
    /// Writes the head, the testcases and the selected tests not judged (skipped), and puts the
    /// file in place. false with `error` set, the target untouched, when that fails.
    bool Finish(const SuiteInfo& suite, const TestList& selected, std::string& error);
    bool Finish(const SuiteInfo& suite, const std::vector<TestEntry>& selected,
                std::string& error) {
        return Finish(suite, TestVector(selected), error);
    }

    void Judged(const run::JudgedRow& row, std::string_view page) override;
    /// The row's testcase, with `reasons` (ready for a terminal) as its failure's text.
    void Add(const run::JudgedRow& row, const std::vector<std::string>& reasons);
    /// As Finish above; `error` says which file could not be written.
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "the JUnit report"; }

private:
    std::filesystem::path m_target;  ///< as given, for what is said
    OutputFile m_file;
    TempFile m_cases;
    Tally m_tally;
};

}  // namespace check
