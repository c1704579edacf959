// The server's HTTP layer as raw bytes meet it: malformed and oversized
// requests, pipelining, Range, and the deadlines and connection limits
// against clients that trickle, never read or open too many connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

using nbtest::Connection;

// Reads the number behind the nine characters of "HTTP/1.1 ". An empty answer or one that starts
// otherwise gives 0, which equals no expected status. Only the first status line counts, so an
// interim 100 would hide the final one.
int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The search goes on one character after each find and not behind it, so overlapping matches would
// be counted too.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Stops after the Host line, without the blank line that ends a header. A test can thus add
// fields, and has to add the closing "\r\n" itself.
const std::string kGetName = "GET /api/v1/focuser/0/name?ClientTransactionID=5 HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Host in kGetName is a field too: 99 of these make the 100 that are served, 100 of them the 101
// that are refused with 431.
std::string headerFields(int n) {
    std::string fields;
    for (int i = 0; i < n; ++i) fields += "X-Field-" + std::to_string(i) + ": x\r\n";
    return fields;
}

// The body is made of full chunks only, so a total that is no multiple of chunk is rounded up: 10
// by 4 gives three chunks, 12 bytes. Sizes are written in hex, 1024 as 400. A chunk of 0 would
// never end the loop.
std::string chunked(std::size_t total, std::size_t chunk) {
    std::string body;
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk);
    for (std::size_t sent = 0; sent < total; sent += chunk) body += size + std::string(chunk, 'a') + "\r\n";
    return body + "0\r\n\r\n";
}

// The tests of this fixture share one server, so each meets what the earlier ones left behind. The
// request time-out of 1 s keeps the deadline tests short, and 40 connections for one address leave
// room for 30 trickling ones with a normal client beside them.
class AlpacaHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new nbtest::TempDir;
        server = new nbtest::ServerProcess(dir->file("alpaca.json"),
                                           {"--simulate=lark", "--request-timeout", "1", "--idle-timeout", "5",
                                            "--max-connections-per-address", "40"});
    }
    static void TearDownTestSuite() {
        // The server goes first, because its settings file lies in the directory that is removed
        // next.
        delete server;
        delete dir;
    }
    // A failed assertion here keeps the test body from running, so a server that did not start
    // gives one clear failure for each test.
    void SetUp() override { ASSERT_TRUE(server->started()); }

    static nbtest::TempDir* dir;
    static nbtest::ServerProcess* server;
};

nbtest::TempDir* AlpacaHttpTest::dir = nullptr;
nbtest::ServerProcess* AlpacaHttpTest::server = nullptr;

TEST_F(AlpacaHttpTest, MalformedAndOversizedRequestsAreRefusedAndClosed) {
    const std::string put = "PUT /api/v1/focuser/0/connected HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Broken syntax gives 400, a long URL 414, too much header 431 and too much body 413. Two
    // Content-Length fields are refused even when they agree. The 400 MB are only declared and
    // never sent, so that refusal has to come from the header alone.
    const struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a header line without a colon", kGetName + "NoColonHere\r\n\r\n", 400},
        {"a NUL in a header value", kGetName + std::string("X-A: a\0b\r\n\r\n", 11), 400},
        {"a bare CR in a header value", kGetName + "X-A: a\rb\r\n\r\n", 400},
        {"a bare CR ending a line", "GET /api/v1/focuser/0/name HTTP/1.1\rHost: 127.0.0.1\r\n\r\n", 400},
        {"two Content-Length headers", put + "Content-Length: 14\r\nContent-Length: 14\r\n\r\nConnected=true", 400},
        {"a Content-Length that is not a number", put + "Content-Length: 1x\r\n\r\n", 400},
        {"a negative Content-Length", put + "Content-Length: -1\r\n\r\n", 400},
        {"Content-Length beside chunked",
         put + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(4, 4), 400},
        {"a malformed chunk size", put + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400},
        {"no HTTP version", "GET /api/v1/focuser/0/name\r\n\r\n", 400},
        {"an unknown HTTP version", "GET /api/v1/focuser/0/name HTTP/3.7\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"a space in the header name", kGetName + "X A: b\r\n\r\n", 400},
        {"a URL of 9,000 bytes", "GET /api/v1/focuser/0/name?x=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"a request line of 100 KB without CRLF", "GET /" + std::string(100000, 'a'), 414},
        {"101 header fields", kGetName + headerFields(100) + "\r\n", 431},
        {"17 KiB of header", kGetName + "X-Big: " + std::string(17 * 1024, 'b') + "\r\n\r\n", 431},
        {"a body past the limit", put + "Content-Length: 9000\r\n\r\n" + std::string(9000, 'a'), 413},
        {"a chunked body past the limit", put + "Transfer-Encoding: chunked\r\n\r\n" + chunked(64 * 1024, 1024), 413},
        {"a declared body of 400 MB", put + "Content-Length: 400000000\r\n\r\n", 413},
    };
    for (const Case& c : cases) {
        Connection connection(server->port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request);
        const std::string answer = connection.readAll();
        EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        // After a refused request nobody can tell where the next one would begin, so the
        // connection must not be used again: the answer has to say so and the server has to close.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(connection.closedByServer()) << c.what;
    }
}

TEST_F(AlpacaHttpTest, WellFormedEdgesAreServed) {
    const std::string put = "PUT /api/v1/focuser/0/connected HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    // These lie just inside the limits tested above. The two chunks of 7 bytes cut the word
    // Connected in the middle, "Connect" and "ed=true", so the form makes sense only once they are
    // joined.
    const struct Case {
        const char* what;
        std::string request;
        const char* want;
    } cases[] = {
        {"a chunked form body", put + "Transfer-Encoding: chunked\r\n\r\n7\r\nConnect\r\n7\r\ned=true\r\n0\r\n\r\n",
         "\"ErrorNumber\":0"},
        {"a body after 100-continue", put + "Expect: 100-continue\r\nContent-Length: 14\r\n\r\nConnected=true",
         "\"ErrorNumber\":0"},
        {"100 header fields", kGetName + headerFields(99) + "\r\n", "\"ErrorNumber\":0"},
        {"HTTP/1.0", "GET /api/v1/focuser/0/name HTTP/1.0\r\n\r\n", "\"ErrorNumber\":0"},
    };
    for (const Case& c : cases) {
        Connection connection(server->port());
        connection.send(c.request);
        const std::string answer = connection.readAll(500);
        EXPECT_NE(answer.find(c.want), std::string::npos) << c.what << ": " << answer;
        // With Expect, the interim 100 Continue comes before the final answer, which makes two
        // status lines. Each other request must get exactly one.
        EXPECT_EQ(count(answer, "HTTP/1."), c.request.find("Expect") != std::string::npos ? 2 : 1) << c.what;
    }
}

TEST_F(AlpacaHttpTest, RangeIsNotServedAnswersAreWhole) {
    Connection connection(server->port());
    // 1,500 ranges of one byte each make a field of about 12.8 KB, less than the 17 KiB of header
    // refused above. A server may ignore Range and send the whole file with 200, which costs far
    // less than 1,500 parts with a header each.
    std::string ranges = "bytes=0-0";
    for (int i = 1; i < 1500; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    connection.send("GET /setup/assets/setup.js HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges +
                    "\r\nConnection: close\r\n\r\n");
    const std::string answer = connection.readAll();
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_EQ(answer.find("Content-Range"), std::string::npos);
    EXPECT_EQ(answer.find("multipart/byteranges"), std::string::npos);
    EXPECT_LT(answer.size(), 64u * 1024) << "the whole file, once";
}

TEST_F(AlpacaHttpTest, PipelinedRequestsAreAnsweredInOrder) {
    Connection connection(server->port());
    std::string requests;
    for (int id = 1; id <= 20; ++id)
        requests += "GET /api/v1/focuser/0/name?ClientTransactionID=" + std::to_string(id) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Only the last request asks for a close, so the stream ends after the 21st answer and
    // readAll() has them all.
    requests += "GET /api/v1/focuser/0/name?ClientTransactionID=21 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Connection: close\r\n\r\n";
    ASSERT_TRUE(connection.send(requests));
    const std::string answers = connection.readAll();
    EXPECT_EQ(count(answers, "HTTP/1.1 200"), 21);
    std::size_t at = 0;
    for (int id = 1; id <= 21; ++id) {
        // Each search starts at the previous find, so an answer that came too early is missed and
        // the test fails. The comma keeps 1 from being found in 10 and 2 in 20.
        const std::size_t next = answers.find("\"ClientTransactionID\":" + std::to_string(id) + ",", at);
        ASSERT_NE(next, std::string::npos) << "answer " << id << " missing or out of order";
        at = next;
    }
}

TEST_F(AlpacaHttpTest, TricklingClientsAreClosedAtTheirDeadlineAndOthersServed) {
    // Each sends a header byte every 200 ms: past the 1 s request deadline
    // long before its header is done.
    std::vector<std::unique_ptr<Connection>> trickling;
    for (int i = 0; i < 30; ++i) trickling.push_back(std::make_unique<Connection>(server->port()));
    // The header has 128 bytes, so at five a second it would take over 25 s. The loop ends after 4
    // s with some 20 bytes sent, well past the deadline of 1 s.
    const std::string header = kGetName + "X-Slow: " + std::string(40, 's') + "\r\n\r\n";
    auto http = server->client();
    const auto begin = Clock::now();
    std::size_t sent = 0;
    int answered = 0;
    for (; sent < header.size() && Clock::now() - begin < std::chrono::seconds(4); ++sent) {
        // The result of send() is not looked at: after the first second the server is expected to
        // have closed these connections, and sending may fail.
        for (auto& c : trickling) c->send(header.substr(sent, 1));
        // Adds 1 for each round whose request was answered with 200. The sum must equal the number
        // of rounds, so a single missed answer shows.
        answered += nbtest::alpacaGet(*http, nbtest::member(0, "name")).status == 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(static_cast<std::size_t>(answered), sent) << "a fresh client waited the trickling ones out";
    for (auto& c : trickling) {
        c->readAll(3000);
        EXPECT_TRUE(c->closedByServer()) << "a trickling client outlived its deadline";
    }
}

TEST_F(AlpacaHttpTest, AnIdleConnectionIsClosedAfterItsTimeoutAndOnlyThen) {
    Connection connection(server->port());
    // A client polling every 1.5 s for longer than the 5 s time-out: each
    // request moves it, so the connection stays.
    for (int i = 0; i < 5; ++i) {
        // Four pauses of 1.5 s make 6 s, longer than the idle time-out of 5 s. A deadline counted
        // from the start of the connection would close it before the last request.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(connection.send(kGetName + "\r\n")) << "request " << i;
        EXPECT_EQ(statusOf(connection.readAll(300)), 200) << "request " << i;
        ASSERT_FALSE(connection.closedByServer()) << "closed before request " << i + 1;
    }
    const auto begin = Clock::now();
    connection.readAll(8000);
    EXPECT_TRUE(connection.closedByServer());
    const auto held = Clock::now() - begin;
    // The clock starts after the last 300 ms read, so part of the 5 s may have passed already:
    // about 4.7 s remain, and 4.2 s leave some slack. The upper bound lies below the 8 s given to
    // the read, so a read that merely ran out does not pass.
    EXPECT_GE(held, std::chrono::milliseconds(4200)) << "kept at least 5 s for clients that poll";
    EXPECT_LT(held, std::chrono::milliseconds(7900));
}

TEST_F(AlpacaHttpTest, AClientThatNeverReadsIsClosedAtTheWriteDeadline) {
    Connection connection(server->port());
    timeval guard{2, 0};  // a send that cannot go on returns, to check the time
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    // Far more answers than the socket buffers hold, pipelined, never read:
    // the server's write stalls, then its reads, then this side's sends.
    std::string requests;
    for (int i = 0; i < 500; ++i) requests += "GET /setup/assets/setup.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto begin = Clock::now();
    int error = 0;
    while (error == 0 && Clock::now() - begin < std::chrono::seconds(10)) {
        // EAGAIN only means that the 2 s guard ran out, so the loop tries again until another
        // error shows that the connection is gone. MSG_NOSIGNAL turns the SIGPIPE that would end
        // the test program into EPIPE.
        if (::send(connection.fd(), requests.data(), requests.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
            error = errno;
    }
    // Either error can follow a close by the other side; which of them comes depends on the
    // timing.
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << "still open after 10 s: " << std::strerror(error);
    auto http = server->client();
    EXPECT_EQ(nbtest::alpacaGet(*http, nbtest::member(0, "name")).status, 200) << "and the server still serves";
}

TEST(AlpacaConnections, PastTheLimitsA503AndTheConnectionClosed) {
    nbtest::TempDir dir;
    nbtest::ServerProcess server(dir.file("alpaca.json"),
                                 {"--simulate=lark", "--max-connections", "6", "--max-connections-per-address", "4"});
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Connection>(server.port()));
        // Each connection has had an answer and is kept in held, so it still counts against the
        // limits when the next one comes.
        held.back()->send(kGetName + "\r\n");
        EXPECT_EQ(statusOf(held.back()->readAll(300)), 200);
    }
    // Four from 127.0.0.1 are held: its own limit reached, room for two in all.
    const struct Case {
        const char* from;
        bool admitted;
    } cases[] = {{"127.0.0.1", false}, {"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.2", false}};
    for (const Case& c : cases) {
        auto next = std::make_unique<Connection>(server.port(), c.from);
        next->send(kGetName + "\r\n");
        // An admitted connection stays open, so a short read is enough for its answer. A refused
        // one gets time to be read up to its close.
        const std::string answer = next->readAll(c.admitted ? 300 : 5000);
        EXPECT_EQ(statusOf(answer), c.admitted ? 200 : 503) << c.from << " beside " << held.size() << ": " << answer;
        EXPECT_EQ(next->closedByServer(), !c.admitted) << c.from;
        if (c.admitted) held.push_back(std::move(next));
    }
    held.erase(held.begin());  // one from 127.0.0.1 closes: room for one more from it
    std::string again;
    // The server notices the closed connection in its own time, so the request is tried up to 50
    // times. Each try asks for a close, so it does not keep the place that has just become free.
    for (int i = 0; i < 50 && statusOf(again) != 200; ++i) {
        Connection next(server.port());
        next.send(kGetName + "Connection: close\r\n\r\n");
        again = next.readAll();
    }
    EXPECT_EQ(statusOf(again), 200);
}

}  // namespace
