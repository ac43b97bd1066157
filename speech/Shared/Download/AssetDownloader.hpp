#pragma once

#include "platform/Error.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/Http.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace ostrel {

// Fetches one auxiliary file (a lexicon, a voice, a small resource) or a URL's bytes:
// one request, no resume, no retry, no authentication, only the status is checked.
class AssetDownloader {
public:
    using DataWriter = std::function<void(const std::string& bytes, const std::filesystem::path& destination)>;
    using FileMover = std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)>;

    struct TransferMode {
        struct Data {
            DataWriter writer;
        };
        struct File {
            FileMover mover;
        };
        static TransferMode data(DataWriter writer) { return {Data{std::move(writer)}}; }
        static TransferMode file(FileMover mover) { return {File{std::move(mover)}}; }
        std::variant<Data, File> value;
    };

    struct Descriptor {
        std::string description;
        std::string remoteURL;
        std::filesystem::path destinationURL;
        bool skipIfExists = false;
        TransferMode transferMode = TransferMode::file(defaultFileMover());
    };

    enum class ErrorCase { invalidResponse };
    class Error : public platform::CaseError<ErrorCase> {
    public:
        Error(std::string description, int statusCode)
            : CaseError(ErrorCase::invalidResponse, "Unexpected response (status " + std::to_string(statusCode) +
                                                        ") while downloading " + description),
              statusCode_(statusCode) {}
        int statusCode() const noexcept { return statusCode_; }

    private:
        int statusCode_;
    };

    // Writes the bytes atomically (a temporary file that then replaces the destination).
    static DataWriter defaultDataWriter();
    // Removes an existing destination, then moves the temporary file there.
    static FileMover defaultFileMover();

    static std::filesystem::path ensure(const Descriptor& descriptor, const HttpSession& session, const AppLogger& logger);
    static std::string fetchData(const std::string& url, const std::string& description, const HttpSession& session,
                                 const AppLogger& logger);
};

}  // namespace ostrel
