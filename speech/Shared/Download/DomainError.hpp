#pragma once

#include "platform/Error.hpp"

#include <exception>
#include <string>

namespace ostrel {

// An error in its bridged form: a domain, an integer code, an optional file path and
// the error that caused it. Transport failures use the URL domain with the URL error
// codes; file checks use the Cocoa domain; HTTP statuses use the domain "HTTP".
class DomainError : public platform::Error {
public:
    static constexpr const char* urlDomain = "NSURLErrorDomain";
    static constexpr const char* cocoaDomain = "NSCocoaErrorDomain";
    static constexpr const char* httpDomain = "HTTP";

    // URL error codes.
    static constexpr long cancelledCode = -999;
    static constexpr long timedOutCode = -1001;
    static constexpr long cannotFindHostCode = -1003;
    static constexpr long cannotConnectToHostCode = -1004;
    static constexpr long networkConnectionLostCode = -1005;
    static constexpr long dnsLookupFailedCode = -1006;
    static constexpr long resourceUnavailableCode = -1008;
    static constexpr long notConnectedToInternetCode = -1009;
    static constexpr long secureConnectionFailedCode = -1200;
    static constexpr long unsupportedURLCode = -1002;
    static constexpr long badServerResponseCode = -1011;
    // Cocoa error codes.
    static constexpr long fileNoSuchFileCode = 4;
    static constexpr long fileReadCorruptFileCode = 259;
    static constexpr long fileWriteUnknownCode = 512;
    static constexpr long userCancelledCode = 3072;

    // An empty description reads "The operation couldn’t be completed. (<domain> error <code>.)".
    DomainError(std::string domain, long code, std::string description = {},
                std::exception_ptr underlying = nullptr, std::string filePath = {});

    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    const std::string& filePath() const noexcept { return filePath_; }

    // The error an HTTP status outside 200-299 becomes: domain "HTTP", the status as code.
    static DomainError http(int status);
    static DomainError url(long code, std::string description);

private:
    std::string domain_;
    long code_;
    std::exception_ptr underlying_;
    std::string filePath_;
};

// The user-facing description of any error: what() of a std::exception, else a fixed text.
std::string describeError(const std::exception_ptr& error);

}  // namespace ostrel
