/*
 * Answers the requests under /setup: the page, its assets, and a JSON interface that lists the
 * focusers, reports their status and settings, and changes them. handle() sorts by path and method
 * and looks the focuser up in devices_; reading goes to status() or settings(), and a change
 * reaches change() only once trusted() has agreed. Refused paths and methods get 403, a fault in a
 * change's body 400 or 415, a failed focuser command 502, and settings that could not be updated
 * 500.
 */
#include "setup_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "alpaca_params.h"
#include "chart_library.h"
#include "result_names.h"
#include "text_rule.h"
#include "web_assets.h"

namespace nbalpaca {
namespace {

using nlohmann::json;

// The device number and one word follow, as in /setup/v1/focuser/0/status.
constexpr const char* kPrefix = "/setup/v1/focuser/";

// The page loads its script and style from here and nothing else.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The replace handler puts a substitute character for bytes that are not valid UTF-8, where the
// default would throw while the answer is built. no-store keeps browsers from showing an old
// status.
Answer jsonAnswer(int status, const json& body) {
    Answer answer;
    answer.status = status;
    answer.contentType = "application/json; charset=utf-8";
    answer.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

Answer jsonError(int status, const std::string& message) { return jsonAnswer(status, {{"error", message}}); }

Answer forbidden(const std::string& why) {
    Answer answer = textAnswer(403, why);
    return answer;
}

// Cache-Control must stay the last header, because handle() replaces headers.back() for the chart
// library. no-cache lets a browser keep its copy but makes it ask before using it.
Answer asset(const WebAsset& file) {
    Answer answer;
    answer.contentType = file.contentType;
    answer.body.assign(reinterpret_cast<const char*>(file.data), file.size);
    answer.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Referrer-Policy", "no-referrer");
    answer.headers.emplace_back("Cache-Control", "no-cache");
    return answer;
}

// null lets the page tell a sensor without a value from a real 0.
json optionalNumber(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

// Without the step through unsigned char, a byte above 127 could reach tolower as a negative
// number, which it does not accept.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Points of history in one status answer: the page asks again for the
// rest, so an answer stays small whatever the span.
constexpr std::size_t kHistoryPerAnswer = 600;

// The unit of "since", "now" and the time in each history point.
std::int64_t epochMs(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

SetupApi::SetupApi(DeviceTable& devices, ServerInfo info) : devices_(devices), info_(std::move(info)) {}

// Keeps pages of other sites from driving the focuser through the user's browser. A browser sends
// a custom header to another site only after that site has agreed to it, so the header is asked
// for first and Origin, where given, must name this server.
bool SetupApi::trusted(const Request& request, std::string& why) const {
    if (request.requestedWith != kSetupRequestHeader) {
        why = "changes come from the setup page only (X-Requested-With is missing)";
        return false;
    }
    if (!request.origin.empty() && lower(request.origin) != "http://" + lower(request.host)) {
        why = "the request comes from another site (" + request.origin + ")";
        return false;
    }
    return true;
}

// The order of the tests matters: the dygraphs paths also begin with /setup/assets/ and have to be
// caught before the general assets.
Answer SetupApi::handle(const Request& request) {
    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (path == "/setup" || path == "/setup/") {
        if (!get) return forbidden("the setup page takes GET");
        return page(request);
    }
    if (path.rfind("/setup/assets/dygraphs/", 0) == 0) {
        const ChartFile chart = chartLibraryFile(path.substr(std::string("/setup/assets/dygraphs/").size()));
        // As for every other file the setup pages do not have: 403.
        if (!get || !chart.contentType) return forbidden("no such file: " + path);
        // A content type without bytes stands for a known library file that this computer does not
        // have, hence a message of its own.
        if (!chart.bytes) return forbidden("the chart library is not installed (libjs-dygraphs)\n");
        // Called with no data, only for the common headers; the file itself goes into sharedBody.
        Answer answer = asset(WebAsset{"", chart.contentType, nullptr, 0});
        answer.sharedBody = chart.bytes;
        // Replaces the no-cache that asset() put last, so a browser may keep the library for a day
        // (86400 seconds).
        answer.headers.back() = {"Cache-Control", "max-age=86400"};
        return answer;
    }
    if (path.rfind("/setup/assets/", 0) == 0) {
        const WebAsset* file = findWebAsset(path.substr(std::string("/setup/assets/").size()));
        // The page is an asset as well, but it is served by page() under its own addresses and
        // refused here.
        if (!get || !file || std::string(file->name) == "setup.html") return forbidden("no such file: " + path);
        return asset(*file);
    }
    if (path == "/setup/v1/focusers") {
        if (!get) return forbidden("GET only");
        return focusers();
    }
    if (path.rfind(kPrefix, 0) != 0) return forbidden("no such setup page: " + path);
    const std::string rest = path.substr(std::string(kPrefix).size());
    const std::size_t slash = rest.find('/');
    // "3/status" gives number 3 and the word "status". Without a slash, substr takes the whole
    // rest, so a bare "3" finds its focuser and is then refused by the test for the slash.
    const auto number = parseUint32(rest.substr(0, slash));
    FocuserDevice* device = number ? devices_.find(*number) : nullptr;
    if (!device || slash == std::string::npos) return forbidden("no such focuser: " + path);
    const std::string what = rest.substr(slash + 1);
    if (get) {
        // The same page for every focuser, for page() does not look at the request.
        if (what == "setup") return page(request);
        if (what == "status") return status(request, *device);
        if (what == "settings") return settings(*device);
        return forbidden("no such setup page: " + path);
    }
    if (request.method != "PUT" && request.method != "POST") return forbidden("no such setup method");
    // change() treats a word other than halt, zero, sync and move as settings, so a new word needs
    // a branch there as well as a place in this list.
    if (what != "settings" && what != "move" && what != "halt" && what != "sync" && what != "zero")
        return forbidden("no such setup method: " + path);
    std::string why;
    if (!trusted(request, why)) return forbidden(why);
    return change(request, *device, what);
}

Answer SetupApi::page(const Request&) { return asset(*findWebAsset("setup.html")); }

Answer SetupApi::focusers() {
    json list = json::array();
    for (FocuserDevice* d : devices_.all()) {
        const nbclient::FocuserIdentity id = d->identity();
        // Local copies, so that the fields of one entry come from a single reading of the
        // settings.
        const FocuserSettings s = d->settings();
        list.push_back({{"deviceNumber", d->number()},
                        {"uniqueId", s.uniqueId},
                        {"name", s.name},
                        {"serialNumber", nbclient::escapeText(d->serialNumber())},
                        {"friendlyName", nbclient::escapeText(id.friendlyName)},
                        {"model", nbclient::escapeText(id.model)},
                        {"generation", id.generation},
                        {"protocolVersion", nbclient::dottedVersion(id.version.protocolVersion)},
                        {"hardwareVersion", nbclient::dottedVersion(id.version.hardwareVersion)},
                        {"firmwareVersion", nbclient::dottedVersion(id.version.firmwareVersion)}});
    }
    return jsonAnswer(200, {{"server", "nbfocuser-alpaca"},
                            {"version", info_.version},
                            {"sdkVersion", info_.sdkVersion},
                            {"focusers", list}});
}

Answer SetupApi::status(const Request& request, FocuserDevice& device) {
    // 0 asks for the history from its beginning. A value that is not a plain number counts as 0
    // too, so "12x" gets everything.
    std::int64_t since = 0;
    if (const std::string* text = findParam(request, "since")) {
        // Milliseconds since the epoch: beyond 32 bits, so read here.
        for (char c : *text) {
            // Stops before the next step could overflow: the largest since let through is
            // INT64_MAX / 10 - 10, and ten times that plus 9 still fits.
            if (c < '0' || c > '9' || since > INT64_MAX / 10 - 10) {
                since = 0;
                break;
            }
            since = since * 10 + (c - '0');
        }
    }
    const StatusSample now = device.read();
    // These three keys are in every answer. Position and sensor values come only with NB_SUCCESS
    // and "error" only without it; the HTTP status is 200 in both cases, so a client has to look
    // at "result".
    json body = {{"connected", device.connected()}, {"attached", device.attached()}, {"result", now.result}};
    if (now.result == NB_SUCCESS) {
        const nbclient::Reading& r = now.reading;
        body["position"] = r.position;
        body["moving"] = r.moving;
        body["stalled"] = r.stalled;
        body["temperature"] = optionalNumber(r.temperature);
        body["thermistor"] = optionalNumber(r.thermistor);
        body["sensor"] = optionalNumber(r.sensor);
        body["secondThermistor"] = optionalNumber(r.secondThermistor);
    } else {
        body["error"] = nbclient::resultText(now.result) + ": " + device.goneText();
    }
    json history = json::array();
    bool more = false;
    // Counts on history() giving the oldest points first, so that a client can pass the last time
    // it received as "since" and go on from there. 1500 new points take three answers, of 600, 600
    // and 300.
    for (const HistoryPoint& point : device.history()) {
        const std::int64_t at = epochMs(point.at);
        if (at <= since) continue;
        // Tested before adding, so "more" is true only if a further point exists: exactly 600 new
        // points leave it false.
        if (history.size() == kHistoryPerAnswer) {
            more = true;
            break;
        }
        // Each point is an array of time, position and temperature, the last being null where
        // there is none.
        history.push_back({at, point.position, optionalNumber(point.temperature)});
    }
    body["history"] = history;
    body["more"] = more;
    // Comes from the same kind of clock as the points, so a page can place them even if the
    // browser's own clock is off.
    body["now"] = epochMs(std::chrono::system_clock::now());
    return jsonAnswer(200, body);
}

// Also the answer to a successful change, which shows the page the values as they now stand. The
// last two keys give a form the choices and the length limit to keep to.
Answer SetupApi::settings(FocuserDevice& device) {
    const FocuserSettings s = device.settings();
    json fields = json::object();
    for (nbclient::StatusRole role : nbclient::kStatusRoles)
        fields[nbclient::roleName(role)] = s.statusFields.field(role);
    return jsonAnswer(200, {{"name", s.name},
                            {"maxStep", s.maxStep},
                            {"maxIncrement", s.maxIncrement},
                            {"stepSize", s.stepSize},
                            {"statusFields", fields},
                            {"allowedFields", nbclient::StatusFieldMap::allowedFields()},
                            {"maxNameBytes", kMaxNameBytes}});
}

Answer SetupApi::change(const Request& request, FocuserDevice& device, const std::string& what) {
    json body = json::object();
    // halt and zero need no parameters, so their body is not read.
    if (what != "halt" && what != "zero") {
        // Compares the beginning only, so "application/json; charset=utf-8" passes.
        if (request.contentType.rfind("application/json", 0) != 0) return jsonError(415, "the body must be JSON");
        // With exceptions off, broken text gives a discarded value, which is no object and so ends
        // in the 400 below.
        body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) return jsonError(400, "the body is not a JSON object");
    }
    // A page sends what JavaScript makes of a long number: a float beyond
    // 2^63, or an unsigned one beyond INT64_MAX. Both are whole numbers,
    // held at the edge of what a target can be.
    const auto wholeNumber = [&](const char* key, std::int64_t& out) {
        // A power of two converts to double exactly, and this one is far beyond any 32-bit step.
        constexpr std::int64_t kEdge = std::int64_t{1} << 62;
        // An absent key reads as null here, fails every number test and gives false, so sync
        // without a position is answered with 400.
        const json& v = body[key];
        // Must come before is_number_integer(), which is true for unsigned numbers too. Read as
        // signed, a value above INT64_MAX would turn negative.
        if (v.is_number_unsigned()) {
            out = static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), kEdge));
        } else if (v.is_number_integer()) {
            out = v.get<std::int64_t>();
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            // 1000.0 passes as 1000, 2.5 is refused.
            if (!std::isfinite(d) || std::floor(d) != d) return false;
            // Compared as doubles before the cast, because casting a double outside the range of
            // int64 is undefined.
            out = d >= static_cast<double>(kEdge) ? kEdge : d <= -static_cast<double>(kEdge) ? -kEdge
                                                                                               : static_cast<std::int64_t>(d);
        } else {
            return false;
        }
        return true;
    };
    if (what == "halt") {
        const int result = device.halt();
        if (result != NB_SUCCESS) return jsonError(502, nbclient::resultText(result));
        return jsonAnswer(200, json::object());
    }
    if (what == "zero") {
        const int result = device.setZero();
        if (result != NB_SUCCESS) return jsonError(502, nbclient::resultText(result));
        return jsonAnswer(200, {{"position", 0}});
    }
    if (what == "sync") {
        std::int64_t position = 0;
        const FocuserSettings s = device.settings();
        if (!wholeNumber("position", position) || position < 0 || position > s.maxStep)
            return jsonError(400, "position must be a whole number from 0 to MaxStep (" + std::to_string(s.maxStep) +
                                      ")");
        // The check against 0 and MaxStep, itself a 32-bit number, makes this cast lossless.
        const int result = device.sync(static_cast<std::int32_t>(position));
        if (result != NB_SUCCESS) return jsonError(502, nbclient::resultText(result));
        return jsonAnswer(200, {{"position", position}});
    }
    if (what == "move") {
        std::int64_t target = 0;
        // position wins if the body has both.
        if (body.contains("position")) {
            if (!wholeNumber("position", target)) return jsonError(400, "position must be a whole number");
        } else if (body.contains("distance")) {
            std::int64_t distance = 0;
            if (!wholeNumber("distance", distance)) return jsonError(400, "distance must be a whole number");
            // A distance counts from the position read now, so a focuser under way gets its new
            // target from where it is, not from where it was going.
            const StatusSample now = device.read();
            if (now.result != NB_SUCCESS) return jsonError(502, nbclient::resultText(now.result));
            target = nbclient::relativeTarget(now.reading.position, distance);
        } else {
            return jsonError(400, "give position or distance");
        }
        // A refusal means the request cannot be carried out and gives 400; a bad result comes from
        // the command itself and gives 502. The answer reports moved.target, the target as
        // moveWithinTravel() set it.
        const FocuserDevice::MoveOutcome moved = device.moveWithinTravel(target);
        if (!moved.refusal.empty()) return jsonError(400, moved.refusal);
        if (moved.result != NB_SUCCESS) return jsonError(502, nbclient::resultText(moved.result));
        return jsonAnswer(200, {{"target", moved.target}});
    }
    // Starts from the current settings, so a key not in the body keeps its value. The edits go to
    // this copy, and an error in one key returns before updateSettings(), leaving the others
    // unapplied as well.
    FocuserSettings s = device.settings();
    std::int64_t number = 0;
    if (body.contains("name")) {
        if (!body["name"].is_string()) return jsonError(400, "name must be text");
        s.name = body["name"].get<std::string>();
    }
    // Pointers to members let one loop treat both fields alike. The range test before the cast
    // keeps a number such as 3000000000 from wrapping.
    for (auto [key, field] :
         {std::pair{"maxStep", &FocuserSettings::maxStep}, std::pair{"maxIncrement", &FocuserSettings::maxIncrement}}) {
        if (!body.contains(key)) continue;
        if (!wholeNumber(key, number) || number < INT32_MIN || number > INT32_MAX)
            return jsonError(400, std::string(key) + " must be a whole number");
        s.*field = static_cast<std::int32_t>(number);
    }
    // A lower MaxStep takes MaxIncrement down with it unless both are given.
    if (body.contains("maxStep") && !body.contains("maxIncrement") && s.maxIncrement > s.maxStep)
        s.maxIncrement = s.maxStep;
    if (body.contains("stepSize")) {
        if (!body["stepSize"].is_number()) return jsonError(400, "stepSize must be a number");
        s.stepSize = body["stepSize"].get<double>();
    }
    if (body.contains("statusFields")) {
        const json& fields = body["statusFields"];
        if (!fields.is_object()) return jsonError(400, "statusFields must be an object");
        for (const auto& [role, field] : fields.items()) {
            const auto which = nbclient::roleOf(role);
            if (!which) return jsonError(400, "no status role '" + role + "' (position, moving or stalled)");
            std::string error;
            if (!field.is_string() || !s.statusFields.setField(*which, field.get<std::string>(), error))
                return jsonError(400, field.is_string() ? error : "status fields are names");
        }
    }
    // Checked once all the keys are in, so a MaxStep and a MaxIncrement sent together are judged
    // as a pair.
    if (const std::string problem = checkSettings(s); !problem.empty()) return jsonError(400, problem);
    std::string error;
    if (!devices_.updateSettings(device, s, error)) return jsonError(500, error);
    return settings(device);
}

}  // namespace nbalpaca
