#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace ostrel {

// Whether a failure means that no copy of a model could be had: the model hub could not be
// reached (unknown host, refused or lost connection, time-out, no network, a failed secure
// connection) or the process is in offline mode with the files missing. A cancellation, an
// answer of the hub (404, rate limit, HTML) and a fault of the files are not. Underlying and
// nested failures (std::throw_with_nested) are looked into.
bool isModelHubUnreachable(const std::exception_ptr& error);

// The transport's own words for such a failure ("A server with the specified hostname could
// not be found."), found along the chain of underlying errors; the failure's description
// when it carries none.
std::string unreachableReason(const std::exception_ptr& error);

// "<what> (<repository>) is not in <folder> and cannot be downloaded: <reason>" without a
// final full stop; the repository is named once when `what` ends with it. `what` names the
// model set ("the Parakeet TDT 0.6B v2 model set"). When the folder holds files the set is
// there but cannot be loaded: "<what> (<repository>) in <folder> is damaged or incomplete and
// cannot be downloaded again: <reason>".
std::string unavailableModelText(const std::string& what, const std::string& repository,
                                 const std::filesystem::path& folder, const std::exception_ptr& error);

}  // namespace ostrel
