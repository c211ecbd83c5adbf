// The list's export as comma-separated values: which fields are quoted and how.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CsvText.h"

namespace {

// One text given to CsvField and the exact field expected back.
struct FieldCase {
    const char* name;
    std::string text;
    std::string field;
};

class CsvFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvFieldTest, IsQuotedOnlyWhenItMustBe) {
    EXPECT_EQ(platform::CsvField(GetParam().text), GetParam().field);
}

// A field is quoted when it holds a comma, a quote, CR, LF, or a space at either end. Inside
// quotes each quote is doubled. An empty text stays empty, not "". A semicolon, UTF-8 bytes and
// URL punctuation pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldTest,
    ::testing::Values(
        FieldCase{"Empty", "", ""}, FieldCase{"Plain", "Alpha home", "Alpha home"},
        FieldCase{"Comma", "a,b", "\"a,b\""},
        FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        FieldCase{"OnlyAQuote", "\"", "\"\"\"\""},
        FieldCase{"LineFeed", "one\ntwo", "\"one\ntwo\""},
        FieldCase{"CarriageReturn", "one\rtwo", "\"one\rtwo\""},
        FieldCase{"LeadingSpace", " x", "\" x\""}, FieldCase{"TrailingSpace", "x ", "\"x \""},
        FieldCase{"Utf8KeptByteForByte", "Caf\xC3\xA9 \xE2\x9C\x93", "Caf\xC3\xA9 \xE2\x9C\x93"},
        FieldCase{"Url", "http://127.0.0.1:8080/a?b=1&c=2", "http://127.0.0.1:8080/a?b=1&c=2"},
        FieldCase{"Semicolon", "a;b", "a;b"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(CsvRecordTest, JoinsItsFieldsWithCommasAndEndsWithCrLf) {
    // Each field goes through CsvField, so "a,b" is quoted, the empty field leaves two adjacent
    // commas, and x"y has its quote doubled.
    EXPECT_EQ(platform::CsvRecord({"Title", "a,b", "", "x\"y"}), "Title,\"a,b\",,\"x\"\"y\"\r\n");
    // No fields and one empty field both give a bare CRLF, so the two cannot be told apart in the
    // output.
    EXPECT_EQ(platform::CsvRecord({}), "\r\n");
    EXPECT_EQ(platform::CsvRecord({""}), "\r\n");
}

}  // namespace
