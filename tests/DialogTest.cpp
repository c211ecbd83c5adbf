// The dialog base: exchange of texts and integers, and a dispatch that survives a failing handler.
#include "platform/Dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "platform/memory/MemoryBackend.h"

using namespace platform;

namespace {

/// A dialog with one text, one integer and a handler that throws.
class ProbeDialog : public CDialog {
public:
    ProbeDialog() : CDialog(1) {}
    std::string text;
    std::int32_t number = 0;
    int handled = 0;

protected:
    // Control 10 is exchanged with the integer and control 11 with the text. The direction comes
    // from pDX.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 10, number);
        DDX_Text(pDX, 11, text);
    }
    std::span<const MessageMapEntry> GetMessageMap() const override {
        // Entries match WM_COMMAND with BN_CLICKED by control id: 20 throws and 21 counts calls.
        // The array is static so the returned span outlives the call.
        static constexpr std::array map{
            MessageMapEntry{WM_COMMAND, 20, BN_CLICKED,
                            [](CDialog&, Message&) { throw std::runtime_error("disk on fire"); }},
            MessageMapEntry{WM_COMMAND, 21, BN_CLICKED,
                            [](CDialog& d, Message&) { ++static_cast<ProbeDialog&>(d).handled; }},
        };
        return map;
    }
};

TEST(DialogTest, ExchangesBothWays) {
    MemoryBackend backend{MemoryBackend::kNoList};
    ProbeDialog dlg;
    dlg.SetBackend(&backend);
    dlg.text = "caf\xc3\xa9 \xff";
    dlg.number = -42;
    // UpdateData(false) writes members to controls: -42 becomes decimal text, and the text's
    // bytes, including one that is not UTF-8, are kept unchanged.
    EXPECT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(backend.controls[10], "-42");
    EXPECT_EQ(backend.controls[11], "caf\xc3\xa9 \xff");

    // " 17 " is read as 17, so spaces around an integer are accepted.
    backend.controls[10] = " 17 ";
    backend.controls[11] = "typed";
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.number, 17);
    EXPECT_EQ(dlg.text, "typed");
}

TEST(DialogTest, AnIntegerThatDoesNotParseFailsTheExchangeAndKeepsTheMember) {
    // Empty, trailing letters, letters only, too large for 32 bits, and an inner space each fail
    // to parse. The member keeps 5, and the failure shows no message box.
    for (const char* bad : {"", "12x", "x", "99999999999", "1 2"}) {
        MemoryBackend backend{MemoryBackend::kNoList};
        ProbeDialog dlg;
        dlg.SetBackend(&backend);
        dlg.number = 5;
        backend.controls[10] = bad;
        EXPECT_FALSE(dlg.UpdateData(true)) << bad;
        EXPECT_EQ(dlg.number, 5) << bad;
        EXPECT_TRUE(backend.boxes.empty());
    }
}

TEST(DialogTest, AFailingHandlerIsReportedAndTheDialogGoesOn) {
    MemoryBackend backend{MemoryBackend::kNoList};
    ProbeDialog dlg;
    dlg.SetBackend(&backend);
    // The exception from control 20 is caught and shown as one box with its message and the
    // application name as caption. Dispatch still returns true, and control 21 is then handled
    // normally.
    EXPECT_TRUE(dlg.Dispatch(Message::Command(20)));
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "disk on fire");
    EXPECT_EQ(backend.boxes[0].caption, AfxGetAppName());

    EXPECT_TRUE(dlg.Dispatch(Message::Command(21)));
    EXPECT_EQ(dlg.handled, 1);
}

TEST(DialogTest, OkExchangesThenEndsAndCancelEndsWithoutExchange) {
    MemoryBackend backend{MemoryBackend::kNoList};
    ProbeDialog dlg;
    dlg.SetBackend(&backend);
    backend.controls = {{10, "3"}, {11, "kept"}};
    // Cancel ends the dialog without reading the controls, so text stays empty. OK reads them
    // first and then ends. endResults records each end in order.
    dlg.Dispatch(Message::Command(IDCANCEL));
    EXPECT_EQ(backend.endResults, std::vector<int>{IDCANCEL});
    EXPECT_EQ(dlg.text, "");

    dlg.Dispatch(Message::Command(IDOK));
    EXPECT_EQ(backend.endResults, (std::vector<int>{IDCANCEL, IDOK}));
    EXPECT_EQ(dlg.text, "kept");
}

}  // namespace
