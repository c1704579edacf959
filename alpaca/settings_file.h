// The settings file: one JSON document holding every focuser's settings and
// the host names allowed beside this computer's own, written atomically
// (temporary file, fsync, rename). A file that cannot be read as settings is
// set aside under another name, never overwritten; an entry that cannot be
// used is dropped alone.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "focuser_settings.h"

namespace nbalpaca {

// Far above any real file (an entry is some 300 bytes); a larger one is
// refused unread.
constexpr std::size_t kSettingsFileLimit = 1024 * 1024;

class SettingsFile {
public:
    // path empty: kept in memory only.
    explicit SettingsFile(std::string path);

    enum class Loaded { Read, Missing, SetAside, Failed };
    // messages: lines for the log (an entry dropped, the file set aside).
    // Failed when the path is not a regular file or is too big: it is left
    // as it is.
    Loaded load(std::vector<std::string>& messages);

    // By the focuser's serial number as read; stored as storableText.
    std::optional<FocuserSettings> find(const std::string& serialNumber) const;
    std::vector<std::uint32_t> usedNumbers() const;
    void put(const std::string& serialNumber, const FocuserSettings& settings);
    bool save(std::string& error) const;

    const std::string& path() const { return path_; }
    // Waits for a save under way and keeps any other from starting, for a
    // process about to end at once.
    void holdWrites() { writeMutex_.lock(); }
    // From the file's "allowedHosts"; kept when it is written.
    std::vector<std::string> allowedHosts() const;

private:
    Loaded setAside(const std::string& problem, std::vector<std::string>& messages);

    std::string path_;
    mutable std::mutex mutex_;
    mutable std::mutex writeMutex_;  // one writer of the file at a time
    std::map<std::string, FocuserSettings> focusers_;  // by storableText(serial number)
    std::vector<std::string> allowedHosts_;
};

// $XDG_CONFIG_HOME/nbfocuser/alpaca.json, else ~/.config/nbfocuser/alpaca.json;
// the directory is made (mode 0700) if missing. Empty with the reason when
// neither variable gives an absolute directory.
std::string defaultSettingsPath(std::string& error);

}  // namespace nbalpaca
