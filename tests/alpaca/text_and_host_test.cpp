// The server's Host rule without a server: which Host headers pass, and
// how a refused one is shown.
#include <gtest/gtest.h>

#include "host_rule.h"
#include "text_rule.h"  // client/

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
    EXPECT_NE(nbalpaca::allowedHostProblem("x\n\xff").find("'x\\n\\xFF'"), std::string::npos)
        << nbalpaca::allowedHostProblem("x\n\xff");
}

TEST(HostRule, ARefusalShowsTheHeaderAsShortText) {
    // The header as an attacker sends it: bytes that are not UTF-8, a line
    // break to forge a log line, and any length.
    const std::string refusal = nbalpaca::hostRefusal("evil\xff.example\r\nforged" + std::string(5000, 'x'));
    EXPECT_TRUE(nbclient::isPlainText(refusal.substr(0, refusal.size() - 1))) << refusal;
    EXPECT_NE(refusal.find("evil\\xFF.example\\r\\nforged"), std::string::npos) << refusal;
    EXPECT_LT(refusal.size(), 300u);
    EXPECT_NE(refusal.find("--allowed-host NAME"), std::string::npos);
}

}  // namespace
