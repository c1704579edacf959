/*
 * Turns the words of a command line into settings, a command and its arguments. parseCommandLine()
 * walks the words once, finds each option in the kSpecs table by name or letter, works out its
 * value and passes both to apply(). That stores options of every command in Options and those of a
 * single command in the CommandLine, where CommandArgs looks them up later. A failing step writes
 * its message to error and returns false or null, which ends the parse.
 */
#include "options.h"

#include <cctype>
#include <cstring>

#include "args.h"
#include "escape.h"

namespace cli {
namespace {

enum class Arg { None, Required, Optional };  // Optional: only as --name=value, as getopt_long has it

// A row decides how an option is parsed and where its value goes. A new row with a null command
// also needs a branch in apply(), or the option would be accepted and have no effect; a row with a
// command needs none.
struct Spec {
    const char* name;     // without the dashes
    char letter;          // short form; 0 for none
    Arg arg;
    const char* command;  // null: an option of every command; else the one command that takes it
};

constexpr Spec kSpecs[] = {
    {"device", 'd', Arg::Required, nullptr},
    {"json", 0, Arg::None, nullptr},
    {"yes", 'y', Arg::None, nullptr},
    {"verbose", 'v', Arg::None, nullptr},
    {"log-level", 0, Arg::Required, nullptr},
    {"simulate", 0, Arg::Optional, nullptr},
    {"status-map", 0, Arg::Required, nullptr},
    {"help", 'h', Arg::None, nullptr},
    {"version", 0, Arg::None, nullptr},
    {"man-page", 0, Arg::None, nullptr},
    {"watch", 0, Arg::None, "status"},
    {"interval", 0, Arg::Required, "status"},
    {"count", 0, Arg::Required, "status"},
    {"raw", 0, Arg::None, "status"},
    {"image", 0, Arg::None, "upgrade"},
};

// A minus and a digit is a negative number, and "-" alone is an argument.
bool isOption(const std::string& word) {
    return word.size() >= 2 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

std::string shown(const std::string& text) { return "'" + escapeText(text) + "'"; }

// The exact name, else the only option it is a prefix of.
const Spec* findLong(const std::string& name, std::string& error) {
    // With this table --verb finds verbose, while --ver fits both verbose and version and is
    // reported as ambiguous with both names. An exact name returns at once, so it would win even
    // if it were also the start of a longer one. The name is empty for a word such as "--=x",
    // which is therefore an unknown option and not a prefix of all of them.
    const Spec* match = nullptr;
    int matches = 0;
    std::string candidates;
    for (const Spec& spec : kSpecs) {
        if (name == spec.name) return &spec;
        if (!name.empty() && std::strncmp(spec.name, name.c_str(), name.size()) == 0) {
            candidates += std::string(candidates.empty() ? "" : ", ") + "--" + spec.name;
            match = &spec;
            ++matches;
        }
    }
    if (matches == 1) return match;
    if (matches > 1)
        error = "option " + shown("--" + name) + " is ambiguous: " + candidates;
    else
        error = "unknown option " + shown("--" + name);
    return nullptr;
}

const Spec* findShort(char letter) {
    for (const Spec& spec : kSpecs)
        if (spec.letter == letter) return &spec;
    return nullptr;
}

// "position=statusInt10,moving=statusByte8": the roles given change, the
// others keep the map's field.
bool parseStatusMap(const std::string& text, nbclient::StatusFieldMap& map, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // The last entry has no comma after it, and npos then means the rest of the text. An empty
        // list or a trailing comma gives an empty entry, which has no = and fails. Entries take
        // effect as they are read, so a failure can leave earlier roles changed.
        const std::string entry = text.substr(start, comma == std::string::npos ? comma : comma - start);
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            error = "--status-map: " + shown(entry) + " is not ROLE=FIELD, for instance position=statusInt10";
            return false;
        }
        const std::optional<nbclient::StatusRole> role = nbclient::roleOf(entry.substr(0, eq));
        if (!role) {
            error = "--status-map: unknown role " + shown(entry.substr(0, eq)) + " (position, moving or stalled)";
            return false;
        }
        if (!map.setField(*role, entry.substr(eq + 1), error)) {
            error = "--status-map: " + escapeText(error);
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool apply(const Spec& spec, const std::string& value, Options& options, CommandLine& line, std::string& error) {
    const std::string name = spec.name;
    if (spec.command) {
        // Kept under its full name with the dashes, even if the user shortened it, so lookups need
        // only one spelling. Whether the option suits the command cannot be told yet, as the
        // command may come later on the line.
        line.args.options.emplace_back("--" + name, value);
    } else if (name == "device") {
        options.device = value;
    } else if (name == "json") {
        options.json = true;
    } else if (name == "yes") {
        options.yes = true;
    } else if (name == "verbose") {
        options.verbose = true;
    } else if (name == "log-level") {
        std::int64_t level;
        if (!parseRange(value, "the log level", 0, 3, level, error)) return false;
        options.logLevel = static_cast<int>(level);
    } else if (name == "simulate") {
        // A bare --simulate stores an empty string, which still differs from an option not given:
        // runTool() tests whether a value is there, not what it holds.
        options.simulate = value;
    } else if (name == "status-map") {
        return parseStatusMap(value, options.statusMap, error);
    } else if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    } else if (name == "man-page") {
        options.manPage = true;
    }
    return true;
}

void addArgument(CommandLine& line, const std::string& word) {
    if (line.command.empty())
        line.command = word;
    else
        line.args.positional.push_back(word);
}

}  // namespace

// Takes the name without dashes, unlike the keys in CommandArgs::options. Null means either an
// option of every command or a name not in the table.
const char* ownerOfOption(const std::string& name) {
    for (const Spec& spec : kSpecs)
        if (name == spec.name) return spec.command;
    return nullptr;
}

bool CommandArgs::has(const std::string& name) const { return value(name) != nullptr; }

const std::string* CommandArgs::value(const std::string& name) const {
    // The search goes on after a match, so the last of repeated options wins: --count 2 --count 5
    // gives 5. The pointer leads into options and holds only while that list is unchanged.
    const std::string* found = nullptr;
    for (const auto& [key, value] : options)
        if (key == name) found = &value;
    return found;
}

// Results are added to options and out as the words are read, and neither is cleared first. After
// a failure they keep what came before the bad word, which lets runTool() still name the command.
bool parseCommandLine(const std::vector<std::string>& words, Options& options, CommandLine& out, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || !isOption(word)) {
            addArgument(out, word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word[1] == '-') {
            const std::size_t eq = word.find('=');
            // In --interval=500 the = is at 10, so 8 characters from position 2 give "interval".
            // Without an = the count is npos and takes the whole rest.
            const Spec* spec = findLong(word.substr(2, eq == std::string::npos ? eq : eq - 2), error);
            if (!spec) return false;
            const std::string name = std::string("--") + spec->name;
            std::string value;
            if (eq != std::string::npos) {
                if (spec->arg == Arg::None) {
                    error = "option " + name + " takes no value";
                    return false;
                }
                value = word.substr(eq + 1);
            } else if (spec->arg == Arg::Required) {
                if (i + 1 >= words.size()) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                // The next word is taken whatever it looks like, so --interval --json makes
                // "--json" the value. The increment keeps the loop from reading it again.
                value = words[++i];
            }
            if (!apply(*spec, value, options, out, error)) return false;
            continue;
        }
        // A bundle of short options; one that takes a value takes the rest
        // of the word, or else the next word.
        for (std::size_t j = 1; j < word.size(); ++j) {
            const Spec* spec = findShort(word[j]);
            if (!spec) {
                error = "unknown option " + shown(std::string("-") + word[j]);
                return false;
            }
            std::string value;
            // Arg::Optional is not handled here, which holds as long as simulate, the only such
            // option, has no letter.
            const bool takesValue = spec->arg == Arg::Required;
            if (takesValue) {
                if (j + 1 < word.size()) {
                    value = word.substr(j + 1);
                } else if (i + 1 < words.size()) {
                    value = words[++i];
                } else {
                    error = std::string("option -") + spec->letter + " needs a value";
                    return false;
                }
            }
            if (!apply(*spec, value, options, out, error)) return false;
            // The value used up the rest of the word or the next one, so no letters are left to
            // read as options.
            if (takesValue) break;
        }
    }
    return true;
}

}  // namespace cli
