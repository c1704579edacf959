// The settings file: one JSON document holding every focuser's settings,
// written atomically (temporary file, fsync, rename). A file that cannot be
// read as settings is set aside under another name, never overwritten.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "focuser_settings.h"

namespace nbalpaca {

class SettingsFile {
public:
    // path empty: kept in memory only.
    explicit SettingsFile(std::string path);

    enum class Loaded { Read, Missing, SetAside, Failed };
    // message: one line for the log when the result is not Read.
    Loaded load(std::string& message);

    std::optional<FocuserSettings> find(const std::string& serialNumber) const;
    std::vector<std::uint32_t> usedNumbers() const;
    void put(const std::string& serialNumber, const FocuserSettings& settings);
    bool save(std::string& error) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::mutex writeMutex_;  // one writer of the file at a time
    std::map<std::string, FocuserSettings> focusers_;
};

// $XDG_CONFIG_HOME/nbfocuser/alpaca.json, else ~/.config/nbfocuser/alpaca.json;
// the directory is made (mode 0700) if missing. Empty with the reason when
// neither variable gives an absolute directory.
std::string defaultSettingsPath(std::string& error);

}  // namespace nbalpaca
