// Time from a program's start to its window first showing what it settles
// on: the page drawn with the agent's data, measured from outside, the same
// way for any toolkit.
//
// usage: first_page CLASS WIDTH SETTLE_MS COMMAND [ARGS...]
//
// Starts COMMAND, finds its window by WM_CLASS (either part, any case) and
// width once it is mapped, reads the window's pixels after each change the X
// server reports (DAMAGE), and once nothing has changed for SETTLE_MS prints
//
//     pid=PID first_page_ms=MS frames=N
//
// where MS is when the settled picture was first read. The program is left
// running, its output going to our standard error. Exit status 1 when the
// window never shows.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool class_matches(Display* d, Window w, const char* wanted) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool match = (hint.res_name && strcasecmp(hint.res_name, wanted) == 0) ||
                       (hint.res_class && strcasecmp(hint.res_class, wanted) == 0);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// A viewable window of the class and width anywhere under `w` (a window
// manager puts clients into frames of its own).
std::optional<Window> find(Display* d, Window w, const char* wanted, int width) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable && a.width == width &&
        class_matches(d, w, wanted)) {
        return w;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < n && !found; ++i) found = find(d, children[i], wanted, width);
    if (children) XFree(children);
    return found;
}

// FNV-1a over the window's pixels; nullopt while they cannot be read.
std::optional<std::uint64_t> picture(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return std::nullopt;
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
    if (img == nullptr) return std::nullopt;
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < a.height; ++y) {
        const char* row = img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line;
        for (int x = 0; x < a.width; ++x) {
            std::uint32_t p = 0;
            if (img->bits_per_pixel == 32) {
                std::memcpy(&p, row + 4 * x, 4);
            } else {
                p = static_cast<std::uint32_t>(XGetPixel(img, x, y));
            }
            h = (h ^ (p & 0xFFFFFFu)) * 1099511628211ull;
        }
    }
    XDestroyImage(img);
    return h;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

double ms_since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: first_page CLASS WIDTH SETTLE_MS COMMAND [ARGS...]\n");
        return 2;
    }
    const char* wanted = argv[1];
    const int width = std::atoi(argv[2]);
    const auto settle = std::chrono::milliseconds(std::atoi(argv[3]));
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "first_page: no display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);  // windows come and go under us
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
        std::fprintf(stderr, "first_page: no DAMAGE extension\n");
        return 1;
    }

    // The program writes to our standard error, so that whoever reads our
    // output meets its end when we end, not when the program does.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_adddup2(&streams, STDERR_FILENO, STDOUT_FILENO);

    const Clock::time_point t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[4], &streams, nullptr, argv + 4, environ) != 0) {
        std::perror("first_page: cannot start the program");
        return 1;
    }

    // The window, looked for every millisecond.
    std::optional<Window> w;
    while (!w && Clock::now() - t0 < std::chrono::seconds(20)) {
        w = find(d, DefaultRootWindow(d), wanted, width);
        if (!w) poll(nullptr, 0, 1);
    }
    if (!w) {
        std::fprintf(stderr, "first_page: no %s window %d wide within 20 s\n", wanted, width);
        return 1;
    }
    const Damage damage = XDamageCreate(d, *w, XDamageReportNonEmpty);

    struct Frame {
        Clock::time_point at;
        std::uint64_t hash;
    };
    std::vector<Frame> frames;
    const auto grab = [&] {
        if (auto h = picture(d, *w); h && (frames.empty() || frames.back().hash != *h)) {
            frames.push_back({Clock::now(), *h});
        }
    };
    grab();
    Clock::time_point last_change = Clock::now();
    while (Clock::now() - last_change < settle && Clock::now() - t0 < std::chrono::seconds(30)) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (XPending(d) == 0) poll(&p, 1, 5);
        bool damaged = false;
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event + XDamageNotify) damaged = true;
        }
        if (damaged) {
            XDamageSubtract(d, damage, None, None);
            const std::size_t before = frames.size();
            grab();
            if (frames.size() != before) last_change = Clock::now();
        }
    }
    if (frames.empty()) {
        std::fprintf(stderr, "first_page: the window could not be read\n");
        return 1;
    }
    // The first time the settled picture was seen.
    const std::uint64_t settled = frames.back().hash;
    Clock::time_point first = frames.back().at;
    for (const Frame& f : frames) {
        if (f.hash == settled) {
            first = f.at;
            break;
        }
    }
    std::printf("pid=%d first_page_ms=%.1f frames=%zu\n", static_cast<int>(pid), ms_since(t0, first), frames.size());
    return 0;
}
