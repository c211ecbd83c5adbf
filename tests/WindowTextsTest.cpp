// The texts that name the program and its web site: the main window's caption and product line,
// and what the Help button opens, with no web site and with one set by a packager.
#include <gtest/gtest.h>

#include <filesystem>

#include "res/HelpPage.h"
#include "res/Templates.h"
#include "tests/support/Fixture.h"

using namespace sqtest;

namespace {

struct SiteCase {
    const char* name;
    std::string site;
    std::string caption;
    std::string lineStart;
    std::string help;  ///< "" for the help page that ships with the program
};

void PrintTo(const SiteCase& c, std::ostream* os) {
    *os << c.name;
}

class SiteTextsTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteTextsTest, NameTheProgramOrItsSite) {
    const SiteCase& c = GetParam();
    EXPECT_EQ(res::MainCaption(c.site), c.caption);
    EXPECT_EQ(res::ProductLine(c.site), c.lineStart + res::Copyright());
    EXPECT_EQ(res::HelpAddress(c.site), c.help.empty() ? res::HelpPagePath() : c.help);
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteTextsTest,
                         ::testing::Values(SiteCase{"NoSite", "", "Sitequill",
                                                    "Sitequill - v1.02 - Website Tester - ", ""},
                                           SiteCase{"PackagerSite", "pages.example.net",
                                                    "Sitequill from pages.example.net",
                                                    "pages.example.net - v1.02 - Website Tester - ",
                                                    "http://pages.example.net/help.htm"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SiteTextsTest, TheShippedHelpPageIsThere) {
    EXPECT_TRUE(std::filesystem::is_regular_file(res::HelpPagePath())) << res::HelpPagePath();
}

class HelpButtonTest : public DialogTest {};

TEST_F(HelpButtonTest, OpensTheBuildsHelpAddressAndKeepsTheBoxes) {
    Open();
    Type(Titled("kept", "http://127.0.0.1/"));
    Click(res::IDC_HELP_BUTTON);
    ASSERT_EQ(backend.opened.size(), 1u);
    EXPECT_EQ(backend.opened[0].target, res::HelpAddress());
    EXPECT_EQ(backend.opened[0].showCommand,
              res::SiteName().empty() ? platform::SW_SHOWNORMAL : platform::SW_HIDE);
    EXPECT_EQ(Boxes(), Titled("kept", "http://127.0.0.1/"));
    EXPECT_TRUE(backend.boxes.empty());
}

}  // namespace
