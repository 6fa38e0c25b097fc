// Another program's window, for the desktop tests: an editor that logs the
// keys typed into it, a video player kept on top of the others, a window
// shown full-screen. Plain Xlib, so nothing of the kit is in it.
//
//   key-window NAME [--above] [--fullscreen] [--on-leave key:KEYSYM | --on-leave click]
//
// Standard output, a line each and flushed at once: "mapped 0xID" when the
// window is on screen, "key KEYSYM" for each key pressed while it has the
// keyboard, "focus in" and "focus out". The window is a plain light slate
// area, its name in the window manager's title. SIGTERM ends it.
//
// --on-leave: the first time another window takes the keyboard from this
// one, the user's next key (or a click where the pointer is) comes at that
// very moment, from the X server's test extension as real input does; then
// "sent KEYSYM" or "sent click". A window that pops up while someone types
// or clicks gets exactly that.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string name;
    bool above = false;
    bool fullscreen = false;
    std::string on_leave;  // "key:KEYSYM", "click" or empty
};

bool parse(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.name = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--above") {
            o.above = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--on-leave" && i + 1 < argc) {
            o.on_leave = argv[++i];
            if (o.on_leave != "click" && !o.on_leave.starts_with("key:")) return false;
        } else {
            return false;
        }
    }
    return true;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The states a client asks for by setting the property before it maps the
// window.
void set_states(Display* d, Window w, const Options& o) {
    std::vector<Atom> states;
    if (o.above) states.push_back(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
    if (o.fullscreen) states.push_back(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    if (states.empty()) return;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// The input that --on-leave asks for; false when the key is unknown.
bool send_input(Display* d, const std::string& what) {
    if (what == "click") {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        say("sent click");
        return true;
    }
    const std::string name = what.substr(4);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    say("sent " + name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs("usage: key-window NAME [--above] [--fullscreen] [--on-leave key:KEYSYM | --on-leave click]\n",
                   stderr);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fputs("key-window: no display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(d);
    // A light slate fill, unlike anything the kit draws.
    XColor fill{};
    XColor exact{};
    XAllocNamedColor(d, DefaultColormap(d, screen), "#8FA6BF", &fill, &exact);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 60, 60, 900, 600, 0,
                                         BlackPixel(d, screen), fill.pixel);
    XStoreName(d, w, o.name.c_str());
    XClassHint cls{};
    std::string res_name = o.name;
    std::string res_class = "KeyWindow";
    cls.res_name = res_name.data();
    cls.res_class = res_class.data();
    XSetClassHint(d, w, &cls);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, w, &hints);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &del, 1);
    set_states(d, w, o);
    XSelectInput(d, w, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(d, w);

    for (;;) {
        XEvent e{};
        XNextEvent(d, &e);
        switch (e.type) {
        case MapNotify:
            char id[32];
            std::snprintf(id, sizeof id, "mapped 0x%lx", static_cast<unsigned long>(w));
            say(id);
            break;
        case FocusIn:
            say("focus in");
            break;
        case FocusOut:
            say("focus out");
            // Another window took the keyboard (not a grab's passing loss).
            if (!o.on_leave.empty() && e.xfocus.mode == NotifyNormal) {
                if (!send_input(d, o.on_leave)) {
                    std::fputs("key-window: no such key\n", stderr);
                    return 2;
                }
                o.on_leave.clear();
            }
            break;
        case KeyPress: {
            char text[16] = {};
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
            const char* sym_name = XKeysymToString(sym);
            say(std::string("key ") + (sym_name != nullptr ? sym_name : "?"));
            break;
        }
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == del) {
                XCloseDisplay(d);
                return 0;
            }
            break;
        default:
            break;
        }
    }
}
