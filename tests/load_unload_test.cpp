// The load and unload handlers' lines. A sink installed by a constructor that
// runs before the library's own catches "Process attach"; a child that exits
// shows "Process detach".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "NBFocuser.h"
#include "platform/platform.h"

namespace {

char earlyLines[4096];
int pipeFd = -1;

void earlySink(const char* line) { std::strncat(earlyLines, line, sizeof earlyLines - std::strlen(earlyLines) - 1); }

void pipeSink(const char* line) {
    if (::write(pipeFd, line, std::strlen(line)) < 0) _exit(3);
}

__attribute__((constructor(101))) void installEarlySink() { nbf::platform::setLogSink(&earlySink); }

TEST(LoadUnload, LoadingLogsProcessAttach) {
    EXPECT_STREQ(earlyLines, "NBFocuser:DllMain() Process attach\n");
}

TEST(LoadUnload, UnloadingLogsProcessDetachAtLevelTwoOnly) {
    for (int level : {2, 1}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            pipeFd = fds[1];
            nbf::platform::setLogSink(&pipeSink);
            NBFocuserSetLogLevel(level);
            std::exit(0);  // runs the unload handler
        }
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(out, level == 2 ? "NBFocuser:DllMain() Process detach\n" : "") << level;
    }
}

}  // namespace
