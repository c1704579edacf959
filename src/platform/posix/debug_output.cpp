#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {

// glibc's syslog() tries to connect again on every line while it has no
// connection, which on a machine without a syslog daemon costs a failed
// connect per line. Whether /dev/log answers is asked once per process;
// openlog() is left to the host program, whose ident and facility it sets.
bool canConnect(int type) noexcept {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    static constexpr char kPath[] = "/dev/log";
    static_assert(sizeof kPath <= sizeof address.sun_path);
    for (std::size_t i = 0; i < sizeof kPath; ++i) address.sun_path[i] = kPath[i];
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool syslogAvailable() noexcept {
    // rsyslog and journald take datagrams; glibc falls back to a stream too.
    static const bool available = canConnect(SOCK_DGRAM) || canConnect(SOCK_STREAM);
    return available;
}
}  // namespace

void systemDebugOutput(const char* line) noexcept {
    if (syslogAvailable()) syslog(LOG_DEBUG, "%s", line);
}

}  // namespace nbf::platform
