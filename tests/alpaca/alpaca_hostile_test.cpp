// Hostile input to the server, as an attacker would send it: Host headers
// of a rebound DNS name, focusers whose names another program filled with
// bytes that are not text, files of every kind at --config, a settings
// file with one bad entry, a full disk, signals while it starts, another
// user on the discovery port. Each case ends with a clear error, the
// server still answering, and the stored settings intact.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server_process.h"

namespace {

using nbtest::alpacaGet;
using nbtest::member;
using nlohmann::json;

// A path that cannot be opened gives an empty string and no error, so a caller that needs the file
// to be there has to test the text itself.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The buffer starts as zeros and its last byte is kept from gethostname(), so the name ends in a
// NUL even when the system has to cut it.
std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

const httplib::Headers kPage = {{"X-Requested-With", "nbfocuser-setup"}};

// The serial numbers, device numbers and UniqueIDs of a settings file.
std::map<std::string, std::pair<int, std::string>> identities(const std::string& path) {
    std::map<std::string, std::pair<int, std::string>> out;
    // With exceptions off, an empty or half-written file parses to a discarded value, which is not
    // an object. The map then comes back empty, so a caller can poll until the file is there. A
    // document that is an object must hold "focusers", with all three members in each entry.
    const json doc = json::parse(readFile(path), nullptr, false);
    if (!doc.is_object()) return out;
    // Of two entries with the same serial number the later one wins, so the size of the map counts
    // distinct serial numbers and not entries.
    for (const json& entry : doc["focusers"])
        out[entry["serialNumber"].get<std::string>()] = {entry["deviceNumber"].get<int>(),
                                                         entry["uniqueId"].get<std::string>()};
    return out;
}

// Each Host value goes to seven GET paths, and a refused one to three PUTs as well. Requests with
// the client's own Host then show whether any of those PUTs changed something.
TEST(AlpacaHostRule, OnlyThisComputersNamesAreAnswered) {
    nbtest::TempDir dir;
    const std::string config = dir.file("alpaca.json");
    // The extra names come from two places: this file gives from-file.example, the command line
    // gives Telescope.Example. The cases below expect both to be answered, the second also in
    // other letter case and with a final dot.
    std::ofstream(config) << json{{"format", 1}, {"focusers", json::array()}, {"allowedHosts", {"from-file.example"}}};
    nbtest::ServerProcess server(config, {"--simulate=lark", "--allowed-host", "Telescope.Example"});
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string port = std::to_string(server.port());
    const std::string name = hostName();
    struct Case {
        std::string host;
        bool answered;
    };
    const Case cases[] = {
        {"evil.example", false},
        {"evil.example:" + port, false},
        {name + ".evil.example", false},
        {name + ".local.evil.example", false},
        {"evil-" + name, false},
        {"127.0.0.1.evil.example", false},
        {"[::1].evil.example", false},
        {"[::1", false},
        {"telescope.example.evil", false},
        {"127.0.0.1:" + port, true},
        {"127.0.0.1", true},
        {"192.168.1.20:11111", true},
        {"[::1]:" + port, true},
        {"localhost:" + port, true},
        {"LOCALHOST", true},
        {name, true},
        {name + ":" + port, true},
        {name + ".local:" + port, true},
        {"telescope.example:" + port, true},
        {"TELESCOPE.EXAMPLE.", true},
        {"from-file.example", true},
    };
    auto http = server.client();
    // Connected is set to true first, with the client's own Host. Without that, the check at the
    // end that a refused "Connected=false" changed nothing would have no true value to find.
    ASSERT_EQ(http->Put(member(0, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded")->status,
              200);
    for (const Case& c : cases) {
        const httplib::Headers host = {{"Host", c.host}};
        for (const char* path : {"/api/v1/focuser/0/position", "/management/v1/configureddevices", "/setup",
                                 "/setup/v1/focusers", "/setup/v1/focuser/0/status", "/setup/v1/focuser/0/settings",
                                 "/setup/assets/setup.js"}) {
            const auto r = http->Get(path, host);
            ASSERT_TRUE(r) << c.host << " " << path;
            if (c.answered) {
                EXPECT_EQ(r->status, 200) << c.host << " " << path << ": " << r->body;
            } else {
                EXPECT_EQ(r->status, 403) << c.host << " " << path;
                // rfind() with position 0 looks only at the start of the value, so a charset after
                // "text/plain" is accepted.
                EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
                EXPECT_NE(r->body.find("--allowed-host"), std::string::npos) << r->body;
                EXPECT_EQ(r->body.find("NBF-SIM"), std::string::npos) << "nothing of the focuser";
            }
        }
        // The PUTs below are for refused hosts only. Sent with an answered Host they could change
        // the very state that is compared after the loop.
        if (c.answered) continue;
        // Nothing moves, nothing changes.
        EXPECT_EQ(http->Put(member(0, "move").c_str(), host, "Position=500", "application/x-www-form-urlencoded")->status,
                  403);
        EXPECT_EQ(http->Put(member(0, "connected").c_str(), host, "Connected=false",
                            "application/x-www-form-urlencoded")
                      ->status,
                  403);
        // The copy keeps the X-Requested-With header of kPage and adds the foreign Host, so the
        // request does not lack that header when it is refused.
        httplib::Headers pageFromThere = kPage;
        pageFromThere.emplace("Host", c.host);
        EXPECT_EQ(http->Put("/setup/v1/focuser/0/settings", pageFromThere, json{{"name", "Evil"}}.dump(),
                            "application/json")
                      ->status,
                  403);
    }
    // Each of the three refused PUTs would show in one of these reads: a position of 500 instead
    // of 0, Connected false instead of true, or the name "Evil".
    EXPECT_EQ(alpacaGet(*http, member(0, "position")).body["Value"], 0) << "no move came through";
    EXPECT_EQ(alpacaGet(*http, member(0, "connected")).body["Value"], true);
    EXPECT_EQ(alpacaGet(*http, "/management/v1/configureddevices").body["Value"][0]["DeviceName"], "Sim focuser 1");
    // The client lets go of its connection before the server is told to stop. The settings file is
    // read after stop() has given the exit status, when that process can no longer write it.
    http.reset();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(json::parse(readFile(config))["allowedHosts"], json::array({"from-file.example"}))
        << "the file's allowed names are kept when it is written";
}

// Each of these names ends the start with exit status 2 and an error that names the option. The
// status tells a wrong command line from a settings file that cannot be read, which gives 1
// further down.
TEST(AlpacaHostRule, ABadAllowedHostIsAUsageError) {
    for (const char* bad : {"", "evil.example/x", "a b", "évil.example"}) {
        nbtest::TempDir dir;
        nbtest::ServerProcess server(dir.file("alpaca.json"), {"--simulate=lark", "--allowed-host", bad});
        EXPECT_FALSE(server.started()) << bad;
        EXPECT_EQ(server.stop(), 2) << bad;
        EXPECT_NE(server.errors().find("--allowed-host"), std::string::npos) << server.errors();
    }
}

// Names as another program may have written them into a focuser.
struct HostileFocuser {
    // Used in failure messages only, to tell which entry went wrong.
    const char* what;
    const char* form;    // the test hook's parameters, URL-encoded
    const char* stored;  // the Alpaca name the server keeps
};
// The expected names show the escaping: a byte that is not text becomes \x and two capital hex
// digits, a tab \t, and a backslash is doubled. So Caf%E9 is stored as Caf\xE9. The bytes C2 85
// are valid UTF-8 but form a control character, and both are escaped. Of the 32 bytes FF, 16
// remain, which are 64 characters once escaped. The order of the entries matters: entry i is
// expected as device i + 2.
const HostileFocuser kHostileFocusers[] = {
    {"Latin-1, not UTF-8", "friendlyName=Caf%E9&serialNumber=HOSTILE-1", "Caf\\xE9"},
    {"a tab and a backslash", "friendlyName=a%09b%5C&serialNumber=HOSTILE-2", "a\\tb\\\\"},
    {"an escape sequence", "friendlyName=%1B%5B2J%07&serialNumber=HOSTILE-3", "\\x1B[2J\\x07"},
    {"C1 control", "friendlyName=x%C2%85y&serialNumber=HOSTILE-4", "x\\xC2\\x85y"},
    {"32 bytes of 0xFF",
     "friendlyName=%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF&"
     "serialNumber=HOSTILE-5",
     "\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF"},
    {"a serial number that is not UTF-8", "friendlyName=Fine&serialNumber=S%FE%FFN%0A", "Fine"},
};

// The simulator's odd name (control bytes, a byte that is not UTF-8, a
// terminal escape, a backslash, a C1 control, a tab) as every front end
// shows and the server stores it.
const char* const kOddNameShown = "a\\x01b\\xFF\\x1B[31m\\\\\\xC2\\x85\xC3\xA9\\t";

// Two runs share one settings file. The first stores eight focusers, six of them plugged in
// through the test hook; the second starts from that file, and the map of numbers and UniqueIDs
// must be the same after it.
TEST(AlpacaHostileFocusers, NamesThatAreNotTextAreStoredEscapedAndReadBack) {
    nbtest::TempDir dir;
    const std::string config = dir.file("alpaca.json");
    // Declared outside the block because the first server ends with the block, while its
    // identities are still needed to judge the second run.
    std::map<std::string, std::pair<int, std::string>> stored;
    {
        // One there at the start, the others plugged while the server runs
        // (the scan every 5 s finds them).
        nbtest::ServerProcess server(config, {"--simulate=lark,lark+oddname", "--simulate-control"});
        ASSERT_TRUE(server.started()) << server.errors();
        auto http = server.client();
        // Plugged one after the other in table order, since the checks below find entry i of the
        // table at device number i + 2.
        for (const HostileFocuser& f : kHostileFocusers)
            ASSERT_EQ(http->Put("/simulation/plug", f.form, "application/x-www-form-urlencoded")->status, 200)
                << f.what;
        // Two from the command line and six plugged make 8, so the last device is number 7, the
        // number that the log line at the end of this block is expected to name.
        constexpr std::size_t kAll = 2 + std::size(kHostileFocusers);
        json devices;
        // With a scan every 5 s, 15 s leave room for about three, so one that just misses the
        // plugging does not fail the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            devices = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
        } while (devices.size() < kAll && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(devices.size(), kAll) << devices.dump();
        // The devices are expected in the order given to --simulate: the plain one is number 0,
        // the one with the odd name number 1.
        EXPECT_EQ(devices[1]["DeviceName"], kOddNameShown);
        for (std::size_t i = 0; i < std::size(kHostileFocusers); ++i) {
            const HostileFocuser& f = kHostileFocusers[i];
            EXPECT_EQ(devices[i + 2]["DeviceName"], f.stored) << f.what;
            // The setup API shows them too, as valid JSON.
            const auto r = http->Get(("/setup/v1/focuser/" + std::to_string(i + 2) + "/settings").c_str());
            ASSERT_TRUE(r);
            EXPECT_EQ(json::parse(r->body, nullptr, false)["name"], f.stored) << f.what;
        }
        // The focuser's own text is shown escaped, as the tool and the INDI
        // driver show it.
        const json list = json::parse(http->Get("/setup/v1/focusers")->body, nullptr, false);
        // Tested before the list is indexed: a body that is not valid JSON parses to a discarded
        // value, which has no members to look up.
        ASSERT_TRUE(list.is_object());
        EXPECT_EQ(list["focusers"][1]["friendlyName"], kOddNameShown);
        // The newline in this serial number must appear as two printable characters, a backslash
        // and an n. A raw one would break the log line checked below in two.
        EXPECT_EQ(list["focusers"][kAll - 1]["serialNumber"], "S\\xFE\\xFFN\\n");
        EXPECT_EQ(alpacaGet(*http, member(static_cast<int>(kAll - 1), "description")).body["Value"],
                  "NimboFocuserLark focuser, serial number S\\xFE\\xFFN\\n");
        // Still answering, still moving.
        http->Put(member(0, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded");
        EXPECT_EQ(alpacaGet(*http, member(0, "interfaceversion")).body["Value"], 4);
        // Written once the scan that found them has served them all.
        const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The file is polled while the server may still be writing it, which works because
        // identities() gives an empty map for text that does not parse. The last result stays in
        // stored for the comparison with the second run.
        while ((stored = identities(config)).size() < kAll && std::chrono::steady_clock::now() < written)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(stored.size(), kAll) << readFile(config);
        EXPECT_EQ(stored.count("S\\xFE\\xFFN\\n"), 1u) << "the serial number escaped: " << readFile(config);
        http.reset();
        EXPECT_EQ(server.stop(), 0) << server.errors();
        EXPECT_NE(server.errors().find("focuser S\\xFE\\xFFN\\n (NimboFocuserLark) is device 7"), std::string::npos)
            << "the log shows it escaped: " << server.errors();
    }
    // The next start reads every entry back: nothing is set aside, no
    // focuser gets a new number or UniqueID.
    nbtest::ServerProcess again(config, {"--simulate=lark,lark+oddname"});
    ASSERT_TRUE(again.started()) << again.errors();
    auto http = again.client();
    const json devices = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
    // Only the two simulated focusers are present this time, so two devices are served. The six
    // others live on in the file alone, and the comparison of the maps at the end proves that they
    // were kept.
    ASSERT_EQ(devices.size(), 2u) << devices.dump();
    EXPECT_EQ(devices[0]["UniqueID"], stored["NBF-SIM-0001"].second);
    EXPECT_EQ(devices[1]["UniqueID"], stored["NBF-SIM-0002"].second);
    EXPECT_EQ(devices[1]["DeviceName"], kOddNameShown);
    http.reset();
    EXPECT_EQ(again.stop(), 0);
    // In this log "corrupt" would mean that the whole file was set aside, "dropped" that a single
    // entry was refused. Neither may happen with names the server itself has written.
    EXPECT_EQ(again.errors().find("corrupt"), std::string::npos) << again.errors();
    EXPECT_EQ(again.errors().find("dropped"), std::string::npos) << again.errors();
    EXPECT_EQ(identities(config), stored);
}

// Opening a FIFO can block until a writer comes, and /dev/zero never ends, so a server that simply
// read its settings would hang or fill its memory. Each such path has to be refused by its kind or
// size, within 5 s.
TEST(AlpacaSettingsFile, FilesThatAreNotSettingsAreRefusedAndLeftAsTheyAre) {
    nbtest::TempDir dir;
    const std::string good = dir.file("good.json");
    std::ofstream(good) << json{{"format", 1}, {"focusers", json::array()}};
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("directory").c_str(), 0700), 0);
    // The link to a regular file is the one case that serves. What counts is the kind of file a
    // link leads to, which is also why "zero", itself a link, is refused as a character device.
    ASSERT_EQ(::symlink(good.c_str(), dir.file("link").c_str()), 0);
    {
        // Valid JSON with an empty list of focusers and 1,100 KiB of padding, so that only its
        // size speaks against it. The end of the block closes the stream, which puts all the bytes
        // in the file before the server opens it.
        std::ofstream big(dir.file("big.json"));
        big << "{\"format\": 1, \"focusers\": [], \"pad\": \"" << std::string(1100 * 1024, 'x') << "\"}";
    }
    struct Case {
        const char* file;
        const char* reason;  // empty: it serves
    };
    const Case cases[] = {
        {"fifo", "not a regular file (a FIFO)"},
        {"zero", "not a regular file (a character device)"},
        {"directory", "not a regular file (a directory)"},
        {"big.json", "too big"},
        {"link", ""},
    };
    for (const Case& c : cases) {
        // Taken before the server is created, so the 5 s limit covers the whole attempt to start
        // and not just the wait for its result.
        const auto started = std::chrono::steady_clock::now();
        nbtest::ServerProcess server(dir.file(c.file), {"--simulate=lark"});
        if (c.reason[0] == '\0') {
            EXPECT_TRUE(server.started()) << c.file << ": " << server.errors();
            EXPECT_EQ(server.stop(), 0) << c.file;
            continue;
        }
        EXPECT_FALSE(server.started()) << c.file;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.file << ": no hang";
        EXPECT_EQ(server.stop(), 1) << c.file;
        // find() accepts more text after the reason, so "too big" need only be the start of what
        // the server says about big.json.
        EXPECT_NE(server.errors().find("cannot read the settings file " + dir.file(c.file) + ": " + c.reason),
                  std::string::npos)
            << c.file << ": " << server.errors();
    }
    struct stat st{};
    // lstat() looks at the entry itself and not at where a link leads. It would notice a regular
    // file put in the place of the FIFO or of the link.
    EXPECT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    EXPECT_EQ(::lstat(dir.file("zero").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Compared as text with the same compact dump that was written above, so a rewrite with the
    // same meaning but other spacing would fail too.
    EXPECT_EQ(readFile(good), json({{"format", 1}, {"focusers", json::array()}}).dump()) << "a link's target untouched";
}

// Ten entries, of which three are to be kept and seven dropped. The kept ones must hold their
// numbers, UniqueIDs and settings, and the file as a whole must not be set aside because of the
// others.
TEST(AlpacaSettingsFile, OneBadEntryIsDroppedAloneWithALineNamingIt) {
    nbtest::TempDir dir;
    const std::string config = dir.file("alpaca.json");
    // Gives a complete entry. The bad ones below repeat a device or serial number already in use,
    // or have a member altered or removed, except for one that is no object at all.
    const auto entry = [](const std::string& serial, int number, const std::string& id) {
        return json{{"serialNumber", serial}, {"deviceNumber", number}, {"uniqueId", id},
                    {"name", "Kept " + serial}, {"maxStep", 9000}, {"maxIncrement", 900},
                    {"stepSize", 2.5},         {"statusFields", json::object()}};
    };
    // The third, from a version that stored a serial number's control
    // character as it was, keeps its number under the escaped form.
    json focusers = json::array({entry("NBF-SIM-0001", 5, "11111111-1111-4111-8111-111111111111"),
                                 entry("NBF-SIM-0002", 7, "22222222-2222-4222-8222-222222222222"),
                                 entry("OLD\tONE", 9, "33333333-3333-4333-8333-333333333333")});
    // The name made by entry() would contain the tab of the serial number, and a control character
    // in a name is what gets BAD-1 dropped. With a plain name, the serial number is all that needs
    // escaping here.
    focusers[2]["name"] = "Old one";
    struct Bad {
        const char* why;  // in the log line
        json entry;
    };
    // Two rows clash with good entries: device number 5 belongs to the first and NBF-SIM-0002 to
    // the second. The earlier entry wins and the later is dropped. The two rows that say just
    // "dropped", a bare number and an entry without its uniqueId, ask for no particular reason in
    // the log.
    std::vector<Bad> bad = {
        {"control character", entry("BAD-1", 10, "a")},
        {"MaxStep", entry("BAD-2", 11, "b")},
        {"device number 5", entry("BAD-3", 5, "c")},
        {"earlier entry", entry("NBF-SIM-0002", 12, "d")},
        {"status field", entry("BAD-5", 13, "e")},
        {"dropped", json(42)},
        {"dropped", entry("BAD-7", 14, "g")},
    };
    // These indices follow the rows above, so a row put in between shifts them. bad[5] is the bare
    // number and has no member to change.
    bad[0].entry["name"] = "a\tb";
    bad[1].entry["maxStep"] = 0;
    bad[4].entry["statusFields"] = {{"position", "nothing"}};
    bad[6].entry.erase("uniqueId");
    // Appended after the three good ones, so the duplicates come later than what they repeat, and
    // bad[i] is entry i + 4 when counted from 1.
    for (const Bad& b : bad) focusers.push_back(b.entry);
    const json written = {{"format", 1}, {"focusers", focusers}};
    std::ofstream(config) << written.dump(2);

    nbtest::ServerProcess server(config, {"--simulate=lark,main"});
    ASSERT_TRUE(server.started()) << server.errors();
    auto http = server.client();
    const json devices = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
    // The simulated focusers have the serial numbers of the first two entries and take up their
    // identities. The one with the tab is not plugged in, so it can be checked in the file only.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["DeviceNumber"], 5);
    EXPECT_EQ(devices[0]["UniqueID"], "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(devices[0]["DeviceName"], "Kept NBF-SIM-0001");
    EXPECT_EQ(devices[1]["DeviceNumber"], 7);
    EXPECT_EQ(devices[1]["UniqueID"], "22222222-2222-4222-8222-222222222222");
    // Addressed by the device number from the file, 7, although it stands second in the list of
    // devices.
    http->Put(member(7, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded");
    EXPECT_EQ(alpacaGet(*http, member(7, "maxstep")).body["Value"], 9000) << "its settings kept";
    http.reset();
    EXPECT_EQ(server.stop(), 0);
    const std::string& log = server.errors();
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // The log counts entries from 1: bad[0], behind three good ones, is "entry 4", and the
        // last of the seven is "entry 10".
        const std::string line = "entry " + std::to_string(i + 4);
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << " not named: " << log;
        // Cut at the end of the line, so that a reason given for another entry cannot pass for
        // this one's. With no line break left, the text runs to the end of the log.
        const std::string rest = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(rest.find("dropped"), std::string::npos) << rest;
        EXPECT_NE(rest.find(bad[i].why), std::string::npos) << rest;
    }
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << "not set aside: " << log;
    // Looks at the directory as well as the log, so a file set aside without a word about it is
    // found too.
    for (const auto& file : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(file.path().filename().string().find("corrupt"), std::string::npos);
    // Read after the stop. The third key is now spelled with a backslash and a t in place of the
    // tab, yet still has number 9 and its UniqueID, though that focuser was never present.
    const auto kept = identities(config);
    EXPECT_EQ(kept.at("NBF-SIM-0001"), std::make_pair(5, std::string("11111111-1111-4111-8111-111111111111")));
    EXPECT_EQ(kept.at("NBF-SIM-0002"), std::make_pair(7, std::string("22222222-2222-4222-8222-222222222222")));
    EXPECT_EQ(kept.at("OLD\\tONE"), std::make_pair(9, std::string("33333333-3333-4333-8333-333333333333")));
    EXPECT_EQ(kept.size(), 3u) << "the dropped entries are gone, nothing else";
}

// A directory that cannot take another byte: a tiny tmpfs in a mount
// namespace of the test's own when it may make one (root), else one it may
// not write to.
class FullDirectory {
public:
    // Each step needs the one before. unshare() gives a mount table of its own, the private
    // remount keeps later mounts from spreading to the rest of the system, and then the 64 KiB
    // tmpfs is mounted on path, which must exist. If one step fails, mounted_ stays false and
    // fill() works through the mode bits. Processes started afterwards inherit the namespace and
    // see the tmpfs.
    explicit FullDirectory(const std::string& path) : path_(path) {
        if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0)
            mounted_ = true;
    }
    // Gives back write permission so that the directory can be removed. Locals end in reverse
    // order: a server declared after this object is gone before the unmount, and a TempDir
    // declared before it goes last.
    ~FullDirectory() {
        ::chmod(path_.c_str(), 0700);
        if (mounted_) ::umount(path_.c_str());
    }
    // On the tmpfs, 4 KiB blocks are written until write() stops taking them; 64 KiB hold at most
    // 16. Without the mount, the directory loses its write permission instead, so a user other
    // than root can create no file in it.
    void fill() {
        if (!mounted_) {
            ::chmod(path_.c_str(), 0500);
            return;
        }
        const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    // Undoes either way of filling without asking which was used: on the tmpfs the mode is 0700
    // already, and without it there is no filler to remove.
    void empty() {
        ::chmod(path_.c_str(), 0700);
        ::unlink((path_ + "/filler").c_str());
    }
    // True when a failed write means that no space is left, false when fill() has to rely on
    // permissions, which give another error.
    bool diskFull() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// The server stores its focuser, the directory is filled, and then a change of name and maxStep is
// asked for. Both APIs must go on giving the old values, and so must the file after the stop.
TEST(AlpacaSettingsFile, AChangeThatCannotBeStoredIsNotKept) {
    nbtest::TempDir dir;
    const std::string settingsDir = dir.file("settings");
    ASSERT_EQ(::mkdir(settingsDir.c_str(), 0700), 0);
    // Made before the server starts, because the server must inherit the mount namespace and put
    // its settings file on the small disk.
    FullDirectory full(settingsDir);
    // Root is not held back by the mode bits that fill() would fall back on, so the change would
    // be stored and the test would fail for no fault of the server.
    if (!full.diskFull() && ::geteuid() == 0) GTEST_SKIP() << "root without a mount namespace of its own";
    const std::string config = settingsDir + "/alpaca.json";
    nbtest::ServerProcess server(config, {"--simulate=lark"});
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string before = readFile(config);
    // The start must have stored the focuser already. The later checks would otherwise compare
    // against a file that was never written.
    ASSERT_NE(before.find("Sim focuser 1"), std::string::npos) << before;
    full.fill();
    auto http = server.client();
    const auto r = http->Put("/setup/v1/focuser/0/settings", kPage, json{{"name", "New"}, {"maxStep", 4000}}.dump(),
                             "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("not kept"), std::string::npos) << r->body;
    // The text for ENOSPC is expected from the full tmpfs only, as a directory without write
    // permission fails with a different errno.
    if (full.diskFull()) {
        EXPECT_NE(r->body.find(std::strerror(ENOSPC)), std::string::npos) << r->body;
    }
    const json now = json::parse(http->Get("/setup/v1/focuser/0/settings")->body);
    EXPECT_EQ(now["name"], "Sim focuser 1") << "the old value stays";
    EXPECT_EQ(now["maxStep"], NBFOCUSER_DEFAULT_MAX_POSITION);
    EXPECT_EQ(alpacaGet(*http, "/management/v1/configureddevices").body["Value"][0]["DeviceName"], "Sim focuser 1");
    // Space is free again before the stop, so a last write at the end can succeed. A refused
    // change still held in memory would then reach the file and be caught by the checks below.
    full.empty();
    http.reset();
    EXPECT_EQ(server.stop(), 0) << server.errors();
    EXPECT_EQ(readFile(config).find("New"), std::string::npos) << "not written at the end either";
    EXPECT_EQ(json::parse(readFile(config))["focusers"][0]["maxStep"], NBFOCUSER_DEFAULT_MAX_POSITION);
}

// The process is forked by hand so that the signal can hit it at a chosen moment of its start. All
// six rounds use the same settings file, so a later one may begin with what an earlier one stored.
TEST(AlpacaSignals, SIGTERMEndsTheServerWhileItStarts) {
    nbtest::TempDir dir;
    // A silent focuser makes the start take its time-outs.
    for (int delayMs : {0, 2, 10, 30, 80, 200}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The output goes to /dev/null. Should exec fail, _exit(127) ends the child without
            // running the test program's own exit handlers, and the check of the status below
            // rejects 127.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(NBFOCUSER_ALPACA_PATH, NBFOCUSER_ALPACA_PATH, "--port", "0", "--no-discovery", "--config",
                    dir.file("alpaca.json").c_str(), "--simulate=lark+silent,lark+silent,lark", nullptr);
            ::_exit(127);
        }
        // The delay counts from fork(), so at 0 ms the signal may come before exec has even
        // replaced the child.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGTERM);
        int status = 0;
        pid_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // WNOHANG makes waitpid() return 0 while the child runs, so done is still 0 if the
        // deadline passes first. Such a child is killed and reaped, and the next round starts
        // without it.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_NE(done, 0) << "still running 5 s after SIGTERM at " << delayMs << " ms";
        // Before main() blocks the signal it is the default action; after, a clean end.
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
            << delayMs << " ms: status " << status;
        const std::string text = readFile(dir.file("alpaca.json"));
        EXPECT_TRUE(text.empty() || json::parse(text, nullptr, false).is_object()) << "never half written: " << text;
    }
}

// Binds the UDP port as the discovery responder does; the errno, or 0.
int bindDiscoveryPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // Options count only if set before bind(). Linux lets sockets share a UDP port through
    // SO_REUSEPORT when each of them has set it and all have the same effective user ID, and that
    // second condition is what the test below is about.
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // errno is saved before close(), which may change it. As the socket is closed in any case, a
    // bind that succeeds does not keep the port.
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(AlpacaDiscovery, AnotherUserCannotBindBesideIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to try the port as another user (nobody)";
    nbtest::TempDir dir;
    nbtest::ServerProcess server(dir.file("alpaca.json"), {"--simulate=lark"});
    ASSERT_TRUE(server.started()) << server.errors();
    const int port = server.discoveryPort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, since after setuid() the process no longer has the right to
        // do so. Status 100 tells a failed change of user from 1, a bind that did not end in
        // EADDRINUSE.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(bindDiscoveryPort(port) == EADDRINUSE ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user bound the discovery port beside the server";
    // A second server of the same user shares it.
    nbtest::TempDir other;
    // The second server has its own settings file and is given the first one's discovery port. Its
    // log must not say that it runs without discovery.
    nbtest::ServerProcess second(other.file("alpaca.json"),
                                 {"--simulate=lark", "--discovery-port", std::to_string(port)});
    ASSERT_TRUE(second.started());
    // Tried while both servers still run, so this is one more socket of the same user on the port.
    EXPECT_EQ(bindDiscoveryPort(port), 0) << "the same user binds beside it";
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(second.errors().find("no discovery"), std::string::npos) << second.errors();
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
