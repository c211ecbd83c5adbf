// Shared test fixture: scratch working directories and driving the window on the memory backend.
#include "tests/support/Fixture.h"
#include "ui/FieldBoxes.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sqtest {

namespace fs = std::filesystem;

namespace {

/// The ids of "nobody", taken on by root to lose its power over file permissions.
std::pair<uid_t, gid_t> Nobody() {
    // Without a "nobody" entry, fixed ids are used instead.
    if (const passwd* pw = ::getpwnam("nobody"))
        return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

}  // namespace

WithoutPrivilege::WithoutPrivilege() {
    // When not root there is nothing to drop; m_dropped stays false, so the destructor does
    // nothing.
    if (::geteuid() != 0)
        return;
    // The first call only counts the groups; if the second call's count differs, the saved list is
    // emptied and no supplementary groups are restored.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups.data()) != count)
        groups.clear();
    m_groups.assign(groups.begin(), groups.end());
    const auto [uid, gid] = Nobody();
    // The uid goes last because setgroups and setegid need root's effective uid.
    if (::setgroups(0, nullptr) != 0 || ::setegid(gid) != 0 || ::seteuid(uid) != 0)
        throw std::runtime_error("cannot give up root's privileges");
    m_dropped = true;
}

WithoutPrivilege::~WithoutPrivilege() {
    if (!m_dropped)
        return;
    // Reverse order: the effective uid returns to 0 first, so setegid and setgroups are permitted
    // again.
    const std::vector<gid_t> groups(m_groups.begin(), m_groups.end());
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(groups.size(), groups.data()) != 0)
        std::abort();  // the rest of the run would test the wrong thing
}

void WithoutPrivilege::GiveToUser(const fs::path& path) {
    // Only root can change an owner; otherwise the file already belongs to the process's user.
    if (::geteuid() != 0)
        return;
    const auto [uid, gid] = Nobody();
    // lchown changes a symbolic link itself, not its target.
    if (::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot chown " + path.string());
}

Entry FromRow(const platform::MemoryList::Row& row) {
    Entry e;
    // Cells missing from a short row leave those fields empty, and cells past kTestFieldCount are
    // ignored.
    for (int c = 0; c < kTestFieldCount && c < static_cast<int>(row.size()); ++c)
        FieldText(e, c) = row[static_cast<std::size_t>(c)];
    return e;
}

platform::MemoryList::Row ToRow(const Entry& e) {
    platform::MemoryList::Row row;
    for (int c = 0; c < kTestFieldCount; ++c)
        row.push_back(FieldText(e, c));
    return row;
}

void DialogTest::Type(const Entry& e) {
    // Only the backend's box texts change; no message reaches the dialog.
    for (const TestField& field : kTestFields)
        backend.controls[ui::BoxOf(field)] = e.*field.member;
}

Entry DialogTest::Boxes() {
    Entry e;
    for (const TestField& field : kTestFields)
        e.*field.member = backend.controls[ui::BoxOf(field)];
    return e;
}

void DialogTest::ClickRow(int row) {
    // A negative row keeps whatever mark the list has; the click notification is dispatched either
    // way.
    if (row >= 0)
        backend.list.SetSelectionMark(row);
    dlg.Dispatch(platform::Message::Notify(res::IDC_TEST_LIST, platform::NM_CLICK));
}

void DialogTest::Add(const Entry& e) {
    Type(e);
    Click(res::IDC_ADD);
}

std::vector<Entry> DialogTest::Rows() const {
    std::vector<Entry> rows;
    for (const auto& row : backend.list.Rows())
        rows.push_back(FromRow(row));
    return rows;
}

std::vector<std::string> DialogTest::Titles() const {
    std::vector<std::string> titles;
    for (const auto& row : backend.list.Rows())
        titles.push_back(row[0]);
    return titles;
}

}  // namespace sqtest

// Each field is quoted by gtest and joined with commas inside braces.
void PrintTo(const TestEntry& e, std::ostream* os) {
    *os << "{";
    for (int c = 0; c < kTestFieldCount; ++c)
        *os << (c ? ", " : "") << ::testing::PrintToString(FieldText(e, c));
    *os << "}";
}
