#include "tray/notify.hpp"

#include "ipc/logging.hpp"

#include <gio/gio.h>

#include <string>

namespace vantorel_tray::notify {

namespace {

namespace logging = vantorel_ipc::logging;

constexpr std::string_view target = "vantorel_tray::notify";

// GVariant strings must be valid UTF-8.
std::string utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::string(text);
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// (app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
GVariant* notify_arguments(const std::string& title, const std::string& body, bool critical) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (critical) {
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
    }
    return g_variant_new("(susssasa{sv}i)", "UPS", guint32{0}, "", title.c_str(), body.c_str(), &actions, &hints,
                         gint32{-1});
}

// A connection of its own for each notification: a session bus that went
// away and came back costs nothing, and the shared bus connection would end
// the whole process when the bus closes.
GDBusConnection* connect_session(GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (address == nullptr) {
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    return connection;
}

}  // namespace

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void LinuxNotifier::notify(std::string_view title, std::string_view body, bool critical) {
    GError* error = nullptr;
    GDBusConnection* connection = connect_session(&error);
    if (connection != nullptr) {
        // The default time-out bounds a service that never answers.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify", notify_arguments(utf8(title), utf8(escape_markup(body)), critical),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);  // the notification id is not needed
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    if (error != nullptr) {
        logging::warn(target, "could not show a desktop notification", {logging::display("error", error->message)});
        g_error_free(error);
    }
}

std::unique_ptr<vantorel_ipc::notify::Notifier> platform_notifier() { return std::make_unique<LinuxNotifier>(); }

}  // namespace vantorel_tray::notify
