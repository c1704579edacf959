#include "help_text.h"

namespace cli {

const char* const kToolSummary = "find, try and drive NimboFocuser telescope focusers over USB";

const char* const kDescription =
    "nbfocuser drives the focusers that the NimboFocuser library finds on the USB bus: it lists them, shows their "
    "identity, status and configuration, moves them, renames them and loads new firmware. Each invocation scans "
    "the bus first, since device ids belong to one process; 'shell' keeps one process for many commands.\n\n"
    "Every library result is shown by its name and a sentence, for instance \"NB_ERROR_COMMUNICATION: the focuser "
    "did not answer\". Text that comes from a focuser (names, serial number, build text) is shown with control "
    "bytes and bytes that are not UTF-8 escaped as \\xNN (a backslash as \\\\), in plain and JSON output alike.";

const std::vector<OptionHelp>& optionHelp() {
    static const std::vector<OptionHelp> options = {
        {"-d, --device DEVICE",
         "The focuser to use: its index in 'nbfocuser scan', else its serial number, else its friendly name. May be "
         "left out when only one focuser is attached."},
        {"--json", "Print one JSON document per command on standard output, errors included."},
        {"-y, --yes", "Do not ask before factory-reset and serial set."},
        {"--log-level N", "The library's log level: 0 nothing, 1 errors, 2 (the default) and 3 errors and information."},
        {"-v, --verbose", "Write the library's log lines on standard error instead of to syslog."},
        {"--simulate[=LIST]", "Work with simulated focusers inside this process instead of the USB bus (see SIMULATION)."},
        {"-h, --help", "Show help, for the command if one is given."},
        {"--version", "Show the tool's and the library's version."},
    };
    return options;
}

const std::vector<Paragraph>& simulationHelp() {
    static const std::vector<Paragraph> text = {
        {nullptr,
         "--simulate plugs simulated focusers into this process; they answer the library's commands the way a "
         "focuser's firmware does, in real time, so a move takes a while. Without LIST there are two: a "
         "\"NimboFocuserLark\" of protocol 16.1.0 (generation 2) and a \"NimboFocuser\" of protocol 1.0.0 "
         "(generation 1). Their serial numbers are NBF-SIM-0001 onward and their friendly names \"Sim focuser 1\" "
         "onward."},
        {nullptr, "LIST is a number N (N focusers, alternately of the two kinds), or entries MODEL[@VERSION][+FAULT] "
                  "separated by commas:"},
        {"MODEL", "lark (\"NimboFocuserLark\", protocol 16.1.0) or main (\"NimboFocuser\", protocol 1.0.0)."},
        {"VERSION", "The protocol version a.b.c; above 16.0.3 is generation 2, and 0.0.0 is a focuser that reports "
                    "none."},
        {"FAULT", "silent: the focuser never answers. refuse: it refuses every command."},
        {nullptr, "For instance --simulate=lark,main@1.2.0+refuse. Each invocation starts with new focusers; "
                  "'nbfocuser --simulate shell' keeps one set for a whole session."},
    };
    return text;
}

const std::vector<Paragraph>& exitStatusHelp() {
    static const std::vector<Paragraph> text = {
        {"0", "Success."},
        {"1", "The library or the focuser reported an error, no focuser matched, a file could not be read, or the "
              "action was not confirmed."},
        {"2", "The command line was wrong; nothing was sent to a focuser."},
    };
    return text;
}

const std::vector<Paragraph>& filesHelp() {
    static const std::vector<Paragraph> text = {
        {"60-nbfocuser.rules",
         "The udev rule, installed in the udev rules directory (lib/udev/rules.d), that lets the user logged in at "
         "the seat open the focuser's hidraw device without root. Plug the focuser in again after installing it."},
        {"/dev/hidrawN",
         "The focuser's device node. Besides carrying its reports, it is the focuser's lock: every process that "
         "uses the library takes a flock() on it for each exchange, so processes take turns at one focuser. Only "
         "users who can open the node can hold it."},
    };
    return text;
}

const std::vector<Paragraph>& examplesHelp() {
    static const std::vector<Paragraph> text = {
        {"nbfocuser scan", "List the attached focusers."},
        {"nbfocuser -d NBF-0042 move -500", "Move the focuser with serial number NBF-0042 back by 500."},
        {"nbfocuser --json status", "The status of the only focuser attached, as JSON."},
        {"nbfocuser config set configByte12=3 configInt0=1000", "Change two configuration values."},
        {"printf 'move 2000\\nstatus\\n' | nbfocuser --simulate shell",
         "Try a move on a simulated focuser and see it under way."},
    };
    return text;
}

}  // namespace cli
