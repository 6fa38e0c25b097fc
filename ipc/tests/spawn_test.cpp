// Starting a program: arguments as given, only the standard streams passed
// on, and the error number when it cannot start.
#include "ipc/spawn.hpp"

#include "tests/temp_dir.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace spawn = vantorel_ipc::spawn;

struct Ran {
    std::string output;
    int status = -1;
};

// Runs `argv` with its standard output on a pipe, to its end; what it
// printed and its wait status.
Ran run(const std::vector<std::string>& argv, spawn::Options options) {
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    options.out = spawn::Stream::to(out[1]);
    const auto pid = spawn::start(argv, options);
    ::close(out[1]);
    Ran ran;
    if (!pid) {
        ADD_FAILURE() << argv.at(0) << " did not start: " << std::strerror(pid.error());
        ::close(out[0]);
        return ran;
    }
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n > 0) {
            ran.output.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    while (::waitpid(*pid, &ran.status, 0) < 0 && errno == EINTR) {
    }
    return ran;
}

// The child holds nothing of ours but the three standard streams, not even
// a descriptor opened without close-on-exec, nor the original of the one
// put in place of its standard output.
TEST(Spawn, TheChildGetsNoDescriptorButTheStandardThree) {
    int leaked[2] = {-1, -1};
    ASSERT_EQ(::pipe(leaked), 0);
    ASSERT_FALSE(::fcntl(leaked[0], F_GETFD) & FD_CLOEXEC);

    // Perl lists what it inherited, leaving out the descriptor it reads the
    // list with.
    const Ran ran = run({"perl", "-e",
                         "opendir(my $d, \"/proc/self/fd\") or die; my $n = fileno($d);"
                         " print join(\" \", sort { $a <=> $b } grep { /^\\d+$/ && $_ != $n } readdir($d)), \"\\n\""},
                        {.search_path = true, .in = spawn::Stream::null(), .err = spawn::Stream::null()});
    ::close(leaked[0]);
    ::close(leaked[1]);
    EXPECT_EQ(ran.output, "0 1 2\n");
    EXPECT_EQ(ran.status, 0);
}

TEST(Spawn, ArgumentsArriveAsGivenWithNoShellBetween) {
    const Ran ran = run({"printf", "[%s]\\n", "a b", "$HOME", "'q'", "; exit 3", "*", ""}, {.search_path = true});
    EXPECT_EQ(ran.output, "[a b]\n[$HOME]\n['q']\n[; exit 3]\n[*]\n[]\n");
    EXPECT_EQ(ran.status, 0);
}

TEST(Spawn, AProgramThatCannotStartGivesTheErrorNumber) {
    test_support::TempDir dir;
    const std::filesystem::path not_executable = dir.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    std::filesystem::permissions(not_executable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    struct Case {
        std::vector<std::string> argv;
        bool search_path;
        int error;
    };
    const Case cases[] = {
        {{}, true, EINVAL},
        {{"vantorel-no-such-program"}, true, ENOENT},
        {{dir.str() + "/nowhere"}, false, ENOENT},
        {{"printf", "x"}, false, ENOENT},  // a bare name is a path without the search
        {{not_executable.string()}, false, EACCES},
        {{not_executable.string()}, true, EACCES},
    };
    for (const Case& c : cases) {
        const auto pid = spawn::start(c.argv, {.search_path = c.search_path});
        ASSERT_FALSE(pid) << (c.argv.empty() ? "(none)" : c.argv[0]);
        EXPECT_EQ(pid.error(), c.error) << (c.argv.empty() ? "(none)" : c.argv[0]) << " " << std::strerror(pid.error());
    }
}

}  // namespace
