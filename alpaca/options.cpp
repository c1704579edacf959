#include "options.h"

#include "host_rule.h"

namespace nbalpaca {
namespace {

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

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    bool discoveryPortGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t eq = arg.find('=');
        const bool hasInline = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, eq) : arg;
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
        if (name == "--listen") {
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
            std::vector<nbsim::SimulatedFocuser> focusers;
            if (!nbsim::parseSimulateList(hasInline ? arg.substr(eq + 1) : std::string(), focusers, error))
                return false;
            options.simulate = std::move(focusers);
        } else if (hasInline) {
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
    if (options.simulateControl && !options.simulate) {
        error = "--simulate-control needs --simulate";
        return false;
    }
    return true;
}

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
