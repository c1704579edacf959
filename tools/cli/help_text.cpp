/*
 * Holds the tool's help as data: two plain strings, and functions that each return a list of
 * entries pairing a term with its explanation. Each list is a static local, built on the first
 * call and returned by const reference, so callers share one copy and may ask in any order.
 * Nothing here formats or prints. Most of the text is typed by hand and has to follow the code it
 * describes; the exceptions are the simulation list's syntax, the build's status fields and the
 * firmware paths, which are taken from their own definitions.
 */
#include "help_text.h"

#include "simulate_list.h"
#include "status_map.h"

namespace cli {

// A constant at namespace scope is local to its file unless an extern declaration comes before it,
// so help_text.h has to stay included above these two definitions.
const char* const kToolSummary = "find, try and drive NimboFocuser telescope focusers over USB";

const char* const kDescription =
    "nbfocuser drives the focusers that the NimboFocuser library finds on the USB bus: it lists them, shows their "
    "identity, status and configuration, moves them, renames them and loads new firmware. Each invocation scans "
    "the bus first, since device ids belong to one process; 'shell' keeps one process for many commands.\n\n"
    "Options may stand anywhere on the line, as with getopt: short options bundle (-yd1 is -y -d 1), a long "
    "option takes its value as --name=VALUE or as the next word and may be shortened to a unique prefix, and -- "
    "ends the options. A word that starts with a minus and a digit is an argument, so 'move -500' and "
    "'move -- -500' both move back by 500.\n\n"
    "Every library result is shown by its name and a sentence, for instance \"NB_ERROR_COMMUNICATION: the focuser "
    "did not answer\". NB_ERROR_FAILED means that the focuser refused the command, except for 'upgrade --image', "
    "where it means that the model's firmware image file cannot be used; the tool then names the file and says "
    "why. Text that comes from a focuser (names, serial number, build text) is shown with control bytes and bytes "
    "that are not UTF-8 escaped as \\xNN (a backslash as \\\\), in plain and JSON output alike.";

// Each entry pairs an option's spelling with its explanation. This is text only: an entry here
// does not make the command line accept an option, and a new option does not appear here by
// itself.
const std::vector<OptionHelp>& optionHelp() {
    // Initialisation of a static local runs once, even if two threads make the first call
    // together, and the reference returned stays good until the program's statics are destroyed.
    // The field names in the --status-map entry are a fixed example; they do not follow the
    // build's map as statusFieldsHelp does.
    static const std::vector<OptionHelp> options = {
        {"-d, --device DEVICE",
         "The focuser to use: its index in 'nbfocuser scan', else its serial number, else its friendly name. May be "
         "left out when only one focuser is attached."},
        {"--json", "Print one JSON document per command on standard output, errors included (see JSON OUTPUT in "
                   "the manual)."},
        {"-y, --yes", "Do not ask before upgrade, factory-reset and serial set."},
        {"--status-map ROLE=FIELD,...",
         "Which status values carry the position, the moving flag and the stall flag, for a firmware whose layout "
         "differs from the build's, e.g. position=statusInt10,moving=statusByte8,stalled=statusByte9. Roles left "
         "out keep the build's field; a field must be one of the status values that is not a temperature."},
        {"--log-level N", "The library's log level: 0 nothing, 1 errors, 2 (the default) and 3 errors and information."},
        {"-v, --verbose", "Write the library's log lines on standard error instead of to syslog."},
        {"--simulate[=LIST]", "Work with simulated focusers inside this process instead of the USB bus (see "
                              "Simulation)."},
        {"-h, --help", "Show help, for the command if one is given."},
        {"--version", "Show the tool's and the library's version."},
    };
    return options;
}

// An empty first member marks running text that has no term beside it, as in all the entries here.
// The lists below mix both kinds.
const std::vector<Paragraph>& simulationHelp() {
    // The syntax of LIST comes from kSimulateListHelp, so it is worded in one place. The speed and
    // the default focuser are typed here and must follow the simulation: at 1000 steps per second
    // a move of 2000 takes two seconds.
    static const std::vector<Paragraph> text = {
        {"", "--simulate plugs simulated focusers into this process; they answer the library's commands the way a "
             "focuser's firmware does, in real time, so a move takes a while (1000 steps per second)."},
        {"", nbsim::kSimulateListHelp},
        {"", "Without LIST, one focuser: lark."},
        {"", "For instance --simulate=lark,main@1.2.0+refuse. Each invocation starts with new focusers; "
             "'nbfocuser --simulate shell' keeps one set for a whole session."},
    };
    return text;
}

// The numbers repeat the values of the ExitStatus enum as text, so a change to one needs the same
// change in the other.
const std::vector<Paragraph>& exitStatusHelp() {
    // Status 1 covers a scan without a focuser as well as real errors: runScan returns
    // kExitFailure for an empty list. A word that a command does not take goes through usageError
    // and belongs under 2.
    static const std::vector<Paragraph> text = {
        {"0", "Success."},
        {"1", "The library or the focuser reported an error, no focuser matched (scan found none), a file could not "
              "be read, config set named only fields the focuser does not keep, the action was not confirmed, or "
              "standard output could not be written."},
        {"2", "The command line was wrong; nothing was sent to a focuser."},
    };
    return text;
}

// Describes the documents that the commands hand to emit. Scripts rely on these member names, and
// nothing ties the text to the code, so renaming a member in a command means renaming it here too.
const std::vector<Paragraph>& jsonHelp() {
    // The first entry covers what the documents have in common; the rest go by command, and
    // commands with the same members share an entry. The null rule can be followed in scan's
    // describe: when the serial number fails to read, "serialNumber" becomes null and "errors"
    // gets a "serialNumber" member holding the result's name. Likewise runUpgrade adds
    // "packageBytes" only when the source is a package.
    static const std::vector<Paragraph> text = {
        {"", "With --json every command prints one JSON document on one line (status --watch one per reading). Each "
             "begins with \"command\", the command's name (null when there is none, as for --version or a line "
             "without a command), and \"result\": \"success\"; \"device\" when the library or a focuser reported an "
             "error; \"failure\" for another error (no focuser found or matched, a file, not confirmed); or "
             "\"usage\" for a wrong command line. Every result but success comes with \"error\": {\"kind\" (the "
             "same word), \"message\"}; a device error adds \"action\", \"code\" (the result code) and \"name\" "
             "(NB_ERROR_...), and an error about a file (a package, or the image file of 'upgrade --image') "
             "\"path\" and \"reason\". A member for a quantity names its unit: "
             "...Steps, ...Celsius, ...Ms, ...Bytes. Commands that work on one focuser carry \"index\", its place "
             "in the scan. The other members, by command:"},
        {"scan", "\"focusers\": [{\"index\", \"id\", \"model\", \"protocolVersion\", \"hardwareVersion\", "
                 "\"firmwareVersion\", \"serialNumber\", \"friendlyName\"}]; a value that could not be read is null, "
                 "and \"errors\" names its result, e.g. {\"serialNumber\": \"NB_ERROR_COMMUNICATION\"}. Without a "
                 "focuser the result is failure and \"focusers\" is []. \"unopenable\" lists the nodes of focusers that "
                 "are plugged in but that this user may not open, when there are any (see PERMISSIONS); on a "
                 "command that works on one focuser it comes under \"error\" when none could be opened."},
        {"info", "\"id\", \"model\", \"protocolVersion\", \"generation\" (1, 2, or null when the focuser reports no "
                 "protocol version), \"hardwareVersion\", \"firmwareVersion\", \"buildText\", \"serialNumber\", "
                 "\"friendlyName\", \"bluetoothName\"."},
        {"status", "\"generation\", \"positionSteps\" (signed), \"moving\" and \"stalled\" (true or false), "
                   "\"temperatureCelsius\" (the sensor's, else the thermistor's), \"thermistorCelsius\", "
                   "\"sensorCelsius\" and, from generation 2, \"secondThermistorCelsius\", each null without a "
                   "reading; \"statusMap\": {\"position\", \"moving\", \"stalled\"}, the fields they were read "
                   "from; \"raw\": the record's values under the names of STATUS FIELDS (temperatures in "
                   "hundredths of a degree Celsius)."},
        {"serial, name, bt-name", "\"serialNumber\", \"friendlyName\" or \"bluetoothName\": the text read, or "
                                  "the text written."},
        {"move", "\"distanceSteps\"."},
        {"moveto, sync", "\"positionSteps\"."},
        {"stop, zero, clear-stall, factory-reset", "\"index\" alone."},
        {"config", "\"generation\", \"config\": {FIELD: value} for the fields the focuser keeps; config set adds "
                   "\"notKept\": the fields given that a generation-1 focuser does not keep (under \"error\" "
                   "when that is all of them)."},
        {"upgrade", "\"source\" (\"package\" or \"image\"), \"path\" (the file sent), \"packageBytes\" (a package "
                    "only), \"elapsedMs\"."},
        {"sdk-version, --version", "\"sdkVersion\"; --version also \"version\", the tool's."},
        {"help", "\"help\": the text."},
    };
    return text;
}

// Unlike the other lists, this one is partly computed: the fields named for position, moving and
// stalled come from the status map, so the help stays right when a build sets another layout.
const std::vector<Paragraph>& statusFieldsHelp() {
    // The lambda is called on the spot, and only for the first call of the function. It gives the
    // map and the helper a scope of their own; the finished entries hold joined copies of the
    // names, so nothing refers to the map afterwards.
    static const std::vector<Paragraph> text = [] {
        // A default map carries the build's own fields. What --status-map sets for a run is not
        // consulted, which is why the text says "This build reads".
        const nbclient::StatusFieldMap map;
        // The auto return type drops any reference, so each call yields a copy of the field's
        // name. If the map gives statusInt10 for Position, the sentence reads "reads the position
        // from statusInt10 (as a signed 32-bit number)".
        const auto role = [&](nbclient::StatusRole r) { return map.field(r); };
        // The vector type is spelled out because a lambda cannot deduce its return type from a
        // bare brace list. Adjacent literals are joined before + applies, so each + adds one field
        // name or one whole run of text.
        return std::vector<Paragraph>{
            {"", "The status record as the library reads it. It passes the values through unchanged (bytes and "
                 "16-bit values widened without sign) and knows the meaning of the temperatures only; which "
                 "values carry the position, the moving flag and the stall flag is the firmware's layout, which "
                 "the vendor sets when building (the status field map; --status-map changes it for one run). "
                 "This build reads the position from " + role(nbclient::StatusRole::Position) +
                     " (as a signed 32-bit number), moving from " + role(nbclient::StatusRole::Moving) +
                     " and stalled from " + role(nbclient::StatusRole::Stalled) +
                     " (each set when not 0). 'status' shows these meanings; --raw adds the values below."},
            {"thermistorTemperature", "The thermistor's temperature, in hundredths of a degree Celsius."},
            {"sensorTemperature", "The temperature sensor's, in hundredths of a degree Celsius; -2147483648 when the "
                                  "focuser has no reading."},
            {"statusByte8, statusInt10, statusByte9",
             "The firmware's own values. The simulated focuser puts 1 in statusByte8 while it moves, its position "
             "in statusInt10 and 1 in statusByte9 when it has stalled."},
            {"statusByte14, statusByte15, statusShort16, statusShort18, statusByte39",
             "Generation 2 only; the firmware's own values. The simulated focuser puts the direction of its last "
             "move in statusByte14 (1 out, 0 in) and its speed in steps per second in statusShort16; the others "
             "are 0."},
            {"secondThermistorTemperature", "Generation 2 only: a second thermistor's temperature, in hundredths of "
                                            "a degree Celsius."},
        };
    }();
    return text;
}

// The names and ranges are typed here rather than taken from configFields(), so a field added,
// renamed or widened there needs its entry changed here as well.
const std::vector<Paragraph>& configFieldsHelp() {
    // The offsets in the names can be checked against the widths. Three words at 0, 4 and 8 fill
    // bytes 0 to 11, and six single bytes follow at 12 to 17, which makes 18 bytes for generation
    // 1. Generation 2 goes on with a byte at 18, a word over 19 to 22 and bytes at 23 and 24, 25
    // bytes in all.
    static const std::vector<Paragraph> text = {
        {"", "The configuration record is read and written whole. Each field's name gives its form on the wire "
             "and its place in the payload: Int a signed 32-bit word (-2147483648 to 2147483647, or 0x "
             "hexadecimal), Byte one byte (0 to 255), at the byte offset the number names. The library passes the "
             "values through and gives them no meaning, and neither does the simulated focuser; what each one "
             "sets is the firmware's business. factory-reset restores the focuser's own defaults."},
        {"configInt0, configInt4, configInt8", "32-bit words at offsets 0, 4 and 8."},
        {"configByte12 to configByte17", "Bytes at offsets 12 to 17."},
        {"configByte18, configInt19, configByte23, configByte24",
         "Generation 2 only: a byte at 18, a 32-bit word at 19, bytes at 23 and 24. A generation-1 focuser keeps "
         "none of them; config get leaves them out, and config set names them, or fails when they are all it was "
         "given."},
    };
    return text;
}

// Explains the case that selectFocuser and runScan report separately, where a focuser is plugged
// in but its node cannot be opened.
const std::vector<Paragraph>& permissionsHelp() {
    // The order matters: the first paragraph ends in a colon and leads to the command in the next
    // entry, whose term is the line to type. The message quoted last is a typed sample and has to
    // follow the wording that unopenableText returns. The rule's file name appears in filesHelp
    // too.
    static const std::vector<Paragraph> text = {
        {"", "Linux gives a focuser's hidraw node to root alone. The udev rule 60-nbfocuser.rules hands it to the "
             "user logged in at the seat and to the group plugdev, with mode 0660. Where there is no seat (a "
             "computer reached over SSH, an indiserver started at boot), add yourself to plugdev and log in again:"},
        {"sudo adduser $USER plugdev", "Then plug the focuser in again if the rule was just installed."},
        {"", "A focuser whose node is there but cannot be opened is named as such, e.g. \"1 focuser found that this "
             "user may not open (/dev/hidraw3)\", rather than taken for no focuser at all."},
    };
    return text;
}

// The two image paths are the macros that imageFileOf chooses between, so the help names the same
// files that 'upgrade --image' reports on. Both macros must be defined when this file is compiled.
const std::vector<Paragraph>& filesHelp() {
    // The image entries follow the same split as imageFileOf: one model has a file of its own, and
    // any other name leads to the main one. A new model with its own image needs an entry here and
    // a branch there.
    static const std::vector<Paragraph> text = {
        {"60-nbfocuser.rules",
         "The udev rule, installed in the udev rules directory (lib/udev/rules.d), that lets the user logged in at "
         "the seat and the group plugdev open the focuser's hidraw device without root (see PERMISSIONS). Plug the "
         "focuser in again after installing it."},
        {"/dev/hidrawN",
         "The focuser's device node. Besides carrying its reports, it is the focuser's lock: every process that "
         "uses the library takes a flock() on it for each exchange, so processes take turns at one focuser. Only "
         "users who can open the node can hold it."},
        {NBFOCUSER_FIRMWARE_PATH_LARK, "The firmware image file that 'upgrade --image' loads into a "
                                       "NimboFocuserLark (set when the library is built)."},
        {NBFOCUSER_FIRMWARE_PATH_MAIN, "The firmware image file of every other model."},
    };
    return text;
}

// Here the term is a whole command line, meant to be typed as it stands, so a change to a
// command's syntax has to be carried into these lines too.
const std::vector<Paragraph>& examplesHelp() {
    // In the printf example the doubled backslash leaves \n on the page, and the reader's own
    // printf turns it into a line break between the two commands. The simulated move of 2000 steps
    // takes about two seconds, so the status read right after it finds the focuser still moving.
    // The -500 example needs no -- before it, as a minus followed by a digit counts as an
    // argument.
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
