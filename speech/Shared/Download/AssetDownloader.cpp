#include "speech/Shared/Download/AssetDownloader.hpp"

#include <fstream>

namespace fs = std::filesystem;

namespace ostrel {

namespace {
bool isSuccess(const HttpResponse& r) { return r.isHTTP && r.statusCode >= 200 && r.statusCode <= 299; }
int statusOf(const HttpResponse& r) { return r.isHTTP ? r.statusCode : -1; }
}  // namespace

AssetDownloader::DataWriter AssetDownloader::defaultDataWriter() {
    return [](const std::string& bytes, const fs::path& destination) {
        const fs::path tmp = destination.string() + ".tmp-write";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) throw fs::filesystem_error("cannot write", tmp, std::make_error_code(std::errc::io_error));
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) throw fs::filesystem_error("cannot write", tmp, std::make_error_code(std::errc::io_error));
        }
        fs::rename(tmp, destination);
    };
}

AssetDownloader::FileMover AssetDownloader::defaultFileMover() {
    return [](const fs::path& temporary, const fs::path& destination) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(destination, ec))) fs::remove(destination);
        try {
            fs::rename(temporary, destination);
        } catch (const fs::filesystem_error& e) {
            if (e.code() != std::errc::cross_device_link) throw;
            fs::copy_file(temporary, destination);
            fs::remove(temporary);
        }
    };
}

fs::path AssetDownloader::ensure(const Descriptor& d, const HttpSession& session, const AppLogger& logger) {
    std::error_code ec;
    if (d.skipIfExists && fs::exists(d.destinationURL, ec)) return d.destinationURL;
    fs::create_directories(d.destinationURL.parent_path());
    logger.info("Downloading " + d.description + "\u2026");
    HttpRequest request;
    request.url = d.remoteURL;
    if (const auto* mode = std::get_if<TransferMode::Data>(&d.transferMode.value)) {
        auto [bytes, response] = session.data(request);
        if (!isSuccess(response)) throw Error(d.description, statusOf(response));
        mode->writer(bytes, d.destinationURL);
    } else {
        const auto& fileMode = std::get<TransferMode::File>(d.transferMode.value);
        auto [temporary, response] = session.download(request);
        if (!isSuccess(response)) {
            fs::remove(temporary, ec);
            throw Error(d.description, statusOf(response));
        }
        try {
            fileMode.mover(temporary, d.destinationURL);
        } catch (...) {
            fs::remove(temporary, ec);
            throw;
        }
    }
    logger.info("Cached " + d.description + " at " + d.destinationURL.string());
    return d.destinationURL;
}

std::string AssetDownloader::fetchData(const std::string& url, const std::string& description,
                                       const HttpSession& session, const AppLogger& logger) {
    logger.debug("Fetching " + description + " from " + url);
    HttpRequest request;
    request.url = url;
    auto [bytes, response] = session.data(request);
    if (!isSuccess(response)) throw Error(description, statusOf(response));
    return bytes;
}

}  // namespace ostrel
