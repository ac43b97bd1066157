#pragma once

#include "platform/Signal.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// User defaults: registered defaults (never stored) over one JSON file per domain.
// Every write rewrites the whole file atomically (temporary file, flush, rename), so a
// crash leaves either the old or the new file. Keys this program does not know survive.
// Raw data values are stored as {"$data": "<base64>"}.
class Defaults {
public:
    using Json = nlohmann::json;
    using Bytes = std::vector<std::uint8_t>;

    // A domain stored at `file`. The file is read once here; a missing or unreadable
    // file reads as an empty domain (an unreadable one is kept aside as "<file>.corrupt").
    explicit Defaults(std::filesystem::path file);

    // The domain's file under $XDG_CONFIG_HOME/Wendlow (default ~/.config/Wendlow).
    static std::filesystem::path fileForDomain(const std::string& domain);
    // The application's standard domain. Its file is resolved on first use.
    static Defaults& standard();
    // Points the standard domain at its file for the current environment again and reads
    // it afresh, forgetting its registered defaults (tests that change XDG_CONFIG_HOME).
    // References to standard() stay valid.
    static void reopenStandard();
    static constexpr const char* standardDomain = "com.corvenith.wendlow";

    void registerDefaults(const Json& table);

    // The stored value, else the registered default, else nullopt.
    std::optional<Json> object(const std::string& key) const;
    bool contains(const std::string& key) const { return object(key).has_value(); }
    // Stored value only (registered defaults ignored).
    std::optional<Json> storedObject(const std::string& key) const;

    std::optional<std::string> string(const std::string& key) const;
    // false when absent or not a boolean (numbers count: non-zero is true).
    bool boolean(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    double real(const std::string& key) const;
    std::vector<std::string> stringArray(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    // A value that cannot be written to the file still reads back for the rest of the run and
    // is written with the next save that succeeds; the failure is logged, kept in
    // saveProblem() and announced on saveFailed.
    void set(const std::string& key, Json value);
    void setData(const std::string& key, const Bytes& bytes);
    void remove(const std::string& key);
    // Removes every stored value and the file; registered defaults stay.
    void removePersistentDomain();
    // Forgets the registered defaults too (tests).
    void clearRegistered();

    const std::filesystem::path& file() const { return file_; }

    // Why the last write of the file failed (naming the file and what to do); absent once a
    // write succeeds. Values stored since then are in memory only.
    std::optional<std::string> saveProblem() const;

    // Announces, on the main queue, the key of every stored change (set, remove); an empty
    // key when the whole domain was removed.
    Signal<std::string> didChange;
    // Announces, on the main queue, each failed write of the file with saveProblem()'s text.
    Signal<std::string> saveFailed;

private:
    void load();
    // Writes the file (lock held); on failure returns the problem's text.
    std::optional<std::string> save(const std::string& key);
    void report(const std::optional<std::string>& problem);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Json stored_ = Json::object();
    Json registered_ = Json::object();
    std::optional<std::string> saveProblem_;
};

}  // namespace platform
