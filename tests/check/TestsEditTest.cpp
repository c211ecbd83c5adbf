// sitequill-tests edits the catalogue's bytes directly: for every kind of file the window reads,
// each verb must leave exactly the bytes the window leaves after the same buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/Fixture.h"
#include "tests/support/ScratchDir.h"
#include "ui/FieldBoxes.h"
#include "ui/SitequillDlg.h"

using namespace sqtest;

namespace {

constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;

/// The bytes the window saves after loading `bytes` and doing `edit` with its buttons.
std::string WindowAfter(const std::string& bytes,
                        const std::function<void(CSitequillDlg&, platform::MemoryBackend&)>& edit) {
    ScratchDir scratch;
    WriteBytes("sq.dat", bytes);
    {
        platform::MemoryBackend backend{res::IDC_TEST_LIST};
        CSitequillDlg dlg;
        dlg.SetBackend(&backend);
        dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
        edit(dlg, backend);
        dlg.Dispatch(platform::Message::Plain(platform::WM_DESTROY));
    }
    return ReadBytes("sq.dat");
}

/// Types a test into the window's boxes.
void Type(platform::MemoryBackend& backend, const TestEntry& entry) {
    for (const TestField& field : kTestFields)
        backend.controls[ui::BoxOf(field)] = entry.*field.member;
}

void Click(CSitequillDlg& dlg, int id) {
    dlg.Dispatch(platform::Message::Command(id));
}

/// Marks the first row from the top with this title.
void Mark(platform::MemoryBackend& backend, const std::string& title) {
    for (int r = 0; r < backend.list.GetItemCount(); ++r)
        if (backend.list.GetItemText(r, 0) == title) {
            backend.list.SetSelectionMark(r);
            return;
        }
    FAIL() << "no row " << title;
}

TEST(TestsEditTest, EachVerbLeavesTheBytesTheWindowLeaves) {
    // Every file starts with rows the verbs work on (a title twice); then what the window reads:
    // rows as the window writes them; a field inherited from the entry before; an unknown key
    // and LF line ends; an entry without a title; a CR kept before CR LF; text after 0x1A; no
    // LF at the very end.
    const std::string rows = "TITLE=/Dup\r\nURL=http://d1/\r\nTITLE=Top\r\nTITLE=/Dup\r\n";
    const std::vector<std::string> files{
        rows,
        rows + catalogue::FormatCatalogue({{"A", "http://a/", "a", "", "", "", "d"},
                                           {"B", "http://b/", "", "", "x", "", ""}}),
        rows + "TITLE=Old\r\nURL=http://o/\r\nPOS1=kept for the next\r\nTITLE=Next\r\n",
        rows +
            "FOO=bar\nTITLE=Lf\nURL=http://l/\nNEG2=n=2\n\nTITLE=\nDESC=inherited\nTITLE=After\n",
        rows + "TITLE=Cr\r\r\nURL=http://c/\r\nDESC=x\x1ATITLE=Gone\r\n",
        rows + "TITLE=End\r\nURL=http://e/\r",
    };
    struct Case {
        std::vector<std::string> args;
        std::function<void(CSitequillDlg&, platform::MemoryBackend&)> edit;
    } const cases[] = {
        {{"add", "New", "http://new/", "--pos", "p1", "--pos", "p2", "--neg", "n", "--desc", "d"},
         [](CSitequillDlg& dlg, platform::MemoryBackend& b) {
             Type(b, {"New", "http://new/", "p1", "p2", "n", "", "d"});
             Click(dlg, res::IDC_ADD);
         }},
        {{"add", "/Dup", "http://changed/", "--replace", "--neg", "e"},
         [](CSitequillDlg& dlg, platform::MemoryBackend& b) {
             Type(b, {"/Dup", "http://changed/", "", "", "e", "", ""});
             Mark(b, "/Dup");
             Click(dlg, res::IDC_UPDATE);
         }},
        {{"remove", "/Dup", "Top", "/Dup"},
         [](CSitequillDlg& dlg, platform::MemoryBackend& b) {
             for (const char* title : {"/Dup", "/Dup", "Top"}) {
                 Mark(b, title);
                 Click(dlg, res::IDC_REMOVE);
             }
         }},
        {{"import", "urls.txt", "--replace", "--pos", "ok"},
         [](CSitequillDlg& dlg, platform::MemoryBackend& b) {
             Mark(b, "/Dup");
             Type(b, {"/Dup", "http://x/Dup", "ok", "", "", "", ""});
             Click(dlg, res::IDC_UPDATE);
             for (const char* page : {"/b", "/a"}) {
                 Type(b, {page, std::string("http://x") + page, "ok", "", "", "", ""});
                 Click(dlg, res::IDC_ADD);
             }
         }},
    };
    ScratchDir dir;
    WriteBytes("urls.txt", "http://x/a\nhttp://x/Dup\nhttp://x/b\nhttp://y/a\n");
    for (const std::string& file : files)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " on " +
                         ::testing::PrintToString(file));
            WriteBytes("sq.dat", file);
            std::vector<std::string> argv{kProgram};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const ProcessResult r = RunProcess(argv);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadBytes("sq.dat"), WindowAfter(file, c.edit));
        }
    // Removing every row leaves the window's empty catalogue: no bytes at all.
    WriteBytes("sq.dat", rows);
    EXPECT_EQ(RunProcess({kProgram, "remove", "/Dup", "Top"}).status, 0);
    EXPECT_EQ(ReadBytes("sq.dat"), "");
}

}  // namespace
