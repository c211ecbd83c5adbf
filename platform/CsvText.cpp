// Comma-separated values as spreadsheets read them.
#include "platform/CsvText.h"

namespace platform {

std::string CsvField(const std::string& text) {
    // Quoting is needed for a comma, double quote, CR or LF, or for a leading or trailing space;
    // an empty text is returned as it is.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted)
        return text;
    std::string field = "\"";
    for (char c : text) {
        // Each inner quote is doubled, so a"b becomes "a""b".
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string record;
    for (const std::string& field : fields) {
        // Compares addresses, not contents, so only the first element skips the comma even when a
        // later field has the same text.
        if (&field != &fields.front())
            record += ',';
        record += CsvField(field);
    }
    // An empty vector still gives a record of just CR LF.
    record += "\r\n";
    return record;
}

}  // namespace platform
