// The window's box of each of a test's seven texts. The catalogue knows the texts; which box
// shows each is the window's business.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "catalogue/TestEntry.h"
#include "res/Resource.h"

namespace ui {

struct FieldBox {
    std::string TestEntry::*member;
    int controlId;  ///< its box in the dialog's template
};

/// The boxes in the order of kTestFields.
inline constexpr std::array<FieldBox, kTestFields.size()> kFieldBoxes{{
    {&TestEntry::title, res::IDC_TITLE},
    {&TestEntry::url, res::IDC_URL},
    {&TestEntry::pos1, res::IDC_POS1},
    {&TestEntry::pos2, res::IDC_POS2},
    {&TestEntry::neg1, res::IDC_NEG1},
    {&TestEntry::neg2, res::IDC_NEG2},
    {&TestEntry::description, res::IDC_DESCRIPTION},
}};

consteval bool BoxesInFieldOrder() {
    for (std::size_t f = 0; f < kTestFields.size(); ++f)
        if (kFieldBoxes[f].member != kTestFields[f].member)
            return false;
    return true;
}
static_assert(BoxesInFieldOrder(), "kFieldBoxes must follow kTestFields");

/// The box of one of kTestFields' texts.
inline int BoxOf(const TestField& field) {
    for (const FieldBox& box : kFieldBoxes)
        if (box.member == field.member)
            return box.controlId;
    return 0;
}

}  // namespace ui
