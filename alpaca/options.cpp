/*
 * Turns the command line into an Options struct and builds the text of --help. parseOptions walks
 * the arguments once from left to right, trying a table of numeric limits first and then a chain
 * of named options, with two helpers that check digits and bounds before a number is stored. Rules
 * that join several options are checked after the walk, so the order of the arguments does not
 * matter to them. On failure the result is false with one message in error, and options may
 * already hold values from earlier arguments.
 */
#include "options.h"

#include <chrono>
#include "host_rule.h"

namespace nbalpaca {
namespace {

// Both bounds are inclusive. Signs, spaces and an empty text are refused, while leading zeros pass
// within five characters: "00080" gives 80. On failure out keeps its old value.
bool parsePort(const std::string& text, const std::string& name, int lowest, int& out, std::string& error) {
    int value = 0;
    bool ok = !text.empty() && text.size() <= 5;
    for (char c : text) {
        if (c < '0' || c > '9')
            ok = false;
        else
            value = value * 10 + (c - '0');
    }
    if (!ok || value < lowest || value > 65535) {
        error = name + " takes a port number from " + std::to_string(lowest) + " to 65535, not '" + text + "'";
        return false;
    }
    out = value;
    return true;
}

// A whole number from lowest to highest.
bool parseCount(const std::string& text, const std::string& name, std::size_t lowest, std::size_t highest,
                std::size_t& out, std::string& error) {
    // Ten digits cover every upper bound in the limit table. A longer text has made ok false
    // before the loop starts, so the number it adds up to is not used.
    std::size_t value = 0;
    bool ok = !text.empty() && text.size() <= 10;
    for (char c : text) {
        if (c < '0' || c > '9')
            ok = false;
        else
            value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!ok || value < lowest || value > highest) {
        error = name + " takes a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                ", not '" + text + "'";
        return false;
    }
    out = value;
    return true;
}

// The server's limits: option name, bounds, and where the value goes.
struct LimitOption {
    const char* name;
    std::size_t lowest, highest;
    // Points into the Options being filled, or at a local of parseOptions for the two timeouts, so
    // a table of these must not outlive that call.
    std::size_t* count;
};

}  // namespace

// Expects args without the program name, which would be refused as an unexpected argument. A
// repeated option overwrites the earlier value, except --allowed-host, which adds to its list.
// --help, --version and --man-page only set a flag, so the rest of the line is still checked and a
// wrong option beside --help is an error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    // The port alone cannot tell a given 32227 from the default, and the check after the loop
    // needs to know.
    bool discoveryPortGiven = false;
    HttpLimits& l = options.limits;
    // The timeouts are chrono durations, but the table stores through size_t pointers. They are
    // parsed into these two locals and copied back after the loop; starting from the current
    // values keeps the default of a timeout not given.
    std::size_t requestSeconds = static_cast<std::size_t>(l.requestTimeout.count());
    std::size_t idleSeconds = static_cast<std::size_t>(l.idleTimeout.count());
    // A row is all the parsing a new size_t limit needs, and its bounds also appear in the error
    // message. Both bounds are allowed values.
    const LimitOption limits[] = {
        {"--request-timeout", 1, 3600, &requestSeconds},
        {"--idle-timeout", 5, 3600, &idleSeconds},
        {"--max-header-bytes", 1024, 1024 * 1024, &l.maxHeaderBytes},
        {"--max-header-fields", 8, 10000, &l.maxHeaderFields},
        {"--max-url-bytes", 256, 1024 * 1024, &l.maxUrlBytes},
        {"--max-body-bytes", 1024, 16 * 1024 * 1024, &l.maxBodyBytes},
        {"--max-connections", 1, 100000, &l.maxConnections},
        {"--max-connections-per-address", 1, 100000, &l.maxConnectionsPerAddress},
        {"--threads", 0, 64, &l.threads},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t eq = arg.find('=');
        // Only an argument that starts with "--" is split, at its first "=": "--port=8080" gives
        // the name "--port" and the value "8080", and "--config=a=b" names the file "a=b". "-h=1"
        // stays whole and ends as an unknown option.
        const bool hasInline = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, eq) : arg;
        // Takes the text after "=", or else the next argument, whatever that looks like: "--config
        // --port" names a file "--port". Moving i on keeps the loop from reading the value as an
        // option, so this is called at most once per option.
        const auto value = [&](std::string& out) {
            if (hasInline) {
                out = arg.substr(eq + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        const LimitOption* limit = nullptr;
        for (const LimitOption& candidate : limits)
            if (name == candidate.name) limit = &candidate;
        if (limit) {
            if (!value(text) || !parseCount(text, name, limit->lowest, limit->highest, *limit->count, error))
                return false;
        } else if (name == "--listen") {
            if (!value(text)) return false;
            if (text.empty()) {
                error = "--listen needs an address";
                return false;
            }
            options.listen = text;
        } else if (name == "--port") {
            if (!value(text) || !parsePort(text, "--port", 0, options.port, error)) return false;
        } else if (name == "--discovery-port") {
            if (!value(text) || !parsePort(text, "--discovery-port", 1, options.discoveryPort, error)) return false;
            discoveryPortGiven = true;
        } else if (name == "--config") {
            if (!value(text)) return false;
            if (text.empty()) {
                error = "--config needs a file name";
                return false;
            }
            options.config = text;
        } else if (name == "--allowed-host") {
            if (!value(text)) return false;
            if (const std::string problem = allowedHostProblem(text); !problem.empty()) {
                error = "--allowed-host " + problem;
                return false;
            }
            options.allowedHosts.push_back(text);
        } else if (name == "--simulate") {
            // LIST is optional, so it is taken from the "=" form alone and value() is not used: in
            // "--simulate lark" the second word is an argument of its own and is refused. The
            // local list keeps options.simulate unset when parsing fails.
            std::vector<nbsim::SimulatedFocuser> focusers;
            if (!nbsim::parseSimulateList(hasInline ? arg.substr(eq + 1) : std::string(), focusers, error))
                return false;
            options.simulate = std::move(focusers);
        } else if (hasInline) {
            // Must stand before the plain flags, which compare the whole argument.
            // "--no-discovery=1" ends here, and so does an unknown name with a value.
            error = "option " + name + " takes no value";
            return false;
        } else if (arg == "--no-discovery") {
            options.discovery = false;
        } else if (arg == "--simulate-control") {
            options.simulateControl = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--man-page") {
            options.manPage = true;
        } else {
            error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
            return false;
        }
    }
    if (discoveryPortGiven && !options.discovery) {
        error = "--discovery-port and --no-discovery exclude each other";
        return false;
    }
    // This is where the two timeouts reach options, for l refers to options.limits.
    l.requestTimeout = std::chrono::seconds(requestSeconds);
    l.idleTimeout = std::chrono::seconds(idleSeconds);
    // Compared after the walk because either limit may come first. Lowering one can call for the
    // other: --max-header-bytes 4096 with a URL limit of 8192 is refused until --max-url-bytes
    // goes below 4096 too.
    if (l.maxUrlBytes >= l.maxHeaderBytes) {
        error = "--max-url-bytes must be below --max-header-bytes (the URL is part of the header)";
        return false;
    }
    // Tests whether --simulate was given at all, not what its list holds.
    if (options.simulateControl && !options.simulate) {
        error = "--simulate-control needs --simulate";
        return false;
    }
    return true;
}

// The manual page takes its options from these lines, so a change of wording or layout reaches the
// manual too. Defaults and bounds are typed in by hand here and have to follow a change in the
// limit table, Options or HttpLimits.
std::string helpText() {
    return std::string(
               "Usage: nbfocuser-alpaca [OPTION]...\n"
               "Serves the attached NimboFocuser focusers to ASCOM Alpaca clients over HTTP,\n"
               "with a setup page at http://ADDR:PORT/setup.\n"
               "\n"
               "  --listen ADDR          address to listen on (default 127.0.0.1: this computer\n"
               "                         only; 0.0.0.0 or :: for the whole network)\n"
               "  --port N               HTTP port (default 11111; 0 takes a free one)\n"
               "  --discovery-port N     UDP port of Alpaca discovery (default 32227)\n"
               "  --no-discovery         no discovery responder\n"
               "  --config FILE          settings file (default\n"
               "                         $XDG_CONFIG_HOME/nbfocuser/alpaca.json, else\n"
               "                         ~/.config/nbfocuser/alpaca.json)\n"
               "  --allowed-host NAME    answer requests for this host name too (repeatable);\n"
               "                         others than an address, localhost and this\n"
               "                         computer's name are refused, against web pages\n"
               "                         that rebind their name to this computer\n"
               "  --simulate[=LIST]      simulated focusers instead of the USB ones\n"
               "  -h, --help             this help\n"
               "  --version              the version\n"
               "\n"
               "Limits (a request past one is refused and its connection closed):\n"
               "  --request-timeout S    seconds from a request's first byte to its last, and\n"
               "                         for writing its answer (default 10)\n"
               "  --idle-timeout S       seconds an idle keep-alive connection stays open\n"
               "                         (default 15, at least 5)\n"
               "  --max-header-bytes N   request line and header fields together (default\n"
               "                         16384; beyond: 431)\n"
               "  --max-header-fields N  header fields (default 100; beyond: 431)\n"
               "  --max-url-bytes N      the request's URL (default 8192; beyond: 414)\n"
               "  --max-body-bytes N     a request's body, chunked or not (default 8192;\n"
               "                         beyond: 413)\n"
               "  --max-connections N    open connections in all (default 1024; beyond: 503)\n"
               "  --max-connections-per-address N\n"
               "                         open connections from one address (default 256;\n"
               "                         beyond: 503)\n"
               "  --threads N            threads serving HTTP (default 0: one per core, 2 to 8)\n"
               "\n") +
           nbsim::kSimulateListHelp +
           "Without LIST: lark,main.\n"
           "\n"
           "Once it serves, it prints \"listening on http://ADDR:PORT/\". SIGINT or SIGTERM\n"
           "end it; requests under way are answered and the settings are saved.\n"
           "Exit status: 0 after a clean end, 1 when it cannot start, 2 for a wrong\n"
           "command line.\n";
}

}  // namespace nbalpaca
