#pragma once
// The toolkit's start-up, the same in both programs: image formats, thread
// support, visible keyboard focus and the display, which must open.
//
//     toolkit::set_up({"vantorel_tray", "the resident could not run"});
//     // the display is open; a failure to open it was logged, status 1

#include <string_view>

namespace vantorel_chrome::toolkit {

// The error logged when the display cannot be opened, with the toolkit's
// text as its "error" field. Both texts must outlive the call.
struct StartFailure {
    std::string_view target;
    std::string_view message;
};

// Registers the image formats, turns on thread support (a thread's
// Fl::awake then ends the main thread's wait) and visible focus, and opens
// the display. When the display cannot be opened, logs `failure` and ends
// the process with status 1. Main thread, once.
void set_up(StartFailure failure);

}  // namespace vantorel_chrome::toolkit
