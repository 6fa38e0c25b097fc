#pragma once
// A stand-in for polkit's `pkaction`, first on PATH, so that the one polkit
// question a process asks (at its first page build) never reaches this
// machine's polkit. It names the configure action only when
// VANTOREL_TEST_ACTION_INSTALLED is "1": a test program runs once with it
// and once without, since the answer is fixed for the life of a process.
//
//     pkaction_stub::install();   // before the first page is built

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace pkaction_stub {

// Whether the stand-in names the configure action in this process.
inline bool action_installed() {
    const char* v = std::getenv("VANTOREL_TEST_ACTION_INSTALLED");
    return v != nullptr && std::string_view(v) == "1";
}

class Stub {
public:
    Stub() {
        char pattern[] = "/tmp/vantorel-pkaction-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        const std::filesystem::path script = dir_ / "pkaction";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                << "if [ \"$VANTOREL_TEST_ACTION_INSTALLED\" = 1 ]; then echo it.morvex.vantorel.configure; fi\n";
        }
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        const std::string joined = dir_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        ::setenv("PATH", joined.c_str(), 1);
    }
    ~Stub() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    bool installed() const { return !dir_.empty(); }

private:
    std::filesystem::path dir_;
};

// Puts the stand-in on PATH once per process; it is removed at exit.
inline bool install() {
    static const Stub stub;
    return stub.installed();
}

}  // namespace pkaction_stub
