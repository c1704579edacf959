// The server's own rules for outside text, without a server: which Host
// headers pass, and how a focuser's bytes are kept in the settings file.
#include <gtest/gtest.h>

#include "host_rule.h"
#include "stored_text.h"  // client/

namespace {

TEST(HostRule, NamesAreComparedWholeAndPortsIgnored) {
    const nbalpaca::HostRule rule("Scope.Example.Org", {"alias.example", "Other."});
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:11111", true},
        {"10.1.2.3:80", true},
        {"[::1]:11111", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LocalHost:80", true},
        {"scope", true},
        {"scope.local", true},
        {"scope.example.org", true},
        {"scope.example.org.", true},
        {"alias.example:8080", true},
        {"other", true},
        {"", true},  // no Host at all, as HTTP/1.0 allows; no browser sends that
        {":80", false},
        {"::1", false},  // an IPv6 address without brackets is no Host
        {"[::1", false},
        {"[::1]x", false},
        {"127.1", false},
        {"0x7f000001", false},
        {"127.0.0.1.evil.example", false},
        {"scope.evil.example", false},
        {"scope.local.evil.example", false},
        {"evil-scope", false},
        {"example.org", false},
        {"alias.example.evil", false},
        {"localhost.evil.example", false},
    };
    for (const auto& [host, passes] : cases) EXPECT_EQ(rule.allows(host), passes) << "'" << host << "'";
}

TEST(HostRule, WithoutAHostNameOnlyAddressesAndLocalhostPass) {
    const nbalpaca::HostRule rule("", {});
    EXPECT_TRUE(rule.allows("127.0.0.1"));
    EXPECT_TRUE(rule.allows("localhost"));
    EXPECT_FALSE(rule.allows(".local"));
    EXPECT_FALSE(rule.allows("local"));
}

TEST(HostRule, AllowedNamesAreHostNamesOnly) {
    for (const char* good : {"telescope", "scope-2.example.org", "a_b"})
        EXPECT_EQ(nbalpaca::allowedHostProblem(good), "") << good;
    for (const char* bad : {"", "a b", "a/b", "a:80", "[::1]", "caf\xc3\xa9", "x\n"})
        EXPECT_NE(nbalpaca::allowedHostProblem(bad), "") << bad;
    EXPECT_NE(nbalpaca::allowedHostProblem(std::string(254, 'a')), "");
    // Shown in the log as text, as the settings file or the command line had it.
    EXPECT_NE(nbalpaca::allowedHostProblem("x\n\xff").find("'x\\x0a\\xff'"), std::string::npos)
        << nbalpaca::allowedHostProblem("x\n\xff");
}

TEST(HostRule, ARefusalShowsTheHeaderAsShortText) {
    // The header as an attacker sends it: bytes that are not UTF-8, a line
    // break to forge a log line, and any length.
    const std::string refusal = nbalpaca::hostRefusal("evil\xff.example\r\nforged" + std::string(5000, 'x'));
    EXPECT_TRUE(nbclient::isPlainText(refusal.substr(0, refusal.size() - 1))) << refusal;
    EXPECT_NE(refusal.find("evil\\xff.example\\x0d\\x0aforged"), std::string::npos) << refusal;
    EXPECT_LT(refusal.size(), 300u);
    EXPECT_NE(refusal.find("--allowed-host NAME"), std::string::npos);
}

TEST(StoredText, TextStaysAndAnythingElseIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Sim focuser 1", "Sim focuser 1"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad"},
        {"back\\slash", "back\\slash"},
        {"Caf\xe9", "Caf\\xe9"},
        {"a\tb\n", "a\\x09b\\x0a"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85", "c1\\xc2\\x85"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"beyond\xf4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& [raw, stored] : cases) {
        EXPECT_EQ(nbclient::storableText(raw), stored) << stored;
        EXPECT_EQ(nbclient::isPlainText(raw), raw == stored) << stored;
        EXPECT_EQ(nbclient::storableText(stored), stored) << "stored text is stored as it is: " << stored;
    }
}

TEST(StoredText, CutsNeverSplitASequenceOrAnEscape) {
    EXPECT_EQ(nbclient::cutText("abcdef", 4), "abcd");
    EXPECT_EQ(nbclient::cutText("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(nbclient::cutText("ab\xf0\x9f\x94\xad", 5), "ab");
    EXPECT_EQ(nbclient::cutText("a\\xe9\\xe9", 6), "a\\xe9");
    EXPECT_EQ(nbclient::cutText("short", 64), "short");
}

}  // namespace
