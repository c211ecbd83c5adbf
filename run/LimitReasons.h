// The reasons a judged row is over a limit, as lines: which limit, by how much, and the limit as
// the user set it.
#pragma once

#include <string>
#include <vector>

#include "run/JudgedRow.h"
#include "run/Status.h"

namespace run {

/// What the user calls each limit where it was set: the command's options, the window's setting.
struct LimitNames {
    const char* certWarn;
    const char* certCrit;
    const char* timeWarn;
    const char* timeCrit;
    const char* httpError;
};

/// `value` with `decimals` digits after the point ("0.250").
std::string Fixed(double value, int decimals);
/// A limit as the user gave it ("" when unset): "1", "0.5".
std::string LimitText(double value);
/// "1 day", "4 days".
std::string DaysText(long days);

/// The lines that say which limit the row is over and by how much, each naming the limit by
/// `names` with its value from `limits`; none when it is over none.
std::vector<std::string> LimitLines(const Standing& standing, const engine::DownloadInfo& download,
                                    const Limits& limits, const LimitNames& names);

}  // namespace run
