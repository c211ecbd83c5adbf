// The JUnit XML report of a run: one testsuite, one testcase per selected test.
#pragma once

#include <string>
#include <vector>

#include "catalogue/TestEntry.h"
#include "check/Terminal.h"

namespace check {

struct SuiteInfo {
    std::string name;       ///< the folder the catalogue is in
    std::string timestamp;  ///< when the run started, as YYYY-MM-DDTHH:MM:SS (local time)
    double seconds = 0;
};

/// The whole XML document. `selected` are the tests that were to run, in order; the first
/// `judged.size()` of them were judged, the rest (a stopped run) are reported as skipped.
/// Any bytes in titles, URLs, texts and pages give well-formed XML.
std::string JUnitReport(const SuiteInfo& suite, const std::vector<TestEntry>& selected,
                        const std::vector<JudgedTest>& judged);

}  // namespace check
