#pragma once
// The toolkit's start-up, the same in both programs: image formats, thread
// support, visible keyboard focus and the display, which must open.
//
//     toolkit::set_up({"vantorel-tray", "vantorel_tray", "the resident could not run"});
//     // the display is open; a failure to open it was logged and said on
//     // standard error, status 1

#include <string_view>

namespace vantorel_chrome::toolkit {

// What is said when the display cannot be opened: the error logged, with
// the toolkit's text as its "error" field, and the program's name on the
// line written to standard error. The texts must outlive the call.
struct StartFailure {
    std::string_view program;
    std::string_view target;
    std::string_view message;
};

// Registers the image formats, turns on thread support (a thread's
// Fl::awake then ends the main thread's wait) and visible focus, and opens
// the display. When the display cannot be opened, logs `failure`, writes
// one line naming the program and the display to standard error and ends
// the process with status 1. Main thread, once.
void set_up(StartFailure failure);

}  // namespace vantorel_chrome::toolkit
