#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

// The diarizers' errors. Only the cases the model-array utilities throw are here so far.
enum class DiarizerErrorCase { memoryAllocationFailed, invalidArrayBounds };

class DiarizerError : public platform::CaseError<DiarizerErrorCase> {
public:
    explicit DiarizerError(DiarizerErrorCase c) : CaseError(c, description(c)) {}

    static std::string description(DiarizerErrorCase c) {
        switch (c) {
        case DiarizerErrorCase::memoryAllocationFailed: return "Failed to allocate ANE-aligned memory.";
        case DiarizerErrorCase::invalidArrayBounds: return "Array bounds exceeded for zero-copy view.";
        }
        return "";
    }
};

}  // namespace ostrel
