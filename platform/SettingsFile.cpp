// The user's settings files: their place and their safe writing.
#include "platform/SettingsFile.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/TextFile.h"

namespace platform {

std::string SettingsFile(std::string_view name, const std::string& configHome) {
    std::string folder = configHome;
    if (folder.empty()) {
        // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (config && config[0] == '/')
            folder = config;
        else if (home && home[0] == '/')
            folder = std::string(home) + "/.config";
        else
            return {};
    }
    return folder + "/sitequill/" + std::string(name);
}

bool WriteSettingsFile(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (path.empty() || folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return ReplaceFileBytes(path, bytes) == WriteResult::Ok;
}

}  // namespace platform
