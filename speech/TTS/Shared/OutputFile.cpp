#include "speech/TTS/Shared/OutputFile.hpp"

#include <system_error>

#include "platform/AtomicFile.hpp"

namespace ostrel {

namespace fs = std::filesystem;

void writeOutputFile(const fs::path& file, std::string_view bytes, const std::string& what) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw fs::filesystem_error(what + ": the folder " + folder.string() + " does not exist", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    if (!platform::writeFileAtomically(file, bytes))
        throw fs::filesystem_error(what, file, std::make_error_code(std::errc::io_error));
}

}  // namespace ostrel
