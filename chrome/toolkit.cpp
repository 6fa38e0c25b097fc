#include "toolkit.hpp"

#include "logging.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vantorel_chrome::toolkit {

namespace {

namespace logging = vantorel_ipc::logging;

// The toolkit's fatal handler is a plain function: it finds the texts here.
StartFailure start_failure;

// FLTK ends the process when it cannot open the display. At start-up that
// is a failure to start like any other: logged before the process ends.
[[noreturn]] void display_failed(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logging::error(start_failure.target, start_failure.message, {logging::display("error", text)});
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
