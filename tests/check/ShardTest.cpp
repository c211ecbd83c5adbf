// sitequill-check --shard K/N: N runs share one catalogue, each test in exactly one of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "Subprocess.h"
#include "catalogue/CatalogueFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

/// The titles in a JUnit report's testcase elements, in order, by xmllint.
std::vector<std::string> JUnitTitles(const fs::path& file) {
    const ProcessResult r =
        RunProcess({"/usr/bin/xmllint", "--xpath", "//testcase/@name", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> titles;
    static const std::regex name(R"(name="([^"]*)\")");
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), name);
         m != std::sregex_iterator(); ++m)
        titles.push_back((*m)[1]);
    return titles;
}

TEST(ShardTest, ThreeShardsTogetherRunEveryTestExactlyOnce) {
    ScratchDir dir;
    HttpServer server;
    server.Server().Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("Welcome to " + std::string(req.matches[1]), "text/html");
    });
    server.Start();
    std::vector<TestEntry> rows;
    for (int i = 1; i <= 10; ++i)  // test i at position i
        rows.push_back({"t" + std::to_string(i), server.Url("/page/" + std::to_string(i)),
                        "Welcome", "", "", "", ""});
    rows.push_back(rows[4]);  // a repeated row is a test of its own, at position 11
    WriteBytes("sq.dat", catalogue::FormatCatalogue(rows));

    std::map<std::string, int> runs;
    const std::vector<std::vector<std::string>> expected{
        {"t1", "t4", "t7", "t10"}, {"t2", "t5", "t8", "t5"}, {"t3", "t6", "t9"}};
    for (int k = 1; k <= 3; ++k) {
        const std::string shard = std::to_string(k) + "/3";
        const std::string junit = "shard" + std::to_string(k) + ".xml";
        const ProcessResult r = RunProcess({kProgram, "--shard", shard, "--junit", junit});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> titles = JUnitTitles(junit);
        EXPECT_EQ(titles, expected[static_cast<std::size_t>(k - 1)]);
        for (const std::string& title : titles)
            ++runs[title];
        const std::string count = std::to_string(titles.size());
        EXPECT_THAT(r.out, ::testing::ContainsRegex("\nShard " + shard + ": " + count +
                                                    " tests: " + count + " OK, "));
        EXPECT_THAT(ReadBytes(junit), HasSubstr("(shard " + shard + ")"));
    }
    ASSERT_EQ(runs.size(), 10u);
    for (const auto& [title, n] : runs)
        EXPECT_EQ(n, title == "t5" ? 2 : 1) << title;  // t5 is in the list twice

    // With titles, a shard runs those of its positions.
    const ProcessResult some = RunProcess({kProgram, "--shard=1/3", "t1", "t2", "t10"});
    EXPECT_EQ(some.status, 0);
    EXPECT_THAT(some.out, HasSubstr("Shard 1/3: 2 tests: 2 OK"));
    // A shard of one is the whole list.
    EXPECT_THAT(RunProcess({kProgram, "--shard", "1/1", "--quiet"}).out,
                HasSubstr("Shard 1/1: 11 tests: 11 OK"));

    for (const char* bad : {"0/3", "4/3", "3", "1/0", "a/b", "1/3/5", "-1/3", "1/"}) {
        const ProcessResult r = RunProcess({kProgram, "--shard", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_THAT(r.err, HasSubstr("--shard needs K/N")) << bad;
    }
}

}  // namespace
