/*
 * Ties each command word to the function that runs it and to its help texts, and finds an entry by
 * its word. The entries sit in one constant vector that is built on first use; findCommand
 * searches that same vector and returns a pointer into it, so a listing and a lookup can never
 * disagree. A new command needs a row here and a handler declared in commands.h. The limits and
 * defaults quoted in the texts, such as 500 milliseconds or 4096 bytes, are plain literals, so
 * changing the code that applies them does not change the help.
 */
#include "commands.h"

namespace cli {

// Being a local static, the vector is built once, at the first call, even if several threads
// arrive together, and it is not touched afterwards, so references and pointers to its entries
// stay valid while the program runs. Rows follow the member order of CommandEntry: name, handler,
// usage, summary, details. The last three are all plain strings, so swapping them still compiles.
// Neighbouring literals are joined with nothing between them, so a piece that continues a sentence
// must end with its own blank. A command whose summary says enough has "" as details.
const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = {
        {"scan", runScan, "scan", "List the attached focusers",
         "One line per focuser: its index (what -d takes), model, protocol, hardware and firmware versions, serial "
         "number and friendly name. Like 'lsusb -d', it ends with status 1 when it finds no focuser."},
        {"info", runInfo, "info", "Show a focuser's model, versions, build text, serial number and names",
         "The protocol version decides the focuser's generation: above 16.0.3 is generation 2, which keeps more "
         "configuration and status values than generation 1."},
        {"status", runStatus, "status [--raw] [--watch [--interval MS] [--count N]]", "Show the focuser's status",
         "The position, whether the focuser is moving and whether it has stalled, read through the status field "
         "map (see --status-map and STATUS FIELDS in the manual), and the temperatures in degrees Celsius. --raw "
         "adds the status record's values as the library gives them; JSON output always holds both. Values a "
         "generation-1 focuser does not report are left out.\n\n"
         "With --watch the status is read again every MS milliseconds (default 500, at least 10) until Ctrl-C, or N "
         "times; on a terminal it is redrawn in place."},
        {"serial", runSerial, "serial [get]\nserial set TEXT", "Show the serial number, or write a new one",
         "serial set writes a serial number of at most 24 bytes and asks for confirmation unless --yes is given."},
        {"sdk-version", runSdkVersion, "sdk-version", "Show the library's version", ""},
        {"move", runMove, "move DISTANCE", "Move by a signed distance",
         "The command returns as soon as the focuser has accepted the move; 'status' shows it under way."},
        {"moveto", runMoveTo, "moveto POSITION", "Move to an absolute position", ""},
        {"stop", runStop, "stop", "Stop a movement", ""},
        {"sync", runSync, "sync POSITION", "Declare the current position to be POSITION, without moving", ""},
        {"zero", runZero, "zero", "Declare the current position to be zero", ""},
        {"clear-stall", runClearStall, "clear-stall", "Clear the stall flag", ""},
        {"factory-reset", runFactoryReset, "factory-reset", "Restore the focuser's factory settings",
         "Asks for confirmation unless --yes is given."},
        {"config", runConfig, "config get\nconfig set FIELD=VALUE...", "Show or change the configuration record",
         "config set reads the record, changes the named fields and writes the whole record back. The fields are "
         "configInt0, configInt4, configInt8 and configInt19 (-2147483648 to 2147483647, or 0x hexadecimal) and "
         "configByte12 to configByte18, configByte23 and configByte24 (0 to 255).\n\n"
         "A generation-1 focuser keeps only configInt0 to configByte17; config set names the fields it was given "
         "that such a focuser does not keep, and config get leaves them out."},
        {"name", runName, "name [get]\nname set TEXT", "Show or change the friendly name (at most 32 bytes)",
         "A friendly name may not begin with the serial-number write prefix; use 'serial set' for that."},
        {"bt-name", runBtName, "bt-name [get]\nbt-name set TEXT",
         "Show or change the Bluetooth name (at most 32 bytes)", ""},
        {"upgrade", runUpgrade, "upgrade PACKAGE_FILE\nupgrade --image", "Load new firmware into the focuser",
         "From a firmware package file (an \"nbfw\" header and the image; a regular file of at most 65536 bytes), "
         "or with --image from the fixed image file of the focuser's model (see FILES in the manual); when that "
         "file cannot be used, the tool names it and says why. It asks before writing (-y answers yes). A progress "
         "bar is drawn on standard error when it is a terminal, and the elapsed time is shown at the end. Stop the "
         "INDI driver and the Alpaca server first, and keep the focuser plugged in until the upgrade has ended; "
         "an upgrade that failed can simply be started again, from the first block."},
        {"shell", runShell, "shell", "Read commands from standard input, one per line",
         "Each line is a command with its arguments and options, as after 'nbfocuser' on the command line; '...' "
         "and \"...\" group words, a backslash takes the next character as it is, and # starts a comment. A line "
         "may hold up to 4096 bytes; a longer one, or one that cannot be split into words, is refused with its "
         "line number and the shell goes on. Options given before 'shell' apply to every line. With --simulate "
         "the same simulated focusers serve every line, so a move shows progress in a later status.\n\n"
         "'exit' or the end of the input ends the shell. Its exit status is that of the last line that failed, "
         "or 0."},
        {"simulator", runSimulator, "simulator ACTION [INDEX [MS [AFTER_MS]]]",
         "Switch a fault of a simulated focuser (with --simulate only)",
         "ACTION is silence, answer, unplug, replug or stall; INDEX the focuser's place in the --simulate list "
         "(default 0). 'silence INDEX MS AFTER_MS' silences it for MS milliseconds, beginning AFTER_MS from now, "
         "so that a silence can fall in the middle of a later line of a shell (an upgrade, a status --watch)."},
        {"help", runHelp, "help [COMMAND]", "Show help for the tool or for one command", ""},
    };
    return table;
}

// Matches the whole word and its case: "move" and "moveto" are separate entries, while "mov" or
// "Move" finds nothing. If two rows had the same name, the first would win and the second could
// never be reached. The search is linear, which is enough for a table this short.
const CommandEntry* findCommand(const std::string& name) {
    // The loop variable must stay a reference: the address returned below is that of the entry in
    // the static table, and a copy would be gone when the function returns.
    for (const CommandEntry& entry : commandTable())
        if (name == entry.name) return &entry;
    // Null means an unknown word, including an empty one, so callers must test the result before
    // using it.
    return nullptr;
}

}  // namespace cli
