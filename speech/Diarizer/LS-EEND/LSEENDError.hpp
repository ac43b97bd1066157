#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class LSEENDErrorCase { initializationFailed, inferenceFailed, invalidInputSize, notInitialized };

// The LS-EEND family's errors; each carries its own text (none for notInitialized).
class LSEENDError : public platform::CaseError<LSEENDErrorCase> {
public:
    static LSEENDError initializationFailed(const std::string& m) { return {LSEENDErrorCase::initializationFailed, m}; }
    static LSEENDError inferenceFailed(const std::string& m) { return {LSEENDErrorCase::inferenceFailed, m}; }
    static LSEENDError invalidInputSize(const std::string& m) { return {LSEENDErrorCase::invalidInputSize, m}; }
    static LSEENDError notInitialized() { return {LSEENDErrorCase::notInitialized, "notInitialized"}; }
    // "Input size mismatch: new=<given> expected=<input>"
    static LSEENDError sizeMismatch(std::size_t given, std::size_t expected) {
        return invalidInputSize("Input size mismatch: new=" + std::to_string(given) + " expected=" + std::to_string(expected));
    }

private:
    LSEENDError(LSEENDErrorCase c, const std::string& m) : CaseError(c, m) {}
};

}  // namespace ostrel
