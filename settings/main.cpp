// vantorel-settings: the configuration window.
#include "ipc/logging.hpp"
#include "settings/app.hpp"
#include "version.hpp"

#include <string>
#include <string_view>

int main() {
    namespace logging = vantorel_ipc::logging;
    constexpr std::string_view target = "vantorel_settings";

    // Without a log file the events are dropped; the window runs anyway.
    logging::init("vantorel-settings");
    logging::info(target, "configuration window starting", {logging::quoted("version", std::string(vantorel::version))});

    if (auto ran = vantorel_settings::app::run(); !ran) {
        logging::error(target, "the configuration window could not run", {logging::display("error", ran.error().text)});
        return 1;
    }
    logging::info(target, "configuration window closed");
    return 0;
}
