#include "settings/authorize.hpp"
#include "tests/wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace authorize = vantorel_settings::authorize;
namespace fs = std::filesystem;
using authorize::Control;
using vantorel_ipc::ClientRequest;
using vantorel_settings::state::Link;
namespace runtime = vantorel_ipc::runtime;
using test_support::eventually;

namespace {

// A file that does not exist yields an empty vector, since the stream fails before the first
// getline.
std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A temporary directory put first on PATH, where the test writes stand-ins
// for the polkit tools. Each stand-in records its arguments, one a line, and
// where its standard streams lead.
class AuthorizeStubs : public ::testing::Test {
protected:
    // mkdtemp writes the generated name into tmpl's buffer in place; PATH and whether it was set
    // at all are kept so TearDown can restore it exactly.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vantorel-authorize-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        had_path_ = path != nullptr;
    }

    void TearDown() override {
        if (had_path_) {
            setenv("PATH", saved_path_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        fs::remove_all(dir_);
    }

    // The stand-in prints `output` and exits with `status`; with a gate, it
    // first waits for a line written to that named pipe.
    void stub(const std::string& tool, const std::string& output, int status, const fs::path& gate = {}) {
        // The script writes its arguments one per line, the targets of fds 0 to 2, and appends one
        // "run" line per run; the .runs file is never rewritten, so runs add up across stub calls.
        // printf '%s' prints the output with no newline added.
        const fs::path script = dir_ / tool;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file(tool).string() << "'\n"
            << "s0=$(/usr/bin/readlink /proc/$$/fd/0) s1=$(/usr/bin/readlink /proc/$$/fd/1)"
            << " s2=$(/usr/bin/readlink /proc/$$/fd/2)\n"
            << "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > '" << streams_file(tool).string() << "'\n"
            << "echo run >> '" << runs_file(tool).string() << "'\n"
            << (gate.empty() ? std::string() : "read line < '" + gate.string() + "'\n")
            << "printf '%s' '" << output << "'\n"
            << "exit " << status << "\n";
        out.close();
        // Without the execute bit, a lookup on PATH would not run the script.
        fs::permissions(script, fs::perms::owner_all);
    }

    // Stand-ins first, the system after them (for the tools the scripts use).
    void stubs_first() { setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1); }
    // Nothing but the stand-ins: a tool not stubbed is missing.
    void stubs_only() { setenv("PATH", dir_.c_str(), 1); }

    fs::path args_file(const std::string& tool) const { return dir_ / (tool + ".args"); }
    fs::path streams_file(const std::string& tool) const { return dir_ / (tool + ".streams"); }
    fs::path runs_file(const std::string& tool) const { return dir_ / (tool + ".runs"); }

    fs::path dir_;

private:
    std::string saved_path_;
    bool had_path_ = false;
};

// What pkcheck's three standard streams are expected to lead to.
const std::vector<std::string> null_streams = {"/dev/null", "/dev/null", "/dev/null"};

// A fixed save, compared by value with what the tasks send.
ClientRequest save_request() {
    ClientRequest::SaveConfig save;
    save.patch.based_on = "rev-3";
    save.patch.source = vantorel_ipc::config::SourceChoice::Usb;
    return save;
}

}  // namespace

// Exit statuses 0 to 3 give the same arguments each time; the four runs in the loop plus the run
// after it make the five lines in .runs.
TEST_F(AuthorizeStubs, AskRunsPkcheckForOurOwnProcess) {
    for (const int status : {0, 1, 2, 3}) {  // authorised, refused, dismissed, error: all the same to us
        stub("pkcheck", "", status);
        stubs_first();
        authorize::ask(authorize::command_action);
        EXPECT_EQ(lines_of(args_file("pkcheck")),
                  (std::vector<std::string>{"--action-id", "it.morvex.vantorel.command", "--process",
                                            std::to_string(getpid()), "--allow-user-interaction"}));
        EXPECT_EQ(lines_of(streams_file("pkcheck")), null_streams);
    }
    authorize::ask(authorize::configure_action);
    EXPECT_EQ(lines_of(args_file("pkcheck")).at(1), "it.morvex.vantorel.configure");
    EXPECT_EQ(lines_of(runs_file("pkcheck")).size(), 5u);
}

TEST_F(AuthorizeStubs, AskReturnsWhenPkcheckIsMissing) {
    stubs_only();
    authorize::ask(authorize::configure_action);
    EXPECT_FALSE(fs::exists(args_file("pkcheck")));
}

// Known only when the trimmed output is exactly the configure action id; the exit status does not
// count, while extra words, another id or a different case make it unknown.
TEST_F(AuthorizeStubs, PkactionOutputDecides) {
    struct Case {
        std::string output;
        int status;
        bool known;
    };
    const std::vector<Case> cases = {
        {"it.morvex.vantorel.configure\n", 0, true},
        {"  it.morvex.vantorel.configure \n\n", 0, true},
        {"it.morvex.vantorel.configure", 1, true},  // the exit status is not looked at
        {"", 0, false},
        {"it.morvex.vantorel.configure extra\n", 0, false},
        {"action: it.morvex.vantorel.configure\n", 0, false},
        {"it.morvex.vantorel.command\n", 0, false},
        {"it.morvex.vantorel.configurE\n", 0, false},
        {"No action with action id it.morvex.vantorel.configure\n", 1, false},
    };
    for (const auto& c : cases) {
        stub("pkaction", c.output, c.status);
        stubs_first();
        EXPECT_EQ(authorize::query_configure_action(), c.known) << c.output;
        EXPECT_EQ(lines_of(args_file("pkaction")),
                  (std::vector<std::string>{"--action-id", "it.morvex.vantorel.configure"}));
        const auto streams = lines_of(streams_file("pkaction"));
        ASSERT_EQ(streams.size(), 3u);
        EXPECT_EQ(streams[0], "/dev/null");
        // pkaction's standard output is read, so it must not lead to /dev/null.
        EXPECT_NE(streams[1], "/dev/null");  // captured
        EXPECT_EQ(streams[2], "/dev/null");
    }
}

TEST_F(AuthorizeStubs, PkactionMissingMeansUnknown) {
    stubs_only();
    EXPECT_FALSE(authorize::query_configure_action());
}

// The only test that touches the process-wide flag.
TEST_F(AuthorizeStubs, RoadExistsIsComputedOnce) {
    // After the first true, the stub is replaced by one that would say no; the answer stays true
    // and pkaction ran once.
    stub("pkaction", "it.morvex.vantorel.configure\n", 0);
    stubs_first();
    EXPECT_TRUE(authorize::road_exists());
    EXPECT_TRUE(authorize::road_exists());
    stub("pkaction", "", 1);
    EXPECT_TRUE(authorize::road_exists());
    EXPECT_EQ(lines_of(runs_file("pkaction")).size(), 1u);
}

TEST(AuthorizeOutput, TrimmedAndExact) {
    EXPECT_TRUE(authorize::names_configure_action("it.morvex.vantorel.configure"));
    // Surrounding whitespace is trimmed, including the multibyte characters on the next line; a
    // stray 0xFF byte, a second line or a trailing NUL make the match fail.
    EXPECT_TRUE(authorize::names_configure_action("\t it.morvex.vantorel.configure\r\n"));
    EXPECT_TRUE(authorize::names_configure_action("\xE2\x80\x83it.morvex.vantorel.configure\xC2\xA0"));
    EXPECT_FALSE(authorize::names_configure_action("it.morvex.vantorel.configure\xFF"));
    EXPECT_FALSE(authorize::names_configure_action("it.morvex.vantorel.configure\n\nit.morvex.vantorel.configure"));
    // The id is 28 characters, so the length 29 keeps the NUL in the string.
    EXPECT_FALSE(authorize::names_configure_action(std::string("it.morvex.vantorel.configure\0", 29)));
}

// Privileged allows every control; plain with a road allows StatusAction and Editor but not Save
// or Test; plain without a road, down and connecting allow none.
TEST(AuthorizeCanAct, ByControlLinkAndRoad) {
    const Link privileged{Link::Connected{true, "2.1.0"}};
    const Link plain{Link::Connected{false, "2.1.0"}};
    const Link down{Link::Down{vantorel_ipc::DisconnectReason::NotRunning, "gone"}};
    const Link connecting{Link::Connecting{}};
    struct Case {
        const Link* link;
        bool road;
        bool action;  // StatusAction and Editor
        bool save;    // Save and Test
    };
    const std::vector<Case> cases = {
        {&privileged, false, true, true}, {&privileged, true, true, true}, {&plain, true, true, false},
        {&plain, false, false, false},    {&down, true, false, false},     {&connecting, true, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(authorize::can_act(Control::StatusAction, *c.link, c.road), c.action) << i;
        EXPECT_EQ(authorize::can_act(Control::Editor, *c.link, c.road), c.action) << i;
        EXPECT_EQ(authorize::can_act(Control::Save, *c.link, c.road), c.save) << i;
        EXPECT_EQ(authorize::can_act(Control::Test, *c.link, c.road), c.save) << i;
    }
}

TEST_F(AuthorizeStubs, TheTaskSendsAfterPkcheckEndsEvenWhenItRefuses) {
    const fs::path gate = dir_ / "gate";
    // pkcheck blocks reading this pipe, so the test decides when it ends.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    stub("pkcheck", "", 1, gate);
    stubs_first();
    auto rt = runtime::Runtime::start(1);
    ASSERT_TRUE(rt);
    auto [tx, rx] = runtime::make_queue<ClientRequest>();

    authorize::spawn_task(**rt, authorize::configure_action, save_request(), tx);
    ASSERT_TRUE(eventually([&] { return fs::exists(streams_file("pkcheck")); }));
    // The streams file is written before the read on the gate, so pkcheck is known to be running
    // and nothing may be sent yet.
    EXPECT_EQ(rx.try_take(), std::nullopt);  // pkcheck still runs
    EXPECT_EQ(lines_of(args_file("pkcheck")),
              (std::vector<std::string>{"--action-id", "it.morvex.vantorel.configure", "--process",
                                        std::to_string(getpid()), "--allow-user-interaction"}));
    std::ofstream(gate) << "go\n";

    std::optional<ClientRequest> got;
    ASSERT_TRUE(eventually([&] { return (got = rx.try_take()).has_value(); }));
    EXPECT_EQ(*got, save_request());
    (*rt)->shutdown(std::chrono::seconds(2));
}

// With pkcheck missing, both tasks still send their requests.
TEST_F(AuthorizeStubs, TheTaskSendsWhenPkcheckIsMissing) {
    stubs_only();
    auto rt = runtime::Runtime::start(1);
    ASSERT_TRUE(rt);
    auto [tx, rx] = runtime::make_queue<ClientRequest>();
    authorize::spawn_task(**rt, authorize::configure_action, save_request(), tx);
    authorize::spawn_task(**rt, authorize::command_action, ClientRequest::SendCommand{"ups-1", 5}, tx);
    std::vector<ClientRequest> got;
    ASSERT_TRUE(eventually([&] {
        while (auto r = rx.try_take()) {
            got.push_back(std::move(*r));
        }
        return got.size() == 2;
    }));
    // Any order: each task sends when its own pkcheck is done.
    EXPECT_TRUE(std::find(got.begin(), got.end(), save_request()) != got.end());
    EXPECT_TRUE(std::find(got.begin(), got.end(), ClientRequest{ClientRequest::SendCommand{"ups-1", 5}}) != got.end());
    (*rt)->shutdown(std::chrono::seconds(2));
}

// Each pkcheck may wait for the user as long as it likes; the others do not
// wait behind it. Three are held at once on a runtime of two workers, more
// than a pool of a thread per worker could run, and released in the
// opposite order: each request arrives as its own pkcheck ends.
TEST_F(AuthorizeStubs, TasksWaitSideBySideAndSendInTheOrderTheirPkcheckEnds) {
    // Each run appends its process id here, so the test can find that run's gate.
    const fs::path held = dir_ / "held";
    {
        const fs::path script = dir_ / "pkcheck";
        std::ofstream out(script);
        // Each run waits on a pipe of its own, named after its process id.
        out << "#!/bin/sh\n"
            << "mkfifo '" << dir_.string() << "/gate.'$$\n"
            << "echo $$ >> '" << held.string() << "'\n"
            << "read line < '" << dir_.string() << "/gate.'$$\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
    }
    stubs_first();
    auto rt = runtime::Runtime::start(2);
    ASSERT_TRUE(rt);
    auto [tx, rx] = runtime::make_queue<ClientRequest>();

    std::vector<std::string> gates;
    // Lets any stand-in still held end, whatever happens below.
    struct LeftOpen {
        std::vector<std::string>& gates;
        // Opening a pipe write-only and non-blocking fails when no reader holds it, so gates
        // already released are skipped and any still held are let go, even after a failed
        // assertion.
        ~LeftOpen() {
            for (const auto& g : gates) {
                const int fd = ::open(g.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    if (::write(fd, "go\n", 3) < 0) {
                    }
                    ::close(fd);
                }
            }
        }
    } left_open{gates};

    const std::vector<ClientRequest> requests = {ClientRequest::SendCommand{"ups-1", 1}, save_request(),
                                                 ClientRequest::SendCommand{"ups-3", 3}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Each of these requests has an action, so value() does not throw.
        authorize::spawn_task(**rt, authorize::action_for(requests[i]).value(), requests[i], tx);
        // Started one at a time, so the i-th line is the i-th request's pkcheck.
        ASSERT_TRUE(eventually([&] { return lines_of(held).size() == i + 1; })) << i << " pkcheck running";
        // The newest line is the id of the pkcheck just started; its gate is the pipe named after
        // it.
        gates.push_back(dir_.string() + "/gate." + lines_of(held).back());
    }
    EXPECT_EQ(rx.try_take(), std::nullopt);
    // Releases run from k = 2 down to 0; each release must yield exactly the request of that k,
    // with the rest still held.
    for (std::size_t k = requests.size(); k-- > 0;) {
        std::ofstream(gates[k]) << "go\n";  // waits for the stand-in to listen
        std::optional<ClientRequest> got;
        ASSERT_TRUE(eventually([&] { return (got = rx.try_take()).has_value(); })) << k;
        EXPECT_EQ(*got, requests[k]) << k;
        EXPECT_EQ(rx.try_take(), std::nullopt) << k;  // the others still wait
    }
    // Shutdown is expected to succeed once every pkcheck has ended.
    EXPECT_TRUE((*rt)->shutdown(std::chrono::seconds(2)));
}

TEST_F(AuthorizeStubs, WithoutAThreadForPkcheckTheRequestGoesAtOnce) {
    stub("pkcheck", "", 0);
    stubs_first();
    unsigned calls = 0;
    // The worker starts; no thread can be had for the pool after it.
    auto rt = runtime::Runtime::start_with(
        1, [&](std::move_only_function<void()> body) -> std::expected<std::thread, std::error_code> {
            // The first call makes the runtime's worker; each later call fails with EAGAIN, so
            // spawn_task cannot get a thread and must send at once without running pkcheck.
            if (calls++ > 0) {
                return std::unexpected(std::error_code(EAGAIN, std::generic_category()));
            }
            return runtime::start_thread(std::move(body));
        });
    ASSERT_TRUE(rt);
    auto [tx, rx] = runtime::make_queue<ClientRequest>();
    authorize::spawn_task(**rt, authorize::configure_action, save_request(), tx);
    EXPECT_EQ(rx.try_take(), save_request());  // sent before spawn_task returned
    EXPECT_FALSE(fs::exists(runs_file("pkcheck")));
    // The worker plus one failed attempt for the task make 2.
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE((*rt)->shutdown(std::chrono::seconds(2)));
}

// Refresh and AnswerShutdown need no action; a command needs the command action; every other kind
// needs the configure action.
TEST(AuthorizeActions, ByRequest) {
    const std::vector<std::pair<ClientRequest, std::optional<std::string_view>>> cases = {
        {ClientRequest::Refresh{}, std::nullopt},
        {ClientRequest::AnswerShutdown{7, true}, std::nullopt},
        {ClientRequest::SendCommand{"ups-1", 4}, "it.morvex.vantorel.command"},
        {ClientRequest::Enroll{"UPS1..."}, "it.morvex.vantorel.configure"},
        {ClientRequest::LoadConfig{}, "it.morvex.vantorel.configure"},
        {save_request(), "it.morvex.vantorel.configure"},
        {ClientRequest::ProbeTarget{{}, "rev-3"}, "it.morvex.vantorel.configure"},
    };
    for (const auto& [request, action] : cases) {
        EXPECT_EQ(authorize::action_for(request), action) << request.value.index();
    }
}
