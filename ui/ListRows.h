// The window's test list seen as the catalogue's rows, so that the catalogue's rules work on the
// rows the list holds rather than on a copy of them.
#pragma once

#include <string>

#include "catalogue/Rows.h"
#include "platform/ListCtrl.h"

class ListRows final : public catalogue::Rows {
public:
    explicit ListRows(platform::CListCtrl& list) : m_list(list) {}

    int Count() const override { return m_list.GetItemCount(); }
    std::string Text(int row, int column) const override { return m_list.GetItemText(row, column); }
    void Insert(int row, const TestEntry& entry) override {
        m_list.InsertItem(row, entry.title);
        for (int c = 1; c < kTestFieldCount; ++c)
            m_list.SetItemText(row, c, FieldText(entry, c));
    }
    void Set(int row, const TestEntry& entry) override {
        for (int c = 0; c < kTestFieldCount; ++c)
            m_list.SetItemText(row, c, FieldText(entry, c));
    }
    void Erase(int row) override { m_list.DeleteItem(row); }
    void EraseRows(const std::vector<int>& rows) override { m_list.DeleteItems(rows); }
    void Swap(int a, int b) override { m_list.SwapItemTexts(a, b); }

private:
    platform::CListCtrl& m_list;
};
