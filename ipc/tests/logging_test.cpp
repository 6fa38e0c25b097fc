/*
 * Tests the log line format: a 27-byte UTC time, a five-wide level, the target, the message and
 * the fields in order. Text is escaped so a value cannot break or forge a line, and long values
 * are capped. Because init may run only once per process, each set-up case runs in a forked child.
 * Those cases cover the choice of file, the move to .log.old at 2 MiB, file modes, dropping debug
 * and trace, concurrent writers, failed writes and failed moves, and a log moved by another
 * instance. Numbered WARN lines, whose exact text the parent can rebuild, let files be checked
 * line by line across moves.
 */
#include "ipc/logging.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/temp_dir.hpp"

using test_support::TempDir;

namespace logging = vantorel_ipc::logging;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// 2025-03-01T10:00:00.123456Z
const system_clock::time_point sample_time =
    sys_days{year{2025} / March / 1} + hours{10} + microseconds{123456} + nanoseconds{789};

// What follows "target: ".
std::string tail(const std::string& line) { return line.substr(line.find(": ") + 2); }

// True only when field("n", v) compiles, so the static asserts can show which types have a field
// overload.
template <class T>
concept Loggable = requires(T v) { logging::field("n", v); };

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The file is read whole in binary mode; one that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each "\n", so a final newline adds no empty line and an unterminated last line
    // is still returned.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct ChildResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string output;  // what it wrote to stdout and stderr
};

// `init` may run only once per process, so each set-up case runs in a child
// with its own environment. The child's return value is its exit code.
ChildResult in_child(const fs::path& scratch, const std::function<int()>& body) {
    // Every child of a test writes to this same path, which is truncated on open and removed after
    // reading. The parent waits for each child, so only one uses it at a time.
    const fs::path out_path = scratch / "child-output";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // stdout and stderr both go to the file, so the parent can check whatever logging printed
        // to either.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // _exit skips atexit handlers and static destructors, so the child does not also run the
        // forked test process's teardown.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(out_path);
    fs::remove(out_path);
    return r;
}

void set_env(const char* xdg, const char* home) {
    // A null pointer unsets the variable, so cases can tell unset from empty.
    if (xdg) setenv("XDG_STATE_HOME", xdg, 1); else unsetenv("XDG_STATE_HOME");
    if (home) setenv("HOME", home, 1); else unsetenv("HOME");
}

// 2 × 1024 × 1024 bytes: the size at which the log is moved aside.
constexpr std::uintmax_t rotate_at = 2'097'152;

// Numbered WARN lines of varying length, the longest as long as a capped
// agent error makes them, as one broken agent would write them.
std::string numbered_error(int n) { return std::string(static_cast<std::size_t>(n) * 7919 % 5000, 'e'); }
// Lengths follow n × 7919 % 5000, from 0 to 4999 bytes, so some errors go past the field cap and
// carry its length mark.
void log_numbered(int n) {
    logging::warn("vantorel_ipc::client", "undecodable line from the agent",
                  {logging::field("n", n), logging::display("error", numbered_error(n))});
}
// The line as written, at another time; kept, as each is asked for several times.
const std::string& numbered_line(int n) {
    // The cache grows on demand. A returned reference holds only until a later call grows it, so
    // callers use it at once.
    static std::vector<std::string> made;
    while (made.size() <= static_cast<std::size_t>(n)) {
        const int next = static_cast<int>(made.size());
        // Lines are built at sample_time, so only the text from its 'Z' at index 26 onward matches
        // a line actually logged.
        made.push_back(logging::format_line(sample_time, logging::Level::Warn, "vantorel_ipc::client",
                                            "undecodable line from the agent",
                                            {logging::field("n", next), logging::display("error", numbered_error(next))}));
    }
    return made[static_cast<std::size_t>(n)];
}
// The number after the lines from `from` that make up at least `bytes`.
int numbered_end(int from, std::uintmax_t bytes) {
    // Adds line sizes from `from` until the total reaches `bytes` and returns one past the last
    // line added, so the lines cover at least `bytes` and at most one line more. A `bytes` of 0
    // returns `from` unchanged.
    for (std::uintmax_t written = 0; written < bytes; ++from) written += numbered_line(from).size();
    return from;
}
// Logs numbered lines from `from` until about `bytes` are written; the next number.
int log_numbered_bytes(int from, std::uintmax_t bytes) {
    // The parent uses numbered_end on the same bounds to know the last number the child wrote,
    // without talking to it.
    const int end = numbered_end(from, bytes);
    for (int n = from; n < end; ++n) log_numbered(n);
    return end;
}

struct NumberedFile {
    std::vector<int> numbers;   // of the numbered lines, in file order
    std::vector<std::string> others;  // lines that are not numbered ones
    std::size_t last_line = 0;  // bytes of the last line, "\n" included
    bool whole = true;          // every numbered line exactly as written, the file ending in "\n"
};

NumberedFile read_numbered(const fs::path& p) {
    NumberedFile f;
    const std::string text = read_file(p);
    // An empty file counts as whole, and a file whose last byte is not "\n" does not.
    f.whole = text.empty() || text.back() == '\n';
    for (const auto& line : lines_of(text)) {
        // Overwritten for each line, so it ends as the size of the final line.
        f.last_line = line.size() + 1;
        int n = -1;
        // %*27c skips the timestamp. A line that does not match the numbered WARN form up to "n="
        // goes to `others` instead.
        if (std::sscanf(line.c_str(), "%*27c  WARN vantorel_ipc::client: undecodable line from the agent n=%d", &n) !=
            1) {
            f.others.push_back(line);
            continue;
        }
        f.numbers.push_back(n);
        // Beyond its number, each line must match its rebuilt text exactly from index 26 on, so a
        // cut line, or two lines run together, clears `whole`.
        if (line.size() < 27 || line.substr(26) + "\n" != numbered_line(n).substr(26)) f.whole = false;
    }
    return f;
}

// Whether `numbers` counts up by one from `first`.
bool counts_up(const std::vector<int>& numbers, int first) {
    // An empty list counts up from any start.
    for (const int n : numbers) {
        if (n != first++) return false;
    }
    return true;
}

}  // namespace

TEST(LogLine, TimeAndLevelColumns) {
    EXPECT_EQ(logging::format_line(sample_time, logging::Level::Info, "t", "m", {}),
              "2025-03-01T10:00:00.123456Z  INFO t: m\n");
    EXPECT_EQ(logging::format_line(system_clock::time_point{}, logging::Level::Info, "t", "m", {}).substr(0, 27),
              "1970-01-01T00:00:00.000000Z");
    const std::pair<logging::Level, std::string> levels[] = {
        {logging::Level::Trace, "TRACE"}, {logging::Level::Debug, "DEBUG"}, {logging::Level::Info, " INFO"},
        {logging::Level::Warn, " WARN"},  {logging::Level::Error, "ERROR"},
    };
    for (const auto& [level, column] : levels) {
        // Bytes 27 to 33 are a space, the level right-aligned in five columns, and a space, so
        // INFO and WARN get a leading space.
        EXPECT_EQ(logging::format_line(sample_time, level, "t", "m", {}).substr(27, 7), " " + column + " ");
    }
}

TEST(LogLine, FieldForms) {
    struct Case {
        logging::Field field;
        std::string written;
    };
    const Case cases[] = {
        {logging::field("id", std::uint64_t{18446744073709551615u}), " id=18446744073709551615"},
        {logging::field("n", -42), " n=-42"},
        {logging::field("x", 1.5), " x=1.5"},
        {logging::field("critical", true), " critical=true"},
        {logging::field("critical", false), " critical=false"},
        {logging::display("error", "connection refused \"x\" \\"), " error=connection refused \"x\" \\"},
        {logging::quoted("version", "0.4.3"), " version=\"0.4.3\""},
        {logging::quoted("q", "a\"b\\c\n\r\t"), " q=\"a\\\"b\\\\c\\n\\r\\t\""},
        {logging::quoted("q", std::string("\0\x1b\x7f", 3)), " q=\"\\0\\u{1b}\\u{7f}\""},
        {logging::quoted("q", "caf\xc3\xa9 \xe2\x82\xac"), " q=\"caf\xc3\xa9 \xe2\x82\xac\""},
        {logging::debug_field("kind", "Some(SendCommand)"), " kind=Some(SendCommand)"},
        {logging::debug_field("other", "Response { id: 7, message: \"a\" }"),
         " other=Response { id: 7, message: \"a\" }"},
        {logging::display("log.target", "hidden"), ""},
        {logging::field("log.line", 12), ""},
        {logging::display("logx", "shown"), " logx=shown"},
    };
    for (const auto& c : cases) {
        // tail drops everything up to "t: ", leaving the message, the fields and the newline.
        EXPECT_EQ(tail(logging::format_line(sample_time, logging::Level::Warn, "t", "m", {c.field})), "m" + c.written + "\n")
            << c.written;
    }
}

TEST(LogLine, FieldsInOrderAfterTarget) {
    // The dropped "log.module_path" between two fields leaves the others in order, each separated
    // by one space.
    const auto line = logging::format_line(sample_time, logging::Level::Warn, "vantorel_ipc::client",
                                           "unmatched response id",
                                           {logging::field("id", 7u), logging::display("log.module_path", "x"),
                                            logging::debug_field("other", "Response { id: 7 }")});
    EXPECT_EQ(line, "2025-03-01T10:00:00.123456Z  WARN vantorel_ipc::client: unmatched response id id=7 "
                    "other=Response { id: 7 }\n");
}

// Agent texts reach messages and display values; none may start a new line
// or carry terminal controls into the file.
TEST(LogLine, TextCannotSplitOrForgeLines) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {"forged\n2025-03-01T10:00:00.000000Z ERROR x: y", "forged\\n2025-03-01T10:00:00.000000Z ERROR x: y"},
        {std::string("nul\0", 4), "nul\\u{0}"},
        {"\x1b[31mred", "\\u{1b}[31mred"},
        {"del\x7f", "del\\u{7f}"},
        {"c1\xc2\x85", "c1\\u{85}"},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\u{2028}ps\\u{2029}"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"quotes \"and\" \\ stay", "quotes \"and\" \\ stay"},
        {"caf\xc3\xa9 \xf0\x9f\x94\x8b", "caf\xc3\xa9 \xf0\x9f\x94\x8b"},
    };
    for (const auto& c : cases) {
        const auto message = logging::format_line(sample_time, logging::Level::Info, "t", c.text, {});
        EXPECT_EQ(tail(message), c.written + "\n") << c.written;
        // The same text must come out the same as a message, a display value and a debug value.
        const auto shown = logging::format_line(sample_time, logging::Level::Info, "t", "m",
                                                {logging::display("d", c.text), logging::debug_field("g", c.text)});
        EXPECT_EQ(tail(shown), "m d=" + c.written + " g=" + c.written + "\n") << c.written;
    }
}

// One bad agent line can be megabytes long and the decoder's error quotes
// it: every text value is capped, its whole length kept in the mark.
TEST(LogLine, LongValuesAreCutWithTheirLength) {
    const std::string limit(logging::max_field_bytes, 'a');
    const std::string over = limit + "b";
    const std::string huge(16 * 1024 * 1024, 'z');
    // Byte 4096 falls inside a two-byte character, which goes whole.
    std::string accents = "a";
    for (int i = 0; i < 2048; ++i) accents += "\xc3\xa9";
    // "a" and 2048 two-byte characters make 4097 bytes. The character at bytes 4095 and 4096 would
    // be split by a 4096-byte cut, so the head stops at 4095.
    const std::string accents_head = accents.substr(0, 4095);
    struct Case {
        std::string value;
        std::string display;  // as a display or debug value; quoted, the same inside the quotes
    };
    const Case cases[] = {
        {limit, limit},
        {over, limit + "\u2026 (4097 bytes)"},
        {huge, std::string(4096, 'z') + "\u2026 (16777216 bytes)"},
        {accents, accents_head + "\u2026 (4097 bytes)"},
        {std::string(5000, '\n'), [] {
             std::string s;
             for (int i = 0; i < 4096; ++i) s += "\\n";
             return s + "\u2026 (5000 bytes)";
         }()},
    };
    for (const auto& c : cases) {
        const auto line = logging::format_line(
            sample_time, logging::Level::Warn, "vantorel_ipc::client", "undecodable line from the agent",
            {logging::display("error", c.value), logging::debug_field("other", c.value), logging::quoted("q", c.value)});
        EXPECT_EQ(tail(line), "undecodable line from the agent error=" + c.display + " other=" + c.display + " q=\"" +
                                  c.display + "\"\n")
            << c.value.size();
    }
}

TEST(LogLine, StringsDoNotPassAsBooleans) {
    // A pointer would otherwise convert to bool, so pointers and strings must match no field
    // overload.
    static_assert(Loggable<bool> && Loggable<double> && Loggable<int> && Loggable<std::uint64_t>);
    static_assert(!Loggable<const char*> && !Loggable<std::string> && !Loggable<void*>);
    // enabled reports Debug and Trace as off and Info as on.
    EXPECT_FALSE(logging::enabled(logging::Level::Debug));
    EXPECT_FALSE(logging::enabled(logging::Level::Trace));
    EXPECT_TRUE(logging::enabled(logging::Level::Info));
}

TEST(LogInit, StateDirectoryRule) {
    struct Case {
        const char* xdg;  // null: unset
        const char* home;
        std::optional<std::string> dir;
    };
    // XDG_STATE_HOME is used only when absolute; otherwise an absolute HOME gives
    // HOME/.local/state, and with neither there is no directory.
    const Case cases[] = {
        {"/tmp/s", "/home/u", "/tmp/s"},
        {"/tmp/s", nullptr, "/tmp/s"},
        {"/tmp/s", "", "/tmp/s"},
        {nullptr, "/home/u", "/home/u/.local/state"},
        {"", "/home/u", "/home/u/.local/state"},           // empty counts as unset
        {"state", "/home/u", "/home/u/.local/state"},      // so does relative
        {"./state", "/home/u", "/home/u/.local/state"},
        {"~/state", "/home/u", "/home/u/.local/state"},    // no shell expands it
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {nullptr, "home/u", std::nullopt},
        {"", "", std::nullopt},
        {"state", "home", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logging::state_directory(c.xdg, c.home), c.dir)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(LogInit, ChoosesFileFromEnvironment) {
    TempDir tmp;
    struct Case {
        const char* xdg;  // null: unset; "@" before a name: that folder under the case's root
        const char* home;
        std::string program;
        fs::path expected;  // relative to the case's root, which is also the current directory; empty: no file
    };
    // The log goes to <state>/<program>/<program>.log, and a relative XDG value falls back to
    // HOME.
    const Case cases[] = {
        {"@s", "@home", "vantorel-settings", "s/vantorel-settings/vantorel-settings.log"},
        {nullptr, "@home", "vantorel-tray", "home/.local/state/vantorel-tray/vantorel-tray.log"},
        {"", "@home", "vantorel-tray", "home/.local/state/vantorel-tray/vantorel-tray.log"},
        {"s", "@home", "vantorel-tray", "home/.local/state/vantorel-tray/vantorel-tray.log"},
        {nullptr, nullptr, "vantorel-tray", ""},
        {"", "", "vantorel-tray", ""},
        {"s", "home", "vantorel-tray", ""},
    };
    for (const auto& c : cases) {
        const fs::path root = tmp.path() / "case";
        fs::create_directories(root);
        // "@name" becomes an absolute path under root, so a case can name real directories while
        // others stay relative.
        auto value = [&](const char* v) -> std::optional<std::string> {
            if (!v) return std::nullopt;
            if (v[0] == '@') return (root / (v + 1)).string();
            return std::string(v);
        };
        const auto xdg = value(c.xdg);
        const auto home = value(c.home);
        const auto r = in_child(tmp.path(), [&] {
            // Working in root means a relative path that was wrongly used would land under root
            // and be caught by the checks below.
            if (chdir(root.c_str()) != 0) return 2;
            set_env(xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
            logging::init(c.program);
            logging::info("vantorel_tray", "resident starting", {logging::quoted("version", "0.4.3")});
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.expected;
        // Nothing is printed, even when no log file can be chosen.
        EXPECT_EQ(r.output, "") << c.expected;
        if (c.expected.empty()) {
            EXPECT_TRUE(fs::is_empty(root)) << (c.xdg ? c.xdg : "(unset)");
        } else {
            const auto lines = lines_of(read_file(root / c.expected));
            ASSERT_EQ(lines.size(), 1u) << c.expected;
            EXPECT_EQ(lines[0].substr(27), "  INFO vantorel_tray: resident starting version=\"0.4.3\"");
            // Nothing else was made under the current directory.
            EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator()),
                      std::distance(c.expected.begin(), c.expected.end()))
                << c.expected;
        }
        fs::remove_all(root);
    }
}

TEST(LogInit, RotatesAtTwoMebibytes) {
    TempDir tmp;
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    // At exactly 2 MiB the existing log replaces .log.old; one byte less and the new line is
    // appended.
    for (const Case c : {Case{2'097'152, true}, Case{2'097'151, false}}) {
        const fs::path dir = tmp.path() / "vantorel-tray";
        fs::create_directories(dir);
        const fs::path log = dir / "vantorel-tray.log";
        const fs::path old = dir / "vantorel-tray.log.old";
        std::ofstream(old) << "previous old log\n";
        std::ofstream(log).close();
        // resize_file pads with zero bytes, giving a log of the exact size without writing lines.
        fs::resize_file(log, c.size);
        const auto r = in_child(tmp.path(), [&] {
            set_env(tmp.path().c_str(), nullptr);
            logging::init("vantorel-tray");
            logging::info("vantorel_tray", "resident starting");
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0);
        const std::string written = read_file(log);
        if (c.rotated) {
            // .log.old now holds the moved log at its old size, and the earlier contents of
            // .log.old are gone.
            EXPECT_EQ(fs::file_size(old), c.size);
            EXPECT_EQ(lines_of(written).size(), 1u);
        } else {
            EXPECT_EQ(read_file(old), "previous old log\n");
            ASSERT_GT(written.size(), c.size);
            // The only newline after the padding ends the file, so the one new line was appended
            // after the old bytes.
            EXPECT_EQ(written.find('\n', c.size), written.size() - 1);
            EXPECT_NE(written.find("resident starting", c.size), std::string::npos);
        }
        fs::remove_all(dir);
    }
}

TEST(LogInit, ModesBeforeUmask) {
    TempDir tmp;
    struct Case {
        mode_t umask;
        mode_t dir_mode;
        mode_t file_mode;
    };
    // Directories are made with 0777 and the file with 0666 before the umask, so a umask of 027
    // gives 0750 and 0640.
    for (const Case c : {Case{0, 0777, 0666}, Case{027, 0750, 0640}}) {
        const fs::path state = tmp.path() / "a" / "b";
        const auto r = in_child(tmp.path(), [&] {
            ::umask(c.umask);
            set_env(state.c_str(), nullptr);
            logging::init("vantorel-tray");
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0);
        struct stat st {};
        // Every directory made on the way, including the intermediate "a", gets the same mode.
        for (const fs::path& d : {tmp.path() / "a", state, state / "vantorel-tray"}) {
            ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
            EXPECT_EQ(st.st_mode & 07777, c.dir_mode) << d;
        }
        ASSERT_EQ(::stat((state / "vantorel-tray" / "vantorel-tray.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file_mode);
        fs::remove_all(tmp.path() / "a");
    }
}

TEST(LogInit, DebugAndTraceNeverWritten) {
    TempDir tmp;
    const auto r = in_child(tmp.path(), [&] {
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-settings");
        logging::debug("vantorel_ipc::client", "unexpected response variant");
        // event with Level::Trace is filtered like the debug call.
        logging::event(logging::Level::Trace, "vantorel_ipc::client", "trace");
        logging::warn("vantorel_ipc::client", "kept");
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    const auto lines = lines_of(read_file(tmp.path() / "vantorel-settings" / "vantorel-settings.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(27), "  WARN vantorel_ipc::client: kept");
}

TEST(LogInitDeathTest, SecondInitStopsTheProgram) {
    TempDir tmp;
    // EXPECT_DEATH runs the statement in a child process, so the two init calls here leave this
    // process able to continue.
    EXPECT_DEATH(
        {
            set_env(tmp.path().c_str(), nullptr);
            logging::init("vantorel-tray");
            logging::init("vantorel-tray");
        },
        "Unable to install global subscriber");
}

TEST(LogWrite, ThreadsNeverInterleaveLines) {
    TempDir tmp;
    constexpr int threads = 8;
    // Eight threads, each writing its own lines with a per-thread count i.
    constexpr int per_thread = 1200;  // about 3.4 MiB: the log is moved aside once on the way
    const std::string padding(300, 'x');
    const auto r = in_child(tmp.path(), [&] {
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-tray");
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    logging::info("vantorel_tray", padding, {logging::field("t", t), logging::field("i", i)});
                }
            });
        }
        for (auto& th : pool) th.join();
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0);
    const fs::path dir = tmp.path() / "vantorel-tray";
    ASSERT_TRUE(fs::exists(dir / "vantorel-tray.log.old"));
    // The log is moved aside once, so .log.old followed by the log holds every line in the order
    // written.
    const std::string text = read_file(dir / "vantorel-tray.log.old") + read_file(dir / "vantorel-tray.log");
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), std::size_t{threads * per_thread});
    std::set<std::pair<int, int>> seen;
    std::vector<int> next(threads, 0);  // each thread's lines in its order, across the move
    const std::string head = "  INFO vantorel_tray: " + padding + " t=";
    for (const auto& line : lines) {
        ASSERT_GT(line.size(), 27 + head.size()) << line;
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + 27 + head.size(), "%d i=%d", &t, &i), 2) << line;
        // The whole line from index 26 is rebuilt from the parsed numbers, so any stray bytes from
        // another thread fail the match.
        ASSERT_EQ(line.substr(26), "Z" + head + std::to_string(t) + " i=" + std::to_string(i)) << line;
        // Each thread's i must rise by one across both files, so no line is lost or reordered at
        // the move.
        ASSERT_EQ(i, next[static_cast<std::size_t>(t)]++) << line;
        seen.emplace(t, i);
    }
    // As many distinct (t, i) pairs as lines means no line appears twice.
    EXPECT_EQ(seen.size(), lines.size());
}

// A full disk loses the line and says so on stderr; logging goes on.
TEST(LogWrite, FailedWriteIsReportedAndSurvived) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "vantorel-tray");
    // Writes to /dev/full fail with ENOSPC, and the symlink makes opening the log open the device.
    fs::create_symlink("/dev/full", tmp.path() / "vantorel-tray" / "vantorel-tray.log");
    const auto r = in_child(tmp.path(), [&] {
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-tray");
        logging::info("vantorel_tray", "first");
        logging::info("vantorel_tray", "second");
        // The exit code of 7 shows the child ran on past both failed writes.
        return 7;
    });
    EXPECT_EQ(r.exit_code, 7);
    const auto reports = lines_of(r.output);
    // Two lines on stderr: one report for each line that was lost.
    ASSERT_EQ(reports.size(), 2u) << r.output;
    EXPECT_NE(reports[0].find("No space left on device"), std::string::npos) << r.output;
}

// A broken agent can make a line a millisecond for as long as it runs: the log
// is moved aside while running too, each file ending at most one line past
// 2 MiB, no line cut, the newest in the log itself.
TEST(LogWrite, MovedAsideWhileRunning) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "vantorel-tray";
    fs::create_directories(dir);
    std::ofstream(dir / "vantorel-tray.log.old") << "previous old log\n";
    // The parent computes the last number the child will write for 10 MiB of lines.
    const int last = numbered_end(0, 10 * 1024 * 1024) - 1;
    const auto r = in_child(tmp.path(), [&] {
        ::umask(027);
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-tray");
        log_numbered_bytes(0, 10 * 1024 * 1024);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    const auto log = read_numbered(dir / "vantorel-tray.log");
    const auto old = read_numbered(dir / "vantorel-tray.log.old");
    for (const auto* f : {&log, &old}) {
        EXPECT_TRUE(f->whole);
        EXPECT_TRUE(f->others.empty()) << f->others.front();
        ASSERT_FALSE(f->numbers.empty());
        EXPECT_TRUE(counts_up(f->numbers, f->numbers.front()));
    }
    // Removing the last line leaves less than 2 MiB, so each file passed the limit by at most one
    // line.
    EXPECT_LT(fs::file_size(dir / "vantorel-tray.log") - log.last_line, rotate_at);
    EXPECT_LT(fs::file_size(dir / "vantorel-tray.log.old") - old.last_line, rotate_at);
    // .log.old is only moved in once full, and since it holds only numbered lines its earlier
    // contents were replaced.
    EXPECT_GE(fs::file_size(dir / "vantorel-tray.log.old"), rotate_at);
    // The numbers continue from .log.old into the log with no gap.
    EXPECT_EQ(old.numbers.back() + 1, log.numbers.front());
    EXPECT_EQ(log.numbers.back(), last);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "vantorel-tray.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // opened as at start-up: 0666 before the umask
}

// As at start-up, a log that cannot be moved aside is appended to, silently,
// and moved once the way is clear.
TEST(LogWrite, FailedMoveKeepsAppending) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "vantorel-tray";
    const fs::path blocker = dir / "vantorel-tray.log.old";
    // A non-empty directory at the .log.old path makes renaming the log onto it fail.
    fs::create_directories(blocker);
    std::ofstream(blocker / "kept") << "x";
    // rotate_at - 1 bytes plus the newline give exactly 2 MiB, so the move is already tried, and
    // fails, at start-up.
    std::ofstream(dir / "vantorel-tray.log") << std::string(rotate_at - 1, 'p') << "\n";  // full at start-up
    const int last = numbered_end(numbered_end(0, 3 * 1024 * 1024), 1024) - 1;
    const auto r = in_child(tmp.path(), [&] {
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-tray");
        const int next = log_numbered_bytes(0, 3 * 1024 * 1024);
        // remove_all returns the number of entries removed, 2 for the directory and its file;
        // otherwise the child exits with 2.
        if (fs::remove_all(blocker) != 2) return 2;
        // The next write finds the way clear and moves the full log aside.
        log_numbered_bytes(next, 1024);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    // Every line up to the clearing went to the one log, after what it held.
    const auto stuck = read_numbered(dir / "vantorel-tray.log.old");
    EXPECT_TRUE(stuck.whole);
    ASSERT_EQ(stuck.others.size(), 1u);
    EXPECT_TRUE(stuck.others[0] == std::string(rotate_at - 1, 'p'));
    EXPECT_EQ(stuck.numbers.size(), static_cast<std::size_t>(numbered_end(0, 3 * 1024 * 1024)));
    EXPECT_TRUE(counts_up(stuck.numbers, 0));
    // Then the next line started a fresh log.
    const auto log = read_numbered(dir / "vantorel-tray.log");
    EXPECT_TRUE(log.whole);
    EXPECT_TRUE(log.others.empty());
    ASSERT_FALSE(log.numbers.empty());
    // The log starts with the first number after those in the moved file.
    EXPECT_TRUE(counts_up(log.numbers, stuck.numbers.back() + 1));
    EXPECT_EQ(log.numbers.back(), last);
}

// A second instance at start-up may move the log aside under a running one.
// The running one then goes on in the file it has until that is full, and
// follows the name to the new log instead of moving the other's file over
// its own.
TEST(LogWrite, FollowsALogMovedByAnotherInstance) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "vantorel-tray";
    const fs::path path = dir / "vantorel-tray.log";
    const fs::path old_path = dir / "vantorel-tray.log.old";
    const std::string other = "2025-03-01T10:00:00.000000Z  INFO vantorel_tray: the other instance";
    // The last number after 1 MiB of lines and then 2 MiB more.
    const int last = numbered_end(numbered_end(0, 1024 * 1024), 2 * 1024 * 1024) - 1;
    const auto r = in_child(tmp.path(), [&] {
        set_env(tmp.path().c_str(), nullptr);
        logging::init("vantorel-tray");
        const int next = log_numbered_bytes(0, 1024 * 1024);
        // Acts as another instance: the running log is renamed and a new file is written at its
        // name.
        fs::rename(path, old_path);
        std::ofstream(path) << other << "\n";
        log_numbered_bytes(next, 2 * 1024 * 1024);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    const auto mine = read_numbered(old_path);
    EXPECT_TRUE(mine.whole);
    EXPECT_TRUE(mine.others.empty());
    ASSERT_FALSE(mine.numbers.empty());
    // The renamed file holds only this process's lines, counting from 0, since it kept writing to
    // the file it had open.
    EXPECT_TRUE(counts_up(mine.numbers, 0));
    const auto log = read_numbered(path);
    EXPECT_TRUE(log.whole);
    // The other instance's line is still first in the log, so this process followed the name to
    // the new log rather than moving it over .log.old.
    EXPECT_EQ(log.others, std::vector<std::string>{other});
    ASSERT_FALSE(log.numbers.empty());
    EXPECT_TRUE(counts_up(log.numbers, mine.numbers.back() + 1));
    // The newest line ends the log itself.
    EXPECT_EQ(log.numbers.back(), last);
}
