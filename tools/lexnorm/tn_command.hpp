#pragma once

#include <iosfwd>

namespace lexnorm::cli {

// `lexnorm tn [--sentence]`: reads written text line by line and writes each
// line's spoken form. argv[0] is "tn". Returns the process exit status:
// 0 on success, 1 when some line was not valid UTF-8 (it is written back
// unchanged and reported on stderr), 2 on a usage error.
int runTn(int argc, char** argv);

// The same with explicit streams, for tests.
int runTn(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace lexnorm::cli
