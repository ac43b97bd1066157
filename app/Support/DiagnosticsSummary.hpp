#pragma once

namespace wendlow {

// `wendlow --diagnostics`: prints the version, data locations, debug switch and every
// preference to standard output, without a display. Returns the exit status.
int printDiagnosticsSummary();

}  // namespace wendlow
