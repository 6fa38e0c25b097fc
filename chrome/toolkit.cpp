#include "chrome/toolkit.hpp"

#include "ipc/logging.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace vantorel_chrome::toolkit {

namespace {

namespace logging = vantorel_ipc::logging;

// The toolkit's fatal handler is a plain function: it finds the texts here.
StartFailure start_failure;

// Said on standard error as X programs say it, so that a start from a
// terminal does not end in silence. The toolkit opens what DISPLAY names.
std::string no_display_line(std::string_view program, const char* display) {
    std::string line(program);
    if (display) {
        line += ": cannot open display \"";
        line += display;
        line += "\"\n";
    } else {
        line += ": cannot open display (DISPLAY is not set)\n";
    }
    return line;
}

// FLTK ends the process when it cannot open the display. At start-up that
// is a failure to start like any other: logged before the process ends.
[[noreturn]] void display_failed(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logging::error(start_failure.target, start_failure.message, {logging::display("error", text)});
    // One write, unbuffered: the line stays whole on a shared terminal.
    const std::string line = no_display_line(start_failure.program, std::getenv("DISPLAY"));
    static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
    std::exit(1);
}

}  // namespace

void set_up(StartFailure failure) {
    fl_register_images();
    Fl::lock();
    Fl::visible_focus(1);
    start_failure = failure;
    auto* const fatal = Fl::fatal;
    Fl::fatal = display_failed;
    fl_open_display();
    Fl::fatal = fatal;
}

}  // namespace vantorel_chrome::toolkit
