#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

// Where tuning switches and other variables are read from. Code that reads the process
// environment takes an Environment (defaulting to the process's own), so a test hands its
// own values instead of changing the process.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or none when it is not set (an empty value is a value).
    virtual std::optional<std::string> value(const std::string& name) const = 0;

    // The process environment, read at every call.
    static const Environment& process();
};

// A fixed set of variables; every other name is unset.
class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> value(const std::string& name) const override;
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
    void unset(const std::string& name) { values_.erase(name); }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace platform
