// Shared pieces of the page-check and run tests.
#include "tests/support/CheckFixture.h"

#include <cstdlib>

namespace sqtest {

// timegm reads the fields as UTC, so the instant does not depend on the machine's zone; tm_mon
// counts from zero and tm_year from 1900.
std::time_t FixedTime() {
    std::tm t{};
    t.tm_year = 2006 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return ::timegm(&t);
}

// TZ is set to UTC before the clock is installed, so local times made from FixedTime match its UTC
// fields.
CheckTest::CheckTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::SetClockForTesting(&FixedTime);
    auto& limits = engine::CurrentInternetLimits();
    limits.connectTimeoutMs = 2'000;
    limits.stallTimeoutMs = 300;
}

// Undoes the clock and the limits only; TZ stays UTC.
CheckTest::~CheckTest() {
    platform::SetClockForTesting(nullptr);
    engine::CurrentInternetLimits() = engine::InternetLimits{};
}

// The entry goes straight into m_fields, not through the boxes, and stderrText holds only this
// check's output.
void CheckTest::Check(const Entry& e) {
    dlg.m_fields = e;
    ::testing::internal::CaptureStderr();
    dlg.CheckCurrentTest();
    stderrText = ::testing::internal::GetCapturedStderr();
}

}  // namespace sqtest
