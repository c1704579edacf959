// config get and config set FIELD=VALUE...: the record is read, changed
// and written back whole, since the focuser knows no single-field write.
#include "NBFocuser.h"
#include "args.h"
#include "commands.h"
#include "config_fields.h"
#include "device/generation.h"
#include "device_select.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

struct Assignment {
    const ConfigField* field;
    std::int32_t value;
};

bool parseAssignments(const std::vector<std::string>& words, std::vector<Assignment>& out, std::string& error) {
    if (words.empty()) {
        error = "set needs FIELD=VALUE, for instance configByte12=3";
        return false;
    }
    for (const std::string& word : words) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "'" + escapeText(word) + "' is not FIELD=VALUE";
            return false;
        }
        const std::string name = word.substr(0, eq);
        const ConfigField* field = findConfigField(name);
        if (!field) {
            error = "unknown field '" + escapeText(name) + "'; the fields are " + configFieldNames();
            return false;
        }
        std::int32_t value;
        const std::string text = word.substr(eq + 1);
        if (!(field->byteWide ? parseByte(text, field->name, value, error) : parseInt32(text, field->name, value, error)))
            return false;
        out.push_back({field, value});
    }
    return true;
}

// The record's fields that the focuser keeps, in order.
std::string configText(const NBFocuserConfig& config, bool generationTwo) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const ConfigField& field : configFields())
        if (generationTwo || !field.generationTwoOnly) lines.emplace_back(field.name, std::to_string(config.*field.member));
    return fieldLines(lines);
}

json::Value configJson(const NBFocuserConfig& config, bool generationTwo) {
    json::Value doc = json::Value::object();
    for (const ConfigField& field : configFields())
        if (generationTwo || !field.generationTwoOnly) doc.set(field.name, config.*field.member);
    return doc;
}

// The focuser, whether it speaks generation 2, and the record it holds now.
bool readFocuserConfig(const Session& session, Target& target, bool& generationTwo, NBFocuserConfig& config,
                       int& status) {
    NBFocuserVersion version{};
    if (!selectWithVersion(session, target, version, status)) return false;
    generationTwo = nbf::generationOf(version.protocolVersion) == nbf::Generation::Two;
    if (const int result = NBFocuserGetConfig(target.id, &config); result != NB_SUCCESS) {
        status = deviceError(session, "reading the configuration", result);
        return false;
    }
    return true;
}

int configGet(Session& session) {
    Target target;
    bool generationTwo;
    NBFocuserConfig config{};
    int status;
    if (!readFocuserConfig(session, target, generationTwo, config, status)) return status;
    json::Value doc = json::Value::object();
    doc.set("index", target.index).set("generation", generationTwo ? 2 : 1).set("config", configJson(config, generationTwo));
    emit(session, doc, configText(config, generationTwo));
    return kExitSuccess;
}

int configSet(Session& session, const std::vector<std::string>& words) {
    std::vector<Assignment> assignments;
    std::string error;
    if (!parseAssignments(words, assignments, error)) return usageError(session, error);
    Target target;
    bool generationTwo;
    NBFocuserConfig config{};
    int status;
    if (!readFocuserConfig(session, target, generationTwo, config, status)) return status;
    json::Value notKept = json::Value::array();
    std::string notKeptText;
    for (const Assignment& a : assignments) {
        config.*a.field->member = a.value;
        if (!generationTwo && a.field->generationTwoOnly && notKeptText.find(a.field->name) == std::string::npos) {
            notKept.push(a.field->name);
            notKeptText += (notKeptText.empty() ? "" : ", ") + std::string(a.field->name);
        }
    }
    if (!notKeptText.empty())
        note(session, "focuser " + std::to_string(target.index) + " is of generation 1 and does not keep " + notKeptText);
    if (const int result = NBFocuserSetConfig(target.id, &config); result != NB_SUCCESS)
        return deviceError(session, "writing the configuration", result);
    json::Value doc = json::Value::object();
    doc.set("index", target.index)
        .set("generation", generationTwo ? 2 : 1)
        .set("config", configJson(config, generationTwo))
        .set("notKept", std::move(notKept));
    emit(session, doc, "Focuser " + std::to_string(target.index) + ": configuration written.\n" + configText(config, generationTwo));
    return kExitSuccess;
}

}  // namespace

int runConfig(Session& session, const std::vector<std::string>& args) {
    if (args.empty()) return usageError(session, "needs 'get' or 'set FIELD=VALUE...'");
    if (args[0] == "get") {
        if (args.size() != 1) return usageError(session, "get takes no arguments");
        return configGet(session);
    }
    if (args[0] == "set") return configSet(session, std::vector<std::string>(args.begin() + 1, args.end()));
    return usageError(session, "needs 'get' or 'set FIELD=VALUE...', not '" + escapeText(args[0]) + "'");
}

}  // namespace cli
