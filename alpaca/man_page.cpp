/*
 * Builds the manual page as roff source in one string, which main() prints for options.manPage.
 * manPage() appends the sections in page order; most are fixed prose, while OPTIONS is derived
 * from the help text handed in, so an option described there needs no second description here. For
 * that, optionsSection() cuts the help into lines and classes each by its indentation, which makes
 * the layout of the help text a format that this code depends on. Plain text passes through
 * roff(), while the macros are written around it.
 */
#include "man_page.h"

#include <algorithm>
#include <vector>

#include "roff.h"

namespace nbalpaca {
namespace {

using nbclient::roff;

// A newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b", with no
// empty line after the last. Empty lines inside are kept because optionsSection() turns some of
// them into paragraph breaks.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Strips leading spaces only; a text of nothing but spaces becomes empty.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// --help's option lines: "  FLAGS   text", continued on lines indented
// further, in groups that a line of their own may introduce; the
// paragraphs after the last option (LIST, exit status) follow as they are.
std::string optionsSection(const std::string& help) {
    const std::vector<std::string> all = lines(help);
    // These starting values make a help text without option lines yield an empty section: first
    // stays past the end and the output loop never runs.
    std::size_t first = all.size(), last = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind("  -", 0) == 0) {
            first = std::min(first, i);
            last = i;
        }
    while (last + 1 < all.size() && all[last + 1].rfind("   ", 0) == 0) ++last;
    // By now last also covers the final option's continuation lines; otherwise they would be taken
    // for the closing paragraphs. Lines above first are left out.
    std::string out;
    for (std::size_t i = first; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (i > last) {
            // .PP also ends the indentation that .TP began, so the closing paragraphs return to
            // the margin.
            out += line.empty() ? ".PP\n" : roff(line) + "\n";
        } else if (line.rfind("  -", 0) == 0) {
            // The search starts behind the indentation, which is itself two spaces. In "  --port N
            // text" the gap is at 10, so the flags are the 8 characters "--port N" and the rest
            // trims to "text". Single spaces stay within the flags; without a gap the whole line
            // is flags and the description comes from the lines below.
            const std::size_t gap = line.find("  ", 2);
            const std::string flags = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
            // .TP takes the very next line as its tag, so nothing may come between it and .B.
            out += ".TP\n.B " + roff(flags) + "\n";
            if (gap != std::string::npos) out += roff(trimmed(line.substr(gap))) + "\n";
        } else if (line.rfind("   ", 0) == 0) {
            // Trimmed because roff breaks the line at a leading space, which would keep the
            // description from being filled as one paragraph.
            out += roff(trimmed(line)) + "\n";
        } else if (!line.empty()) {
            out += ".PP\n" + roff(line) + "\n";  // a group's heading
        }
    }
    return out;
}

}  // namespace

std::string manPage(const std::string& help, const std::string& version) {
    // The quotes keep the product name and version together as one argument of .TH.
    std::string out = ".TH NBFOCUSER-ALPACA 1 \"\" \"NimboFocuser " + version + "\" \"User Commands\"\n";
    // Tools such as apropos read the name and summary from this section, split at the \- between
    // them.
    out += ".SH NAME\nnbfocuser\\-alpaca \\- ASCOM Alpaca server for NimboFocuser telescope focusers\n";
    out += ".SH SYNOPSIS\n.B nbfocuser\\-alpaca\n[\\fIOPTION\\fR]...\n";
    // The passages end in a newline because roff recognises a macro only at the start of a line.
    out += ".SH DESCRIPTION\n" + roff(
        "nbfocuser-alpaca serves every NimboFocuser focuser attached over USB to ASCOM Alpaca clients (N.I.N.A., "
        "SharpCap, ASCOM's own tools) over HTTP, answers Alpaca discovery on UDP, and has a setup page for a "
        "browser at\n") +
        ".IP\n.B http://ADDR:PORT/setup\n.PP\n" + roff(
        "(http://127.0.0.1:11111/setup by default), and one per focuser at /setup/v1/focuser/N/setup. A focuser "
        "keeps its device number and UniqueID by serial number across restarts and unplugs.\n") +
        ".PP\n" + roff(
        "Alpaca has no authentication: whoever reaches the port can move the focuser. Listen beyond 127.0.0.1 only "
        "on a network you trust.\n");
    out += ".SH OPTIONS\n" + optionsSection(help);
    // Fixed prose, not derived from the host check: a change to that rule has to be made here as
    // well.
    out += ".SH HOST NAMES\n" + roff(
        "Every answer needs a Host header that is an IP address, localhost, this computer's host name, that name "
        "under .local, or its full name under its own domain; the name is compared whole, the port ignored. Any "
        "other is answered 403 (a request without Host, as HTTP/1.0 allows, is answered: no browser sends one). "
        "This keeps a web page that rebinds its own DNS name to this computer (DNS "
        "rebinding) from moving the focuser or reading its state through the browser; Alpaca clients send an "
        "address or this computer's name, which pass. To reach the server under another name (a DNS alias, a "
        "proxy), give --allowed-host NAME, once per name, or list the names in the settings file:\n") +
        ".IP\n.B \"allowedHosts\": [\"telescope.example.org\"]\n.PP\n";
    // The empty ExecStart= in the drop-in clears the unit's own command; systemd would otherwise
    // add the second to it. .nf keeps these lines apart, and .fi turns filling on again.
    out += ".SH SERVICE\n" + roff(
        "The Debian package installs a systemd unit, not enabled, that runs the server as the system user "
        "nbfocuser with the settings file /var/lib/nbfocuser/alpaca.json, listening on 127.0.0.1:\n") +
        ".IP\n.B sudo systemctl enable \\-\\-now nbfocuser\\-alpaca\n.PP\n" + roff(
        "To serve the network, 'sudo systemctl edit nbfocuser-alpaca' and write the drop-in:\n") +
        ".IP\n.nf\n[Service]\nExecStart=\nExecStart=/usr/bin/nbfocuser\\-alpaca \\-\\-config "
        "/var/lib/nbfocuser/alpaca.json \\-\\-listen 0.0.0.0\n.fi\n.PP\n" + roff(
        "then 'sudo systemctl restart nbfocuser-alpaca', and open TCP port 11111 (HTTP) and UDP port 32227 "
        "(discovery) in the firewall to the imaging computer.\n");
    out += ".SH PERMISSIONS\n" + roff(
        "The udev rules give the focusers' hidraw nodes to the user at the seat and to the group plugdev (mode "
        "0660); the service runs with plugdev among its groups. To run the server by hand where there is no seat "
        "(over SSH), add yourself to plugdev and log in again:\n") +
        ".IP\n.B sudo adduser $USER plugdev\n.PP\n" + roff(
        "A focuser whose node is there but may not be opened is named in the log, e.g. \"1 focuser found that "
        "this user may not open (/dev/hidraw3)\".\n");
    out += ".SH FILES\n";
    out += ".TP\n.I ~/.config/nbfocuser/alpaca.json\n" +
           roff("the settings of a hand run ($XDG_CONFIG_HOME/nbfocuser/alpaca.json when that is set).\n");
    out += ".TP\n.I /var/lib/nbfocuser/alpaca.json\n" + roff("the settings of the service.\n");
    out += ".TP\n.I /lib/systemd/system/nbfocuser-alpaca.service\n" + roff("the systemd unit.\n");
    out += ".TP\n.I /lib/udev/rules.d/61-nbfocuser-alpaca.rules\n" +
           roff("gives the group plugdev the focusers' hidraw nodes.\n");
    // .BR alternates bold and roman and joins its arguments without a space, giving nbfocuser(1).
    out += ".SH SEE ALSO\n.BR nbfocuser (1),\n.BR indi_nbfocuser (1),\n.BR systemctl (1),\n.BR udev (7)\n";
    return out;
}

}  // namespace nbalpaca
