#include "options.h"

#include <cctype>

#include "args.h"
#include "escape.h"

namespace cli {
namespace {

bool looksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    return word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1]));
}

// "--name=value" or "--name value"; i is moved past what was used.
bool takeValue(const std::vector<std::string>& words, std::size_t& i, const std::string& name,
               const std::string& inlineValue, bool hasInline, std::string& value, std::string& error) {
    if (hasInline) {
        value = inlineValue;
        return true;
    }
    if (i + 1 >= words.size()) {
        error = "option " + name + " needs a value";
        return false;
    }
    value = words[++i];
    return true;
}

}  // namespace

bool extractOptions(std::vector<std::string>& words, Options& options, std::string& error) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        const std::size_t eq = word.find('=');
        const bool hasInline = word.rfind("--", 0) == 0 && eq != std::string::npos;
        const std::string name = hasInline ? word.substr(0, eq) : word;
        const std::string inlineValue = hasInline ? word.substr(eq + 1) : std::string();
        std::string value;
        if (name == "-d" || name == "--device") {
            if (!takeValue(words, i, name, inlineValue, hasInline, value, error)) return false;
            options.device = value;
        } else if (name == "--log-level") {
            if (!takeValue(words, i, name, inlineValue, hasInline, value, error)) return false;
            std::int64_t level;
            if (!parseRange(value, "the log level", 0, 3, level, error)) return false;
            options.logLevel = static_cast<int>(level);
        } else if (name == "--simulate") {
            options.simulate = hasInline ? inlineValue : std::string();
        } else if (hasInline && (name == "--json" || name == "--yes" || name == "--verbose" || name == "--help")) {
            error = "option " + name + " takes no value";
            return false;
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "-y" || word == "--yes") {
            options.yes = true;
        } else if (word == "-v" || word == "--verbose") {
            options.verbose = true;
        } else if (word == "-h" || word == "--help") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--man-page") {
            options.manPage = true;
        } else {
            rest.push_back(word);
        }
    }
    words = std::move(rest);
    return true;
}

bool CommandArgs::has(const std::string& name) const { return value(name) != nullptr; }

const std::string* CommandArgs::value(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options)
        if (key == name) found = &value;
    return found;
}

bool splitCommandArgs(const std::vector<std::string>& words, const std::vector<CommandOption>& allowed,
                      CommandArgs& out, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || !looksLikeOption(word)) {
            out.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t eq = word.find('=');
        const bool hasInline = word.rfind("--", 0) == 0 && eq != std::string::npos;
        const std::string name = hasInline ? word.substr(0, eq) : word;
        const CommandOption* option = nullptr;
        for (const CommandOption& candidate : allowed)
            if (name == candidate.name) option = &candidate;
        if (!option) {
            error = "unknown option '" + escapeText(name) + "'";
            return false;
        }
        std::string value;
        if (option->takesValue) {
            if (!takeValue(words, i, name, hasInline ? word.substr(eq + 1) : std::string(), hasInline, value, error))
                return false;
        } else if (hasInline) {
            error = "option " + name + " takes no value";
            return false;
        }
        out.options.emplace_back(name, value);
    }
    return true;
}

}  // namespace cli
