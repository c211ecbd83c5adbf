// One page test, and the table that ties each of its seven texts to its column's heading and its
// key in the catalogue file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

/// One page test: seven texts, kept as the bytes the user gave. Only the title must not be empty.
/// Texts left out of a brace initialiser are empty.
struct TestEntry {
    std::string title{};
    std::string url{};
    std::string pos1{};  ///< must appear on the page
    std::string pos2{};
    std::string neg1{};  ///< must not appear on the page
    std::string neg2{};
    std::string description{};

    friend bool operator==(const TestEntry&, const TestEntry&) = default;
};

/// Where one text of a TestEntry lives.
struct TestField {
    std::string TestEntry::*member;
    const char* heading;   ///< heading of its column in the test list
    std::string_view key;  ///< key of its line in "sq.dat"
};

/// The seven texts in their fixed order: the order of the list's columns and of the file's keys.
inline constexpr std::array<TestField, 7> kTestFields{{
    {&TestEntry::title, "Title", "TITLE"},
    {&TestEntry::url, "URL", "URL"},
    {&TestEntry::pos1, "POS1", "POS1"},
    {&TestEntry::pos2, "POS2", "POS2"},
    {&TestEntry::neg1, "NEG1", "NEG1"},
    {&TestEntry::neg2, "NEG2", "NEG2"},
    {&TestEntry::description, "Description", "DESC"},
}};

inline constexpr int kTestFieldCount = static_cast<int>(kTestFields.size());

/// The list's columns of the title and the URL.
inline constexpr int kTitleColumn = 0;
inline constexpr int kUrlColumn = 1;
static_assert(kTestFields[kTitleColumn].member == &TestEntry::title &&
              kTestFields[kUrlColumn].member == &TestEntry::url);

/// The place in kTestFields of a member's text: its column and its key's place in an entry.
consteval std::size_t FieldIndex(std::string TestEntry::*member) {
    for (std::size_t f = 0; f < kTestFields.size(); ++f)
        if (kTestFields[f].member == member)
            return f;
    throw "not a member in kTestFields";  // stops the build
}

/// Text number c (0 to 6, in the table's order) of an entry.
inline std::string& FieldText(TestEntry& entry, int c) {
    return entry.*kTestFields[static_cast<std::size_t>(c)].member;
}
inline const std::string& FieldText(const TestEntry& entry, int c) {
    return entry.*kTestFields[static_cast<std::size_t>(c)].member;
}
