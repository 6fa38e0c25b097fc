// The single-instance guard and the clock both programs share.
#include "ipc/clock.hpp"
#include "ipc/guard.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace guard = vantorel_ipc::guard;
namespace clock = vantorel_ipc::clock;
using namespace std::chrono_literals;

// Each case pairs a guard name with the address length that guard_address must report for it.
TEST(GuardAddress, AbstractNameWithoutTerminator) {
    struct Case {
        std::string_view name;
        socklen_t length;  // 2 bytes of family, a NUL and the name
    };
    // "vantorel-tray" has 13 bytes, so its length is 2 + 1 + 13 = 16, and "vantorel-settings" with
    // 17 bytes gives 20. No terminating NUL is counted, since an abstract name takes every byte up
    // to the length.
    for (const Case c : {Case{"vantorel-tray", 16}, Case{"vantorel-settings", 20}}) {
        const auto a = guard::guard_address(c.name);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->addr.sun_family, AF_UNIX);
        EXPECT_EQ(a->length, c.length) << c.name;
        // The leading NUL puts the name in Linux's abstract namespace, where no file is made and
        // the name lasts only while a socket holds it.
        EXPECT_EQ(a->addr.sun_path[0], '\0');
        EXPECT_EQ(std::string_view(a->addr.sun_path + 1, c.name.size()), c.name);
    }
}

TEST(GuardAddress, ANameMustFitThePath) {
    // sun_path has 108 bytes on Linux and the leading NUL takes one of them, so a 107-byte name
    // fits and a 108-byte one must be refused rather than cut.
    EXPECT_TRUE(guard::guard_address(std::string(107, 'n')));
    EXPECT_FALSE(guard::guard_address(std::string(108, 'n')));
}

// A name of its own per run, so the test never meets a running program.
std::string test_name() { return "vantorel-guard-test-" + std::to_string(::getpid()); }

TEST(HoldGuard, OneHolderAtATime) {
    const auto address = guard::guard_address(test_name());
    ASSERT_TRUE(address);
    const auto first = guard::hold_guard(*address);
    ASSERT_TRUE(first) << std::strerror(first.error());

    int listening = 0;
    socklen_t len = sizeof listening;
    // SO_ACCEPTCONN reads 1 only on a listening socket, so holding the guard must both bind the
    // name and listen on it.
    ASSERT_EQ(::getsockopt(*first, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len), 0);
    EXPECT_EQ(listening, 1);
    EXPECT_TRUE(::fcntl(*first, F_GETFD) & FD_CLOEXEC) << "a started program would keep the name";

    // While the first socket is open, a second bind to the same abstract name fails with
    // EADDRINUSE, which is how a second instance learns it is not alone.
    const auto second = guard::hold_guard(*address);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), EADDRINUSE);

    ::close(*first);
    const auto again = guard::hold_guard(*address);
    ASSERT_TRUE(again) << "the name goes with its holder";
    ::close(*again);
}

TEST(UnixSeconds, WholeSecondsAndNothingBeforeTheEpoch) {
    using std::chrono::system_clock;
    const auto epoch = system_clock::time_point{};
    EXPECT_EQ(clock::unix_seconds(epoch), 0);
    // Seconds are truncated, so 1999 ms gives 1, not 2.
    EXPECT_EQ(clock::unix_seconds(epoch + 1999ms), 1);
    EXPECT_EQ(clock::unix_seconds(epoch + 1'797'400'000s + 999ms), 1'797'400'000);
    EXPECT_EQ(clock::unix_seconds(epoch - 500ms), 0);
    // A whole day before the epoch still gives 0, so times before the epoch are held at 0 rather
    // than counted back.
    EXPECT_EQ(clock::unix_seconds(epoch - 86'400s), 0);
}

}  // namespace
