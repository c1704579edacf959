/*
 * Routes an HTTP request for the management or device URLs to its answer. A request passes general
 * checks on its path and method, then goes either to the management answers or, by device number,
 * to a focuser and a table of member functions. Those functions return an Outcome, which one last
 * step turns into plain text for a refused request or into a JSON envelope for the rest. Two kinds
 * of failure stay apart throughout: a request that cannot be understood gets HTTP 400, while a
 * focuser that cannot comply gets HTTP 200 with an error number in the envelope.
 */
#include "alpaca_api.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "alpaca_params.h"
#include "result_names.h"
#include "text_rule.h"

namespace nbalpaca {

using nlohmann::json;

// Carries one of four results: a value, plain success, an error number with its message, or an
// HTTP refusal. The factories below each set only the fields of their own case, and the defaults
// (status 200, error number 0, no value) mean success. finish() looks at httpStatus first, so the
// envelope fields count only when it is 200.
struct AlpacaApi::Outcome {
    int httpStatus = 200;
    std::string text;  // the body of an answer other than 200
    // Told apart from value itself, since a default json is null: without this flag "no value" and
    // "a null value" would look the same.
    bool hasValue = false;
    json value;
    int errorNumber = 0;
    std::string errorMessage;

    static Outcome of(json v) {
        Outcome o;
        o.hasValue = true;
        o.value = std::move(v);
        return o;
    }
    static Outcome done() { return Outcome{}; }
    // httpStatus stays 200 here: the client finds the failure in ErrorNumber, not in the HTTP
    // status.
    static Outcome error(int number, std::string message) {
        Outcome o;
        o.errorNumber = number;
        o.errorMessage = std::move(message);
        return o;
    }
    static Outcome badRequest(std::string message) {
        Outcome o;
        o.httpStatus = 400;
        o.text = std::move(message);
        return o;
    }
};

namespace {

using Outcome = AlpacaApi::Outcome;

// Splits after the leading slash, so "/api/v1/focuser/0/position" gives five parts. Empty parts
// are kept: a trailing slash adds a sixth, empty one, and device() then refuses the URL by its
// count.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    parts.reserve(6);  // a device URL's five, without growing
    // Skips the leading slash, which would otherwise yield an empty first part.
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

bool hasUpperCase(const std::string& text) {
    for (const char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// HEAD counts as a read, so it passes the same method checks and runs the same members as GET.
bool isGet(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// Maps a library result into the driver error range by adding it to the base: a result of 3 would
// become 0x503. Callers must have ruled out NB_SUCCESS. The two results that can mean the device
// is no longer there also get the device's own text about that.
Outcome driverError(const FocuserDevice& device, int result) {
    std::string message = nbclient::resultText(result);
    if (result == NB_ERROR_COMMUNICATION || result == NB_ERROR_INVALID_ID) message += ": " + device.goneText();
    return Outcome::error(kDriverErrorBase + result, message);
}

// A required PUT parameter: its value, or the 400 answer in missing.
const std::string* required(const Request& request, const char* name, Outcome& missing) {
    // The pointer leads into the request, so it is good only as long as the request is. missing is
    // written only when the parameter is absent; callers return it only after a null result.
    const std::string* value = findParam(request, name);
    if (!value) missing = Outcome::badRequest(std::string("missing parameter ") + name);
    return value;
}

std::string isoTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps just the part below one second, since the whole seconds are printed from
    // the time_t.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // UTC, as the closing Z promises; the reentrant form is used because it fills the caller's tm
    // instead of a shared one.
    gmtime_r(&seconds, &tm);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // strftime returned the length written, so the fraction lands on its terminating null. Three
    // padded digits keep 7 ms as ".007Z" rather than ".7Z".
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
    return text;
}

// Bit flags, so that a member can allow both: kGet | kPut is 3, and member() tests one bit of it.
enum Methods : unsigned { kGet = 1, kPut = 2 };

// One row of the member table. member() checks methods and needsConnection before it calls run, so
// the functions themselves need not repeat those checks.
struct Member {
    unsigned methods;
    bool needsConnection;  // 0x407 until the client has connected
    std::function<Outcome(const Request&, FocuserDevice&, const ServerInfo&)> run;
};

// Takes one reading and hands it to use, or turns a failed read into a driver error without
// calling use. Whatever use builds therefore comes from a single moment of the focuser.
Outcome readThen(FocuserDevice& device, const std::function<Outcome(const nbclient::Reading&)>& use) {
    const StatusSample now = device.read();
    if (now.result != NB_SUCCESS) return driverError(device, now.result);
    return use(now.reading);
}

// The parameters are checked although no command is ever run: a malformed request must get 400,
// and only a well-formed one the "not implemented" error.
Outcome notImplementedCommand(const Request& request) {
    Outcome missing;
    const std::string* command = required(request, "Command", missing);
    if (!command) return missing;
    const std::string* raw = required(request, "Raw", missing);
    if (!raw) return missing;
    if (!parseBool(*raw)) return Outcome::badRequest("Raw must be true or false, not '" + *raw + "'");
    return Outcome::error(kNotImplemented, "this focuser takes no raw commands");
}

// Built once, at the first call, and constant afterwards, so requests on several threads can share
// it without a lock. The functions capture nothing and get all they work on as arguments. Keys are
// in lower case, like the paths that handle() lets through.
const std::map<std::string, Member>& members() {
    static const std::map<std::string, Member> table = {
        {"connected",
         {kGet | kPut, false,
          [](const Request& r, FocuserDevice& d, const ServerInfo&) {
              if (isGet(r)) return Outcome::of(d.connected());
              Outcome missing;
              const std::string* text = required(r, "Connected", missing);
              if (!text) return missing;
              // An optional bool: the test for emptiness must come before the test of the value,
              // or unreadable text would be taken for a wish.
              const auto wanted = parseBool(*text);
              if (!wanted) return Outcome::badRequest("Connected must be true or false, not '" + *text + "'");
              if (!*wanted) {
                  d.disconnect();
                  return Outcome::done();
              }
              const int result = d.connect();
              return result == NB_SUCCESS ? Outcome::done() : driverError(d, result);
          }}},
        {"connect",
         {kPut, false,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              const int result = d.connect();
              return result == NB_SUCCESS ? Outcome::done() : driverError(d, result);
          }}},
        {"disconnect",
         {kPut, false,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              d.disconnect();
              return Outcome::done();
          }}},
        // connect and disconnect have finished by the time they answer.
        {"connecting",
         {kGet, false, [](const Request&, FocuserDevice&, const ServerInfo&) { return Outcome::of(false); }}},
        {"description",
         {kGet, false,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              const nbclient::FocuserIdentity id = d.identity();
              // Shown as every front end shows a focuser's own text.
              return Outcome::of(nbclient::escapeText(id.model) + " focuser, serial number " +
                                 nbclient::escapeText(d.serialNumber()));
          }}},
        {"driverinfo",
         {kGet, false,
          [](const Request&, FocuserDevice&, const ServerInfo& info) {
              return Outcome::of("nbfocuser-alpaca " + info.version +
                                 ": ASCOM Alpaca server for NimboFocuser focusers (NBFocuser SDK " + info.sdkVersion +
                                 ")");
          }}},
        {"driverversion",
         {kGet, false,
          [](const Request&, FocuserDevice&, const ServerInfo& info) { return Outcome::of(info.version); }}},
        {"interfaceversion",
         {kGet, false,
          [](const Request&, FocuserDevice&, const ServerInfo&) { return Outcome::of(kInterfaceVersion); }}},
        {"name",
         {kGet, false,
          [](const Request&, FocuserDevice& d, const ServerInfo&) { return Outcome::of(d.settings().name); }}},
        {"supportedactions",
         {kGet, false, [](const Request&, FocuserDevice&, const ServerInfo&) { return Outcome::of(json::array()); }}},
        {"action",
         {kPut, false,
          [](const Request& r, FocuserDevice&, const ServerInfo&) {
              Outcome missing;
              const std::string* action = required(r, "Action", missing);
              // The short circuit keeps missing at the first absent parameter: when both are
              // absent, the answer names Action.
              if (!action || !required(r, "Parameters", missing)) return missing;
              return Outcome::error(kActionNotImplemented, "the action '" + *action + "' is not implemented");
          }}},
        {"commandblind",
         {kPut, false, [](const Request& r, FocuserDevice&, const ServerInfo&) { return notImplementedCommand(r); }}},
        {"commandbool",
         {kPut, false, [](const Request& r, FocuserDevice&, const ServerInfo&) { return notImplementedCommand(r); }}},
        {"commandstring",
         {kPut, false, [](const Request& r, FocuserDevice&, const ServerInfo&) { return notImplementedCommand(r); }}},
        {"devicestate",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              return readThen(d, [](const nbclient::Reading& reading) {
                  json state = json::array();
                  state.push_back({{"Name", "IsMoving"}, {"Value", reading.moving}});
                  state.push_back({{"Name", "Position"}, {"Value", reading.position}});
                  // The entry is left out when the reading has no temperature, so the list has
                  // three or four entries.
                  if (reading.temperature) state.push_back({{"Name", "Temperature"}, {"Value", *reading.temperature}});
                  state.push_back({{"Name", "TimeStamp"}, {"Value", isoTimeNow()}});
                  return Outcome::of(state);
              });
          }}},
        {"absolute", {kGet, true, [](const Request&, FocuserDevice&, const ServerInfo&) { return Outcome::of(true); }}},
        {"ismoving",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              return readThen(d, [](const nbclient::Reading& r) { return Outcome::of(r.moving); });
          }}},
        {"position",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              return readThen(d, [](const nbclient::Reading& r) { return Outcome::of(r.position); });
          }}},
        {"temperature",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              return readThen(d, [](const nbclient::Reading& r) {
                  // Having no temperature is an error here, since this member has nothing else to
                  // answer with; devicestate just omits it.
                  if (!r.temperature) return Outcome::error(kNotImplemented, "the focuser reports no temperature");
                  return Outcome::of(*r.temperature);
              });
          }}},
        {"maxstep",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) { return Outcome::of(d.settings().maxStep); }}},
        {"maxincrement",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) { return Outcome::of(d.settings().maxIncrement); }}},
        {"stepsize",
         {kGet, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              // Read once, so that the value tested is the value sent. Zero or less stands for a
              // step size nobody has set.
              const double size = d.settings().stepSize;
              if (size <= 0)
                  return Outcome::error(kNotImplemented, "the step size is not known (set it on the setup page)");
              return Outcome::of(size);
          }}},
        {"tempcompavailable",
         {kGet, true, [](const Request&, FocuserDevice&, const ServerInfo&) { return Outcome::of(false); }}},
        {"tempcomp",
         {kGet | kPut, true,
          [](const Request& r, FocuserDevice&, const ServerInfo&) {
              if (isGet(r)) return Outcome::of(false);
              // Dereferenced without a test because checkParameters() has already refused a PUT
              // whose TempComp is absent or unreadable. Calling this function by another way than
              // member() would break that.
              const bool on = parseBool(*findParam(r, "TempComp")).value();
              // Switching off what is already off succeeds; only true asks for something the
              // focuser lacks.
              if (on) return Outcome::error(kNotImplemented, "this focuser has no temperature compensation");
              return Outcome::done();
          }}},
        {"halt",
         {kPut, true,
          [](const Request&, FocuserDevice& d, const ServerInfo&) {
              const int result = d.halt();
              return result == NB_SUCCESS ? Outcome::done() : driverError(d, result);
          }}},
        {"move",
         {kPut, true,
          [](const Request& r, FocuserDevice& d, const ServerInfo&) {
              // Relies on checkParameters() as tempcomp does: Position is known to be present and
              // to fit 32 bits.
              const std::int32_t wanted = parseInt32(*findParam(r, "Position")).value();
              const FocuserDevice::MoveOutcome moved = d.moveWithinTravel(wanted);
              // The refusal is looked at before the result: a text there means the target was
              // turned down and becomes the invalid value error 0x401, while a failing result
              // becomes a driver error.
              if (!moved.refusal.empty()) return Outcome::error(kInvalidValue, moved.refusal);
              return moved.result == NB_SUCCESS ? Outcome::done() : driverError(d, moved.result);
          }}},
    };
    return table;
}

// Parameters checked before the connection: a request the server cannot
// read is a 400 whatever the focuser's state.
std::optional<Outcome> checkParameters(const Request& request, const std::string& name) {
    // Only PUT requests carry these parameters; a GET of tempcomp must pass without one.
    if (request.method != "PUT") return std::nullopt;
    Outcome missing;
    if (name == "move") {
        const std::string* text = required(request, "Position", missing);
        if (!text) return missing;
        // Only the 32-bit range is judged here. 2147483648 gets 400, while 2147483647 passes and
        // is left to moveWithinTravel() to accept or refuse.
        if (!parseInt32(*text))
            return Outcome::badRequest("Position must be a whole number within 32 bits, not '" + *text + "'");
    } else if (name == "tempcomp") {
        const std::string* text = required(request, "TempComp", missing);
        if (!text) return missing;
        if (!parseBool(*text)) return Outcome::badRequest("TempComp must be true or false, not '" + *text + "'");
    }
    return std::nullopt;
}

}  // namespace

// Keeps a reference to the table, not a copy, so the table must outlive this object.
AlpacaApi::AlpacaApi(DeviceTable& devices, ServerInfo info) : devices_(devices), info_(std::move(info)) {}

Answer AlpacaApi::handle(const Request& request) {
    const std::string& path = request.path;
    // Comes before any routing, so the rule holds for management and device paths alike and later
    // comparisons can be exact.
    if (hasUpperCase(path)) return textAnswer(400, "Alpaca URLs are in lower case: " + path);
    if (request.method != "GET" && request.method != "HEAD" && request.method != "PUT")
        return textAnswer(400, "Alpaca takes GET and PUT, not " + request.method);
    // rfind from position 0 can match only at the start, which makes this a prefix test. Every
    // other path goes to device(), which refuses what does not have its shape; "/management"
    // without the closing slash ends there too.
    if (path.rfind("/management/", 0) == 0) return management(request, path);
    return device(request, path);
}

// Turns an Outcome into the answer sent. A refusal leaves early as text, so it carries no
// transaction numbers and does not advance the server's counter.
Answer AlpacaApi::finish(const Request& request, const Outcome& outcome) {
    if (outcome.httpStatus != 200) return textAnswer(outcome.httpStatus, outcome.text);
    // One envelope per thread, kept from answer to answer: its keys and map
    // nodes are made once, and each answer only sets the values.
    static const std::string kValue = "Value", kClient = "ClientTransactionID", kServer = "ServerTransactionID",
                             kNumber = "ErrorNumber", kMessage = "ErrorMessage";
    // Being per thread, it needs no lock while it is filled and dumped. What one answer sets is
    // still there for the next, so every field must be set or erased each time.
    thread_local json body = {{kClient, 0}, {kServer, 0}, {kNumber, 0}, {kMessage, ""}};
    if (outcome.hasValue)
        body[kValue] = outcome.value;
    else
        body.erase(kValue);
    body[kClient] = clientTransactionId(request);
    // The atomic increment gives each answer its own number across threads, starting at 1. The
    // result of the increment is stored, since a separate load could see another thread's number.
    body[kServer] = ++serverTransaction_;
    body[kNumber] = outcome.errorNumber;
    // Assigns into the string already there, so its buffer can be reused. get_ref throws if the
    // field holds another type, which is why the envelope starts with an empty string and not
    // null.
    body[kMessage].get_ref<std::string&>() = outcome.errorMessage;
    Answer answer;
    answer.contentType = "application/json; charset=utf-8";
    // Messages can repeat text from the request. With the replace handler, bytes that are not
    // valid UTF-8 become replacement characters; the default handler would throw.
    answer.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer;
}

Answer AlpacaApi::management(const Request& request, const std::string& path) {
    if (!isGet(request)) return textAnswer(400, "the management API takes GET only");
    if (path == "/management/apiversions") return finish(request, Outcome::of(json::array({1})));
    if (path == "/management/v1/description") {
        return finish(request, Outcome::of({{"ServerName", "nbfocuser-alpaca"},
                                            {"Manufacturer", "NimboFocuser"},
                                            {"ManufacturerVersion", info_.version},
                                            {"Location", ""}}));
    }
    if (path == "/management/v1/configureddevices") {
        // Made an array explicitly, so that a server with no focusers answers [] and not null.
        json list = json::array();
        for (FocuserDevice* d : devices_.all()) {
            // One copy for both fields, so that the name and the UniqueID come from the same state
            // of the settings.
            const FocuserSettings s = d->settings();
            list.push_back({{"DeviceName", s.name},
                            {"DeviceType", "Focuser"},
                            {"DeviceNumber", d->number()},
                            {"UniqueID", s.uniqueId}});
        }
        return finish(request, Outcome::of(list));
    }
    return textAnswer(400, "no such management method: " + path);
}

Answer AlpacaApi::device(const Request& request, const std::string& path) {
    // The parts are checked from left to right, and each refusal names the first thing that is
    // wrong. The count comes first because the indexing after it depends on it.
    const std::vector<std::string> parts = segments(path);
    // api, v1, type, number, member
    if (parts.size() != 5 || parts[0] != "api" || parts[1] != "v1")
        return textAnswer(400, "not an Alpaca device URL: " + path + " (/api/v1/focuser/NUMBER/MEMBER)");
    if (parts[2] != "focuser") return textAnswer(400, "this server serves focusers only, not '" + parts[2] + "'");
    // Digits only: "-1" and an empty part are refused, while "007" is device 7.
    const auto number = parseUint32(parts[3]);
    if (!number) return textAnswer(400, "'" + parts[3] + "' is not a device number");
    // The pointer can be used without holding the table's lock, since devices are never removed
    // from it.
    FocuserDevice* focuser = devices_.find(*number);
    if (!focuser) return textAnswer(400, "no focuser has the device number " + parts[3]);
    return finish(request, member(request, *focuser, parts[4]));
}

// Checks in a fixed order: the name, the method, the parameters, the connection, and only then the
// call. A PUT of move with the Position "abc" thus gets 400 even when the focuser is not
// connected.
AlpacaApi::Outcome AlpacaApi::member(const Request& request, FocuserDevice& device, const std::string& name) {
    const auto& table = members();
    const auto it = table.find(name);
    if (it == table.end()) return Outcome::badRequest("a focuser has no member '" + name + "'");
    const Member& m = it->second;
    // Picks the one bit for this request and tests it against the row. The message can name a
    // single method because a row that allows both never gets here.
    if (!(m.methods & (isGet(request) ? kGet : kPut)))
        return Outcome::badRequest(name + " takes " + (m.methods & kGet ? "GET" : "PUT") + ", not " + request.method);
    if (auto bad = checkParameters(request, name)) return *bad;
    if (m.needsConnection && !device.connected()) {
        // Separates a client that never connected, or has disconnected, from a focuser that
        // dropped out: the first gets 0x407, the second another try.
        if (!device.wantedConnection())
            return Outcome::error(kNotConnected, "the focuser is not connected (PUT connected or connect first)");
        // Connected, but gone: a read takes it up again if it is back.
        const StatusSample now = device.read();
        if (now.result != NB_SUCCESS) return driverError(device, now.result);
    }
    // Reached with a live connection as last seen, or for a member that needs none; a focuser lost
    // since then shows up in the function's own result.
    return m.run(request, device, info_);
}

}  // namespace nbalpaca
