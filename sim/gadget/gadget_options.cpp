/*
 * Turns the command line into GadgetOptions, accepting both "--name value" and "--name=value".
 * Each value is checked before it is stored, and parsing stops at the first error, so options
 * stored before it remain in out. An option given twice keeps its last value.
 */
#include "gadget_options.h"

#include <cstring>

namespace nbgadget {

const char* const kUsage =
    "Usage: nbfocuser-gadget [--model lark|main] [--serial SN] [--name TEXT] [--udc NAME]\n"
    "Serves one simulated focuser as a USB HID gadget (configfs and f_hid) on a\n"
    "USB device controller of this machine, until SIGTERM or SIGINT.\n"
    "  --model lark|main  NimboFocuserLark (generation 2, the default) or NimboFocuser\n"
    "  --serial SN        its serial number (default NBF-GADGET-0001), also the USB one\n"
    "  --name TEXT        its friendly name (default \"Gadget focuser\")\n"
    "  --udc NAME         the controller in /sys/class/udc (default: the only one)\n";

bool parseOptions(int argc, char** argv, GadgetOptions& out, std::string& error, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parsing with success at once; arguments after it are not looked at.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Split at the first '=', so "--name=a=b" gives the value "a=b". inlineValue tells
        // "--udc=", an empty value, from "--udc", which takes the next argument.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name != "--model" && name != "--serial" && name != "--name" && name != "--udc") {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            // The next argument is taken as it is, even if it begins with dashes, and the loop
            // then skips it.
            value = argv[++i];
        }
        if (name == "--model") {
            if (value != "lark" && value != "main") {
                error = "unknown model '" + value + "' (lark or main)";
                return false;
            }
            out.lark = value == "lark";
        } else if (name == "--serial") {
            // The serial number names the gadget's configfs directory too.
            if (value.empty() || value.size() > 32 ||
                value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                    std::string::npos) {
                error = "a serial number is 1 to 32 letters, digits, '.', '_' or '-'";
                return false;
            }
            out.serial = value;
        } else if (name == "--name") {
            // Counted in bytes, so a UTF-8 name with accented letters reaches the limit with fewer
            // characters. An empty name is accepted.
            if (value.size() > 32) {
                error = "a friendly name is at most 32 bytes";
                return false;
            }
            out.name = value;
        } else {
            // Not checked here: chooseController compares it with the controllers present, and
            // takes an empty one as not named.
            out.udc = value;
        }
    }
    return true;
}

}  // namespace nbgadget
