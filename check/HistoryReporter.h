// sitequill-check's run written into the folder's history (sitequill-history.sqlite): the run,
// each judged test as it is judged, the counts at the end, and results past the retention
// pruned. A history that cannot be written is said once and never fails the check.
#pragma once

#include <memory>
#include <string>

#include "check/Reporter.h"

namespace check {

class Terminal;

/// The history as one of the run's outputs, in the working folder. `retentionDays`: results
/// older than this are pruned when the run ends. When the history cannot be opened, says so on
/// `terminal` and returns nullptr: the run goes on without it.
std::unique_ptr<Reporter> OpenHistory(const std::string& shard, int retentionDays,
                                      Terminal& terminal);

}  // namespace check
