#pragma once

#include "platform/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One release in an appcast feed (RSS with the "sparkle" namespace).
struct AppcastItem {
    std::string title;
    std::string version;         // sparkle:version (element or enclosure attribute)
    std::string shortVersion;    // sparkle:shortVersionString, may be empty
    std::string url;             // enclosure url
    std::string edSignature;     // enclosure sparkle:edSignature, base64 of 64 bytes
    std::optional<std::uint64_t> length;
    std::string releaseNotes;    // sparkle:releaseNotesLink, may be empty
};

// The releases of an appcast, in feed order. Items without an enclosure url or version are skipped.
std::vector<AppcastItem> parseAppcast(const std::string& xml);

// Negative, zero or positive as `a` is older than, equal to or newer than `b`, comparing
// dot-separated numbers ("1.10" is newer than "1.9"); a non-numeric part compares as text.
int compareVersions(const std::string& a, const std::string& b);

// Whether `signatureBase64` is a valid Ed25519 signature of `data` under the 32-byte public
// key `publicKeyBase64`. Malformed keys or signatures verify as false.
bool verifyEd25519(const std::vector<std::uint8_t>& data, const std::string& signatureBase64,
                   const std::string& publicKeyBase64);

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);

// The application updater: reads its feed, picks the newest release newer than the running
// version, downloads it and verifies its Ed25519 signature before anything is offered.
// It keeps its own settings (automatic checks, last check) in a small JSON file.
class Updater {
public:
    struct Config {
        std::string feedURL;
        std::string publicKey;  // base64 Ed25519 public key
        // Both present, non-empty and without the template placeholder "REPLACE-ME".
        bool usable() const;
    };
    // Fetches an address; throws std::exception on any failure.
    using Fetch = std::function<std::vector<std::uint8_t>(const std::string& url)>;
    // The download over libcurl (http and https only, redirects followed within those).
    static Fetch curlFetch();

    struct Offer {
        AppcastItem item;
        std::filesystem::path file;  // the verified download
    };
    enum class Outcome { notStarted, upToDate, offered, failed };
    struct Result {
        Outcome outcome = Outcome::notStarted;
        std::optional<Offer> offer;
        std::string message;  // with failed
    };

    // Called with the result of every check, on the thread that ran it.
    using Listener = std::function<void(const Result&, bool userInitiated)>;

    Updater(Config config, std::string currentVersion, Fetch fetch, Clock& clock,
            std::filesystem::path settingsFile, std::filesystem::path downloadFolder, bool start);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    bool started() const { return started_; }
    void setListener(Listener l);

    // Checks now (blocking; run it off the main thread). Without a started updater nothing
    // is fetched and the result is notStarted.
    Result checkNow(bool userInitiated = true);

    bool automaticChecks() const;
    void setAutomaticChecks(bool on);
    std::optional<std::chrono::system_clock::time_point> lastCheck() const;

    // The automatic schedule: a check once a day while automatic checks are on; `run`
    // carries each check to where it may block (a worker thread).
    void scheduleAutomatic(std::function<void(std::function<void()>)> run);
    static constexpr double checkInterval = 86400.0;

    // Called before the application restarts into an installed update.
    std::function<void()> willRelaunch;

private:
    Result check();
    void save() const;
    void armTimer();

    Config config_;
    std::string currentVersion_;
    Fetch fetch_;
    Clock& clock_;
    std::filesystem::path settingsFile_, downloadFolder_;
    bool started_;
    mutable std::mutex mutex_;
    bool automatic_ = true;
    std::optional<std::chrono::system_clock::time_point> lastCheck_;
    Listener listener_;
    Timer timer_;
    std::function<void(std::function<void()>)> run_;
};

}  // namespace platform
