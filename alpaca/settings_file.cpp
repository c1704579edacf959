/*
 * Keeps each focuser's settings and the extra allowed host names in memory and moves them to and
 * from one JSON file. load() fills both collections; find(), put() and usedNumbers() work on
 * memory alone, and a change reaches the disk only with save(). mutex_ guards the collections and
 * writeMutex_ the writing. save() takes writeMutex_ first and mutex_ inside it, so code that needs
 * both must keep that order.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "file_check.h"
#include "host_rule.h"
#include "text_rule.h"

namespace nbalpaca {
namespace {

using nlohmann::json;

// load() sets a file with any other number aside instead of converting it. Raising this therefore
// costs users their settings unless load() learns to read the old form.
constexpr int kFormat = 1;

// fromJson requires each of these keys. A key added here and read there with at() makes every
// entry written earlier fail, unless its absence is allowed for.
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
    // at() throws on an absent key and get() on a wrong JSON type, so either costs this one entry.
    FocuserSettings s;
    // As find() and put() key it: an entry from before escaping, with a
    // control character in its serial number, keeps its focuser.
    const std::string serial = nbclient::storableText(j.at("serialNumber").get<std::string>());
    s.deviceNumber = j.at("deviceNumber").get<std::uint32_t>();
    s.uniqueId = j.at("uniqueId").get<std::string>();
    s.name = j.at("name").get<std::string>();
    s.maxStep = j.at("maxStep").get<std::int32_t>();
    s.maxIncrement = j.at("maxIncrement").get<std::int32_t>();
    s.stepSize = j.at("stepSize").get<double>();
    // A role the entry does not name keeps the field that a new FocuserSettings has.
    for (const auto& [role, field] : j.at("statusFields").items()) {
        const auto which = nbclient::roleOf(role);
        std::string error;
        if (!which || !s.statusFields.setField(*which, field.get<std::string>(), error))
            throw std::runtime_error("status field " + role + ": " + (which ? error : "unknown role"));
    }
    if (serial.empty() || s.uniqueId.empty()) throw std::runtime_error("an entry without serial number or UniqueID");
    // The same check that changes from the setup page go through, so a file edited by hand is held
    // to the same rules.
    if (const std::string problem = checkSettings(s); !problem.empty()) throw std::runtime_error(problem);
    return {serial, s};
}

// Finds the directory that save() syncs: "/a/b.json" gives "/a", "/b.json" gives "/" and a bare
// "b.json" gives ".".
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// UTC to the second, without spaces or colons, to go into a file name. The sixteen characters and
// their terminator fit in text.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// write() may take only part of the data, so each round goes on from done. An interruption by a
// signal is tried again; another error ends the loop, with errno left for save() to report.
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

// mkdir makes one level at a time, so "/a/b/c" is made as "/a", "/a/b" and "/a/b/c". Starting at 1
// skips the leading slash: dir must be absolute, which defaultSettingsPath sees to. A level that
// exists already keeps its mode.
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

// Both collections are emptied first whatever the outcome, so a second call drops what put() has
// stored and save() has not written.
SettingsFile::Loaded SettingsFile::load(std::vector<std::string>& messages) {
    std::lock_guard<std::mutex> guard(mutex_);
    focusers_.clear();
    allowedHosts_.clear();
    if (path_.empty()) return Loaded::Missing;
    struct stat st{};
    // Only ENOENT counts as no file yet. Another stat error goes on to the read below, which fails
    // with its own reason.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        messages.push_back("no settings file " + path_ + " yet; starting with defaults");
        return Loaded::Missing;
    }
    // Without blocking and held to a size: a FIFO or /dev/zero put there
    // must not hang the server or fill its memory.
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!nbclient::readRegularFile(path_, kSettingsFileLimit, bytes, reason)) {
        messages.push_back("cannot read the settings file " + path_ + ": " + reason);
        return Loaded::Failed;
    }
    // The final false turns exceptions off: broken text gives a discarded value, which has to be
    // tested before the document is looked into.
    const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    std::string problem;
    if (doc.is_discarded())
        problem = "not JSON";
    else if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat)
        problem = "not a settings file of format " + std::to_string(kFormat);
    else if (!doc.contains("focusers") || !doc["focusers"].is_array())
        problem = "no list of focusers";
    if (!problem.empty()) return setAside(problem, messages);

    // One entry that cannot be used costs that focuser its settings, not
    // every other focuser its device number and UniqueID.
    std::vector<std::uint32_t> numbers;
    // Dropped entries are counted as well, so the message gives the entry's true place in the
    // list, starting from 1.
    std::size_t index = 0;
    for (const json& entry : doc["focusers"]) {
        ++index;
        // Read apart from fromJson, so that the message can name the focuser even when another key
        // of the entry throws.
        const std::string serial =
            entry.is_object() && entry.contains("serialNumber") && entry["serialNumber"].is_string()
                ? entry["serialNumber"].get<std::string>()
                : std::string();
        try {
            auto [key, settings] = fromJson(entry);
            // Both checks come before either collection changes, so a dropped entry does not
            // reserve its device number. The earlier entry wins: of two with number 3, the second
            // is dropped.
            if (std::find(numbers.begin(), numbers.end(), settings.deviceNumber) != numbers.end())
                throw std::runtime_error("device number " + std::to_string(settings.deviceNumber) +
                                         " is an earlier entry's");
            if (focusers_.count(key) > 0) throw std::runtime_error("the serial number is an earlier entry's");
            numbers.push_back(settings.deviceNumber);
            focusers_.emplace(key, settings);
        } catch (const std::exception& e) {
            messages.push_back("the settings file " + path_ + ": entry " + std::to_string(index) +
                               (serial.empty() ? "" : " (serial number " + nbclient::escapeText(serial) + ")") +
                               " dropped: " + e.what());
        }
    }
    if (doc.contains("allowedHosts")) {
        const json& hosts = doc["allowedHosts"];
        // A single value in place of the list is taken as a list of one.
        for (const json& host : hosts.is_array() ? hosts : json::array({hosts})) {
            // A value that is not text is dumped only to show it in the message; it is dropped
            // even if its dump would pass as a host name.
            const std::string name = host.is_string() ? host.get<std::string>()
                                                 : host.dump(-1, ' ', false, json::error_handler_t::replace);
            if (const std::string why = allowedHostProblem(name); !why.empty() || !host.is_string()) {
                messages.push_back("the settings file " + path_ + ": allowed host " + nbclient::escapeText(name) +
                                   " dropped: " + (why.empty() ? "not text" : why));
                continue;
            }
            allowedHosts_.push_back(name);
        }
    }
    return Loaded::Read;
}

// Runs with mutex_ held by load(), so it must not lock it again. The rename keeps the bytes under
// the new name and leaves path_ free for the next save().
SettingsFile::Loaded SettingsFile::setAside(const std::string& problem, std::vector<std::string>& messages) {
    const std::string aside = path_ + ".corrupt-" + timeStamp();
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
        messages.push_back("the settings file " + path_ + " is corrupt (" + problem +
                           ") and cannot be set aside: " + std::strerror(errno));
        return Loaded::Failed;
    }
    messages.push_back("the settings file " + path_ + " is corrupt (" + problem + "); set aside as " + aside +
                       ", starting with defaults");
    return Loaded::SetAside;
}

std::vector<std::string> SettingsFile::allowedHosts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return allowedHosts_;
}

std::optional<FocuserSettings> SettingsFile::find(const std::string& serialNumber) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = focusers_.find(nbclient::storableText(serialNumber));
    if (it == focusers_.end()) return std::nullopt;
    return it->second;
}

// Covers every stored focuser, attached at the moment or not.
std::vector<std::uint32_t> SettingsFile::usedNumbers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::uint32_t> numbers;
    for (const auto& [serial, settings] : focusers_) numbers.push_back(settings.deviceNumber);
    return numbers;
}

// Replaces an existing entry whole. Unlike load(), it checks neither the values nor whether the
// device number is in use; the caller has to.
void SettingsFile::put(const std::string& serialNumber, const FocuserSettings& settings) {
    std::lock_guard<std::mutex> guard(mutex_);
    focusers_[nbclient::storableText(serialNumber)] = settings;
}

bool SettingsFile::save(std::string& error) const {
    if (path_.empty()) return true;
    // Held from the snapshot to the rename, or a slow save could put an older snapshot over a
    // newer one. holdWrites() takes this lock and keeps it, so a save() after it waits here for
    // good.
    std::lock_guard<std::mutex> writing(writeMutex_);
    json doc = {{"format", kFormat}, {"focusers", json::array()}};
    {
        // Held only while doc is filled, so find() and put() do not wait for the disk.
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [serial, settings] : focusers_) doc["focusers"].push_back(toJson(serial, settings));
        if (!allowedHosts_.empty()) doc["allowedHosts"] = allowedHosts_;
    }
    // Keys and names are storable text already; replace, not throw, should
    // anything else slip through.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // In the same directory, because rename() cannot cross file systems. mkstemp fills in the six
    // X's in place, so temp names the real file afterwards.
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // The data must be on the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // close() may change errno, so the reason of a failed write is kept here; a failed rename
    // reports its own.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the directory does not fail the save, for the new file is in place
    // already.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::string defaultSettingsPath(std::string& error) {
    std::string base;
    // An empty or relative value counts as not set and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        error = "neither XDG_CONFIG_HOME nor HOME names an absolute directory; give the settings file with --config";
        return {};
    }
    const std::string dir = base + "/nbfocuser";
    // Made here because save() makes no directories and its mkstemp would fail without this one.
    if (!makeDirectories(dir)) {
        error = "cannot make the directory " + dir + ": " + std::strerror(errno);
        return {};
    }
    return dir + "/alpaca.json";
}

}  // namespace nbalpaca
