// Runs alone in a fresh process: ids start at 0 when the library is loaded.
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

class FirstScan : public SimFixture {};

TEST_F(FirstScan, TwoFocusersGetIdsZeroAndOne) {
    auto a = plug(), b = plug();
    const ScanResult r = scan();
    EXPECT_EQ(r.ids, (std::vector<int>{0, 1}));
    EXPECT_TRUE(logged("NBFocuser:createFocuser() NBFocuser (id = 0) created for " + a->path + "\n"));
    EXPECT_TRUE(logged("NBFocuser:createFocuser() NBFocuser (id = 1) created for " + b->path + "\n"));
}

}  // namespace
