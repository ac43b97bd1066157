#pragma once

#include <optional>
#include <string>

namespace wendlow {

// The parts of an address the URL scheme looks at.
struct URLParts {
    std::string scheme;               // as written; empty when the text has none
    std::optional<std::string> host;  // absent when there is no authority or it is empty

    // Splits `text` as a URL: "scheme:" then an optional "//authority" whose host is taken
    // without user information and port. Path, query and fragment are dropped.
    static URLParts parse(const std::string& text);
};

}  // namespace wendlow
