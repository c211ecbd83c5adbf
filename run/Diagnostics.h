// The page check's diagnostic lines on stderr ("OpenUrl failed: 7"). The window always writes
// them; sitequill-check turns them off where it is to print its summary alone.
#pragma once

namespace run {

void SetDiagnosticLines(bool on);

}  // namespace run
