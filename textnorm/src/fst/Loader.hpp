#pragma once
// Reading grammars: one gzip member holding an OpenFST binary "vector" file
// with standard (tropical) arcs.

#include "fst/Grammar.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::fst {

// Messages of a bundled grammar that cannot be loaded (a defect of the build).
inline constexpr const char* kBadGzip = "bundled grammar is valid gzip";
inline constexpr const char* kBadBinary = "bundled grammar is valid OpenFST binary";

// The decompressed bytes of one complete gzip member, or nothing.
std::optional<std::string> gunzip(const unsigned char* bytes, size_t size);

// The grammar held by an OpenFST vector file, or nothing when it does not parse.
std::optional<Grammar> parseVector(std::string_view file);

// Loads a bundled grammar. A member that does not decompress or parse stops the
// process with kBadGzip or kBadBinary: it cannot be caused by any input text.
Grammar load_gz(const unsigned char* bytes, size_t size);

}  // namespace lexnorm::fst
