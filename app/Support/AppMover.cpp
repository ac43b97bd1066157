#include "app/Support/AppMover.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace wendlow {

namespace fs = std::filesystem;

namespace {

fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/");
}

}  // namespace

std::optional<fs::path> AppMover::bundleLocation() {
    const char* image = std::getenv("APPIMAGE");
    if (!image || !*image) return std::nullopt;
    return fs::path(image);
}

fs::path AppMover::applicationsFolder() { return home() / "Applications"; }

bool AppMover::isInApplications(const fs::path& location) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(location, ec);
    if (ec) resolved = location;
    const std::string path = resolved.string();
    if (path.rfind("/Applications/", 0) == 0) return true;
    const std::string mine = (home() / "Applications").string() + "/";
    return path.rfind(mine, 0) == 0;
}

void AppMover::moveToTrash(const fs::path& item) {
    const fs::path trash = platform::dataHome() / "Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    const std::string base = item.filename().string();
    std::string name = base;
    std::error_code probe;
    for (int i = 2; fs::exists(fs::symlink_status(trash / "files" / name, probe)) ||
                    fs::exists(trash / "info" / (name + ".trashinfo"), probe);
         ++i)
        name = base + "." + std::to_string(i);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    {
        std::ofstream info(trash / "info" / (name + ".trashinfo"));
        info << "[Trash Info]\nPath=" << fs::absolute(item).string() << "\nDeletionDate=" << date << "\n";
    }
    std::error_code ec;
    fs::rename(item, trash / "files" / name, ec);
    if (ec) {
        fs::remove(trash / "info" / (name + ".trashinfo"));
        throw fs::filesystem_error("could not move to the trash", item, ec);
    }
}

fs::path AppMover::install(const fs::path& bundle, const fs::path& folder) {
    const fs::path target = folder / bundle.filename();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) moveToTrash(target);
    fs::create_directories(folder);
    fs::copy(bundle, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return target;
}

bool AppMover::reopenLater(const fs::path& executable) {
    const std::string path = executable.string();
    const char* argv[] = {"/bin/sh", "-c", "sleep 1; exec \"$0\"", path.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

void AppMover::offerIfNeeded(const UI& ui, const std::optional<fs::path>& bundle) {
    if (std::getenv("WENDLOW_SMOKE")) return;
    if (!bundle || isInApplications(*bundle)) return;
    auto& defaults = platform::Defaults::standard();
    if (defaults.boolean(Prefs::Key::moveToApplicationsDeclined)) return;
    const std::string& name = Brand::name();
    if (ui.activate) ui.activate();
    const Answer answer =
        ui.ask("Move " + name + " to your Applications folder?",
               "From there it can update itself, and launchers and login items find it in one place. I'll move it "
               "and reopen it for you.");
    if (answer.dontAskAgain) defaults.set(Prefs::Key::moveToApplicationsDeclined, true);
    if (!answer.move) return;
    fs::path moved;
    try {
        moved = install(*bundle, applicationsFolder());
    } catch (const std::exception&) {
        if (ui.fail)
            ui.fail("Couldn't move " + name + " automatically",
                    "Please drag " + name + " into your Applications folder yourself, then open it from there.");
        return;
    }
    try {
        moveToTrash(*bundle);
    } catch (const std::exception&) {
    }
    reopenLater(moved);
    if (ui.terminate) ui.terminate();
}

}  // namespace wendlow
