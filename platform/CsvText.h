// Comma-separated values as spreadsheets read them: fields quoted only when they must be.
#pragma once

#include <string>
#include <vector>

namespace platform {

/// One field: as it is, or between double quotes (each quote inside doubled) when it holds a
/// comma, a double quote, a line break (CR or LF) or begins or ends with a space.
std::string CsvField(const std::string& text);

/// One record: its fields joined by commas, ended by CR LF.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace platform
