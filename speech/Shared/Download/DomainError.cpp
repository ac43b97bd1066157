#include "speech/Shared/Download/DomainError.hpp"

namespace ostrel {

namespace {
std::string describe(const std::string& domain, long code, std::string description) {
    if (!description.empty()) return description;
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}
}  // namespace

DomainError::DomainError(std::string domain, long code, std::string description, std::exception_ptr underlying,
                         std::string filePath)
    : platform::Error(describe(domain, code, std::move(description))),
      domain_(std::move(domain)),
      code_(code),
      underlying_(std::move(underlying)),
      filePath_(std::move(filePath)) {}

DomainError DomainError::http(int status) { return DomainError(httpDomain, status); }

DomainError DomainError::url(long code, std::string description) {
    return DomainError(urlDomain, code, std::move(description));
}

std::string describeError(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace ostrel
