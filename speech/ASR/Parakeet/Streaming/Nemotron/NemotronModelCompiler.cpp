#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronModelCompiler.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ostrel {

namespace fs = std::filesystem;

bool NemotronModelCompiler::exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::optional<NemotronModelCompiler::Bundle> NemotronModelCompiler::find(const fs::path& folder, const std::string& compiled,
                                                                          const std::string& package) {
    if (exists(folder / compiled)) return Bundle{folder / compiled, true};
    if (exists(folder / package)) return Bundle{folder / package, false};
    return std::nullopt;
}

fs::path NemotronModelCompiler::compile(const fs::path& package) {
    if (!fs::is_directory(package))
        throw fs::filesystem_error("Cannot compile model package", package,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    std::string pattern = (fs::temp_directory_path() / "ostrel-compiled-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw fs::filesystem_error("Cannot make a folder for the compiled model", pattern,
                                   std::error_code(errno, std::generic_category()));
    const fs::path target = fs::path(pattern) / (package.stem().string() + ".mlmodelc");
    fs::copy(package, target, fs::copy_options::recursive);
    return target;
}

}  // namespace ostrel
