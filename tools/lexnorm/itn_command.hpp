#pragma once

#include <iosfwd>

namespace lexnorm::cli {

// `lexnorm itn [--sentence]`: reads spoken text line by line and writes each
// line's written form. argv[0] is "itn". Returns the process exit status:
// 0 on success, 1 when some line was not valid UTF-8 (it is written back
// unchanged and reported on stderr), 2 on a usage error.
int runItn(int argc, char** argv);

// The same with explicit streams, for tests.
int runItn(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace lexnorm::cli
