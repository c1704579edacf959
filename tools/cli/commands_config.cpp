// config get and config set FIELD=VALUE...: the record is read, changed
// and written back whole, since the focuser knows no single-field write.
#include "NBFocuser.h"
#include "args.h"
#include "commands.h"
#include "config_fields.h"
#include "device_select.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

using nbclient::ConfigField;
using nbclient::configFieldNames;
using nbclient::configFields;
using nbclient::findConfigField;

// One parsed FIELD=VALUE. The field pointer is borrowed from the lookup, and the value has already
// been checked against that field's width.
struct Assignment {
    const ConfigField* field;
    std::int32_t value;
};

// Checks every word before the caller touches a focuser, so a mistake in the last word prevents
// the whole write. On failure out may already hold the earlier words; the caller must then drop
// it.
bool parseAssignments(const std::vector<std::string>& words, std::vector<Assignment>& out, std::string& error) {
    if (words.empty()) {
        error = "set needs FIELD=VALUE, for instance configByte12=3";
        return false;
    }
    for (const std::string& word : words) {
        // The first '=' splits the word, so "configInt0=1=2" has the value text "1=2", which the
        // number parser refuses.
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
        // The field's width picks the range: 256 is refused for a byte-wide field and accepted for
        // a 32-bit one.
        if (!(field->byteWide ? parseByte(text, field->name, value, error) : parseInt32(text, field->name, value, error)))
            return false;
        // A field named twice is kept twice, in order, so the later value wins when they are
        // applied.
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

// Applies the same field filter as configText, so JSON and plain output show the same fields; a
// change to one rule belongs in both.
Json configJson(const NBFocuserConfig& config, bool generationTwo) {
    Json doc = Json::object();
    for (const ConfigField& field : configFields())
        if (generationTwo || !field.generationTwoOnly) doc[field.name] = config.*field.member;
    return doc;
}

// The focuser, whether it speaks generation 2, and the record it holds now.
bool readFocuserConfig(const Session& session, Target& target, bool& generationTwo, NBFocuserConfig& config,
                       int& status) {
    // On failure status holds the exit status the caller has to return; on success it is not for
    // use.
    if (!selectWithVersion(session, target, status)) return false;
    generationTwo = target.identity.generation == 2;
    if (const int result = NBFocuserGetConfig(target.id(), &config); result != NB_SUCCESS) {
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
    emit(session, Json{{"index", target.index()}, {"generation", generationTwo ? 2 : 1}, {"config", configJson(config, generationTwo)}},
         configText(config, generationTwo));
    return kExitSuccess;
}

// The steps are parse, read, change, write. The record has to be read first because the write
// replaces all of it, and fields not named must go back with the values they had.
int configSet(Session& session, const std::vector<std::string>& words) {
    std::vector<Assignment> assignments;
    std::string error;
    if (!parseAssignments(words, assignments, error)) return usageError(session, error);
    Target target;
    bool generationTwo;
    NBFocuserConfig config{};
    int status;
    if (!readFocuserConfig(session, target, generationTwo, config, status)) return status;
    Json notKept = Json::array();
    std::string notKeptText;
    bool anyKept = false;
    for (const Assignment& a : assignments) {
        // The value goes into the record even when the focuser does not keep the field; the loop
        // only notes which case applies.
        config.*a.field->member = a.value;
        const bool kept = generationTwo || !a.field->generationTwoOnly;
        anyKept = anyKept || kept;
        // A field given twice is listed once: "configByte18=1 configByte18=2" on generation 1
        // names configByte18 a single time.
        if (!kept && notKeptText.find(a.field->name) == std::string::npos) {
            notKept.push_back(a.field->name);
            notKeptText += (notKeptText.empty() ? "" : ", ") + std::string(a.field->name);
        }
    }
    const std::string focuser = "focuser " + std::to_string(target.index());
    // Writing the record back unchanged would report a change that did not happen.
    if (!anyKept)
        return failure(session, focuser + " is of generation 1 and keeps none of " + notKeptText + "; nothing was written",
                       Json{{"notKept", std::move(notKept)}});
    // A mixed request still goes ahead: on generation 1, "configByte12=3 configByte18=1" writes
    // the record and notes that configByte18 is not kept.
    if (!notKeptText.empty()) note(session, focuser + " is of generation 1 and does not keep " + notKeptText);
    if (const int result = NBFocuserSetConfig(target.id(), &config); result != NB_SUCCESS)
        return deviceError(session, "writing the configuration", result);
    // The configuration shown is the record that was sent, not one read back from the focuser.
    emit(session,
         Json{{"index", target.index()},
              {"generation", generationTwo ? 2 : 1},
              {"config", configJson(config, generationTwo)},
              {"notKept", std::move(notKept)}},
         "Focuser " + std::to_string(target.index()) + ": configuration written.\n" + configText(config, generationTwo));
    return kExitSuccess;
}

}  // namespace

int runConfig(Session& session, const CommandArgs& commandArgs) {
    const std::vector<std::string>& args = commandArgs.positional;
    if (args.empty()) return usageError(session, "needs 'get' or 'set FIELD=VALUE...'");
    if (args[0] == "get") {
        if (args.size() != 1) return usageError(session, "get takes no arguments");
        return configGet(session);
    }
    // Drops the word "set" itself; if nothing follows it, parseAssignments refuses the empty list.
    if (args[0] == "set") return configSet(session, std::vector<std::string>(args.begin() + 1, args.end()));
    return usageError(session, "needs 'get' or 'set FIELD=VALUE...', not '" + escapeText(args[0]) + "'");
}

}  // namespace cli
