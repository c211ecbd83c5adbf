// The files a working folder holds, by the names every part of the program uses for them.
#pragma once

namespace platform {

inline constexpr const char* kCatalogueFile = "sq.dat";  ///< the tests
inline constexpr const char* kLogFile = "tester.log";    ///< every result line
inline constexpr const char* kReportFile = "report.htm"; ///< every result line, in HTML
inline constexpr const char* kHeaderFile = "Header.htm"; ///< put before a run's lines in the report
inline constexpr const char* kFooterFile = "Footer.htm"; ///< put after them

}  // namespace platform
