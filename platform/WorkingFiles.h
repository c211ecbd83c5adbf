// The files a working folder holds, by the names every part of the program uses for them.
#pragma once

namespace platform {

/// The tests.
inline constexpr const char* kCatalogueFile = "sq.dat";
/// Every result line.
inline constexpr const char* kLogFile = "tester.log";
/// Every result line, in HTML, each run's between the header and the footer.
inline constexpr const char* kReportFile = "report.htm";
inline constexpr const char* kHeaderFile = "Header.htm";
inline constexpr const char* kFooterFile = "Footer.htm";

}  // namespace platform
