// Threads share one link while its focuser is unplugged and plugged again:
// losses and returns are reported in turn, each once, and the link ends up
// attached to the same focuser. Also run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "focuser_link.h"
#include "support/sim_fixture.h"

namespace {

using nbclient::LinkEvent;

constexpr int kCallers = 4;
constexpr auto kRunFor = std::chrono::milliseconds(1000);

class LinkStress : public nbtest::SimFixture {};

TEST_F(LinkStress, LossAndReturnAlternateWhileThreadsCall) {
    nbsim::SimIdentity identity = nbtest::larkIdentity(0x10010000);
    identity.serialNumber = "SHARED";
    auto device = plug(identity);
    plug(nbtest::mainIdentity());  // a second focuser, rescanned alongside

    nbclient::FocuserLink link(std::chrono::milliseconds(0));
    std::mutex eventsMutex;
    // Whichever thread's call notices a loss or a return may run the listener, so the list is
    // touched only under eventsMutex.
    std::vector<LinkEvent::Kind> events;
    link.setListener([&](const LinkEvent& e) {
        std::lock_guard<std::mutex> guard(eventsMutex);
        events.push_back(e.kind);
    });
    std::string error;
    ASSERT_TRUE(link.attach("SHARED", error)) << error;

    std::atomic<bool> stop{false};
    std::atomic<int> successes{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([&, t] {
            const nbclient::StatusFieldMap map;
            while (!stop) {
                nbclient::Reading reading;
                // Odd callers read and even ones move, so with four callers 0 and 2 move while 1
                // and 3 read. Results other than success are expected while the focuser is out and
                // are not counted.
                const int result = t % 2 ? link.readReading(map, reading) : link.moveBy(1);
                if (result == NB_SUCCESS) ++successes;
            }
        });
    std::thread plugger([&] {
        const auto end = std::chrono::steady_clock::now() + kRunFor;
        // The deadline is checked only between rounds of about 40 ms, so the last round ends with
        // the focuser plugged in, which the checks after the joins rely on.
        while (std::chrono::steady_clock::now() < end) {
            bus().unplug(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bus().replug(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
    });
    plugger.join();
    for (std::thread& caller : callers) caller.join();

    // The callers may have stopped between the last loss and its return, so service() gets up to
    // 100 tries to finish the reattachment.
    for (int attempt = 0; attempt < 100 && !link.attached(); ++attempt) link.service();
    EXPECT_TRUE(link.attached());
    EXPECT_EQ(link.identity().serialNumber, "SHARED");
    EXPECT_GT(successes.load(), 0);
    std::lock_guard<std::mutex> guard(eventsMutex);
    ASSERT_FALSE(events.empty()) << "no unplug was noticed";
    // Even places must hold a loss and odd ones a return, so two losses in a row fail at the
    // second one.
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], i % 2 == 0 ? LinkEvent::Kind::Lost : LinkEvent::Kind::Reattached) << "event " << i;
    EXPECT_EQ(events.back(), LinkEvent::Kind::Reattached);
}

}  // namespace
