#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of every error the tree throws. Each error enumeration of the system is one
// class derived from this, holding its case and the fixed description as what().
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
};

// Thrown by an operation whose stop token was triggered.
class Cancelled : public Error {
public:
    Cancelled() : Error("cancelled") {}
};

// Base for an error enumeration: `Case` is the enumeration, description the fixed text.
template <class Case>
class CaseError : public Error {
public:
    CaseError(Case c, const std::string& description) : Error(description), case_(c) {}
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

}  // namespace platform
