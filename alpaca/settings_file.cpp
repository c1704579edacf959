/*
 * Holds focuser settings in a map by serial number and moves that map to and from disk. load
 * replaces the whole map, find and put work on copies in memory, and a change made by put reaches
 * the disk only when save is called. mutex_ guards the map, while writeMutex_ keeps two savers
 * apart. save takes writeMutex_ first and holds mutex_ just while it turns the map into JSON, so
 * slow disk work does not block find or put.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace nbalpaca {
namespace {

using nlohmann::json;

// load accepts this number alone, so raising it makes load set aside the files already written.
constexpr int kFormat = 1;

json toJson(const std::string& serial, const FocuserSettings& s) {
    json fields = json::object();
    for (nbclient::StatusRole role : nbclient::kStatusRoles)
        fields[nbclient::roleName(role)] = s.statusFields.field(role);
    return {{"serialNumber", serial}, {"deviceNumber", s.deviceNumber}, {"uniqueId", s.uniqueId},
            {"name", s.name},         {"maxStep", s.maxStep},           {"maxIncrement", s.maxIncrement},
            {"stepSize", s.stepSize}, {"statusFields", fields}};
}

// Throws (caught by load) on anything but the form toJson writes.
std::pair<std::string, FocuserSettings> fromJson(const json& j) {
    FocuserSettings s;
    // at() throws on a missing key, so a key newly demanded here turns files written without it
    // into corrupt ones.
    const std::string serial = j.at("serialNumber").get<std::string>();
    s.deviceNumber = j.at("deviceNumber").get<std::uint32_t>();
    s.uniqueId = j.at("uniqueId").get<std::string>();
    s.name = j.at("name").get<std::string>();
    s.maxStep = j.at("maxStep").get<std::int32_t>();
    s.maxIncrement = j.at("maxIncrement").get<std::int32_t>();
    s.stepSize = j.at("stepSize").get<double>();
    // A role left out keeps the field a new FocuserSettings starts with; an unknown role or a
    // refused field fails the whole file.
    for (const auto& [role, field] : j.at("statusFields").items()) {
        const auto which = nbclient::roleOf(role);
        std::string error;
        if (!which || !s.statusFields.setField(*which, field.get<std::string>(), error))
            throw std::runtime_error("status field " + role + ": " + (which ? error : "unknown role"));
    }
    if (serial.empty() || s.uniqueId.empty()) throw std::runtime_error("an entry without serial number or UniqueID");
    if (const std::string problem = checkSettings(s); !problem.empty()) throw std::runtime_error(problem);
    return {serial, s};
}

// save syncs this directory after its rename. "/x/a.json" gives "/x", "/a.json" gives "/", and a
// bare "a.json" gives ".".
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// write may take fewer bytes than offered: if it takes 4 of 10, the next turn offers the 6 from
// offset 4. A signal before anything was written means another try; a result of 0 counts as
// failure, so the loop cannot spin.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the path from the top down: "/a/b" tries "/a", then "/a/b". The search starts at 1 because
// the leading slash would give an empty first part.
bool makeDirectories(const std::string& dir) {
    std::size_t pos = 1;
    while (pos <= dir.size()) {
        pos = dir.find('/', pos);
        if (pos == std::string::npos) pos = dir.size();
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        ++pos;
    }
    return true;
}

}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

SettingsFile::Loaded SettingsFile::load(std::string& message) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Emptied before anything can fail, so a result other than Read leaves no settings from an
    // earlier load.
    focusers_.clear();
    if (path_.empty()) return Loaded::Missing;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // Just a file that does not exist counts as a first start; one that exists but cannot be
        // opened is reported as Failed.
        if (errno == ENOENT) {
            message = "no settings file " + path_ + " yet; starting with defaults";
            return Loaded::Missing;
        }
        message = "cannot read the settings file " + path_ + ": " + std::strerror(errno);
        return Loaded::Failed;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    try {
        const json doc = json::parse(text.str());
        if (doc.at("format").get<int>() != kFormat) throw std::runtime_error("an unknown format");
        // Filled apart and moved into focusers_ after the last entry has passed, so a bad third
        // entry does not leave the first two loaded.
        std::map<std::string, FocuserSettings> read;
        std::vector<std::uint32_t> numbers;
        for (const json& entry : doc.at("focusers")) {
            auto [serial, settings] = fromJson(entry);
            for (std::uint32_t n : numbers)
                if (n == settings.deviceNumber) throw std::runtime_error("device number used twice");
            numbers.push_back(settings.deviceNumber);
            // emplace does not replace an existing key, which is how a repeated serial number
            // shows.
            if (!read.emplace(serial, settings).second) throw std::runtime_error("serial number " + serial + " twice");
        }
        focusers_ = std::move(read);
        return Loaded::Read;
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // Reached when parsing or checking threw. The file has to move away, since the next save would
    // rename a new one over it.
    const std::string aside = path_ + ".corrupt-" + timeStamp();
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
        message = "the settings file " + path_ + " is corrupt (" + problem +
                  ") and cannot be set aside: " + std::strerror(errno);
        return Loaded::Failed;
    }
    message = "the settings file " + path_ + " is corrupt (" + problem + "); set aside as " + aside +
              ", starting with defaults";
    return Loaded::SetAside;
}

std::optional<FocuserSettings> SettingsFile::find(const std::string& serialNumber) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = focusers_.find(serialNumber);
    if (it == focusers_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint32_t> SettingsFile::usedNumbers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::uint32_t> numbers;
    for (const auto& [serial, settings] : focusers_) numbers.push_back(settings.deviceNumber);
    return numbers;
}

void SettingsFile::put(const std::string& serialNumber, const FocuserSettings& settings) {
    std::lock_guard<std::mutex> guard(mutex_);
    focusers_[serialNumber] = settings;
}

bool SettingsFile::save(std::string& error) const {
    // Without a path there is nothing to write, and that counts as success.
    if (path_.empty()) return true;
    // Taken before the map is read: otherwise a saver with an older copy could rename its file
    // over a newer one.
    std::lock_guard<std::mutex> writing(writeMutex_);
    json doc = {{"format", kFormat}, {"focusers", json::array()}};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [serial, settings] : focusers_) doc["focusers"].push_back(toJson(serial, settings));
    }
    const std::string text = doc.dump(2) + "\n";
    // mkstemp replaces the six X in place with a unique ending. The file lies beside path_ because
    // rename works only within one file system.
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Synced before the rename, so that after a crash the final name does not point at content
    // that never reached the disk.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // close may change errno, so the reason for a failed write is kept first.
    const int savedErrno = errno;
    ::close(fd);
    // The rename is tried only after a complete write. If either fails, the temporary file is
    // removed and the old settings file stays as it was.
    if (!written || std::rename(temp.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so failing to open the directory does not fail the save.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::string defaultSettingsPath(std::string& error) {
    std::string base;
    // A relative value is passed over: XDG_CONFIG_HOME "conf" with HOME "/home/u" leads to
    // /home/u/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        error = "neither XDG_CONFIG_HOME nor HOME names an absolute directory; give the settings file with --config";
        return {};
    }
    const std::string dir = base + "/nbfocuser";
    if (!makeDirectories(dir)) {
        error = "cannot make the directory " + dir + ": " + std::strerror(errno);
        return {};
    }
    return dir + "/alpaca.json";
}

}  // namespace nbalpaca
