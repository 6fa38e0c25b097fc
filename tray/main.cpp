// vantorel-tray: the resident notification-area program.
#include "ipc/logging.hpp"
#include "tray/run.hpp"
#include "version.hpp"

#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    namespace logging = vantorel_ipc::logging;
    constexpr std::string_view target = "vantorel_tray";

    // Without a log file the events are dropped; the resident runs anyway.
    logging::init("vantorel-tray");
    logging::info(target, "resident starting", {logging::quoted("version", std::string(vantorel::version))});

    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto ran = vantorel_tray::app::run(args); !ran) {
        logging::error(target, "the resident could not run", {logging::display("error", ran.error().text)});
        return 1;
    }
    logging::info(target, "resident stopped");
    return 0;
}
