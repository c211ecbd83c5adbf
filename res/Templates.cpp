// Dialog templates 100 (About box) and 102 (main window) as data, in dialog units.
#include "res/Templates.h"

#include <array>
#include <vector>

#include "res/Resource.h"
#include "res/Strings.h"

namespace res {

std::string ProductLine(const std::string& site) {
    return (site.empty() ? "Sitequill" : site) + " - v1.02 - Website Tester - " + Copyright();
}

// An empty site gives the bare name. Any other site is appended after "from".
std::string MainCaption(const std::string& site) {
    return site.empty() ? "Sitequill" : "Sitequill from " + site;
}

namespace {

using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::kBorder;
using platform::kNoId;
using platform::kNoPrefix;
using platform::kReadOnly;
using platform::kTabStop;
using K = platform::ControlKind;
// Edit boxes get a border and a tab stop. The two that only show counts and status add kReadOnly
// to these.
constexpr unsigned kEditStyles = kBorder | kTabStop;

const std::vector<ControlTemplate>& AboutControls() {
    static const std::vector<ControlTemplate> controls{
        {K::Icon, kNoId, std::to_string(IDR_MAINFRAME), 11, 17, 20, 20, 0},
        {K::Static, kNoId, "Sitequill Version 1.0", 40, 10, 119, 8, kNoPrefix},
        {K::Static, kNoId, Copyright(), 40, 25, 119, 8, 0},
        {K::DefPushButton, IDC_ABOUT_OK, "OK", 178, 7, 50, 14, kTabStop},
    };
    return controls;
}

// ProductLine() runs here with its default SiteName(), once, when the vector is first built. Later
// calls return that same text.
const std::vector<ControlTemplate>& MainControls() {
    static const std::vector<ControlTemplate> controls{
        {K::DefPushButton, IDC_QUIT, "Quit", 260, 7, 50, 14, kTabStop},
        {K::ListView, IDC_TEST_LIST, "", 7, 7, 163, 165, kBorder | kTabStop},
        {K::Static, kNoId, "Find:", 7, 179, 19, 8, 0},
        {K::Edit, IDC_FIND, "", 28, 176, 142, 14, kEditStyles},
        {K::PushButton, IDC_HELP_BUTTON, "Help", 179, 7, 28, 14, kTabStop},
        {K::GroupBox, kNoId, "Test:", 175, 26, 135, 131, 0},
        {K::Static, kNoId, "URL:", 185, 53, 18, 8, 0},
        {K::Static, kNoId, "Title:", 185, 39, 16, 8, 0},
        {K::Static, kNoId, "Pos 1:", 185, 67, 21, 8, 0},
        {K::Static, kNoId, "Pos 2:", 185, 81, 21, 8, 0},
        {K::Static, kNoId, "Neg 1:", 185, 95, 22, 8, 0},
        {K::Static, kNoId, "Neg 2:", 185, 109, 22, 8, 0},
        {K::Edit, IDC_TITLE, "", 212, 36, 94, 14, kEditStyles},
        {K::Edit, IDC_URL, "", 212, 50, 94, 14, kEditStyles},
        {K::Edit, IDC_POS1, "", 212, 64, 94, 14, kEditStyles},
        {K::Edit, IDC_POS2, "", 212, 78, 94, 14, kEditStyles},
        {K::Edit, IDC_NEG1, "", 212, 92, 94, 14, kEditStyles},
        {K::Edit, IDC_NEG2, "", 212, 106, 94, 14, kEditStyles},
        {K::Static, kNoId, "Desc:", 185, 123, 20, 8, 0},
        {K::Edit, IDC_DESCRIPTION, "", 212, 120, 94, 14, kEditStyles},
        {K::PushButton, IDC_ADD, "Add", 191, 138, 37, 14, kTabStop},
        {K::PushButton, IDC_UPDATE, "Update", 230, 138, 37, 14, kTabStop},
        {K::PushButton, IDC_REMOVE, "Remove", 269, 138, 37, 14, kTabStop},
        {K::Edit, IDC_TEST_COUNT, "", 270, 161, 40, 14, kEditStyles | kReadOnly},
        {K::Static, IDC_PRODUCT_LINE, ProductLine(), 8, 190, 302, 8, 0},
        {K::PushButton, IDC_TEST_ONE, "Test One", 176, 161, 40, 14, kTabStop},
        {K::PushButton, IDC_TEST_ALL, "Test All", 217, 161, 40, 14, kTabStop},
        {K::Edit, IDC_STATUS, "", 176, 177, 87, 14, kEditStyles | kReadOnly},
        {K::PushButton, IDC_TEST_FAILED, "Test Failed", 265, 177, 45, 14, kTabStop},
    };
    // Callers get a reference to the one static vector, never a copy.
    return controls;
}

}  // namespace

// Both templates are static and built on the first call, along with the control lists they take.
// The main caption comes from MainCaption() with the default site at that moment. kMainNames gives
// screen-reader names only to the three controls that have no label of their own.
const platform::DialogTemplate* FindTemplate(int id) {
    static const DialogTemplate about{IDD_ABOUTBOX, "About Sitequill", 235, 55, 8, false, false,
                                      false,        AboutControls(),   {}};
    // Read by screen readers only; nothing shows these names.
    static constexpr platform::ControlName kMainNames[] = {
        {IDC_TEST_LIST, "Tests"},
        {IDC_TEST_COUNT, "Number of tests"},
        {IDC_STATUS, "Status"},
    };
    // The main window opens at its template's size and may grow (sizing border, maximise box).
    static const DialogTemplate main{
        IDD_SITEQUILL_DIALOG, MainCaption(), 320, 200, 8, false, true, true,
        MainControls(),       kMainNames};
    // Only the two dialog numbers match. Any other id, a string number such as IDS_ABOUTBOX (101)
    // among them, falls through to nullptr.
    if (id == IDD_ABOUTBOX)
        return &about;
    if (id == IDD_SITEQUILL_DIALOG)
        return &main;
    return nullptr;
}

}  // namespace res
