#!/usr/bin/python3
"""A recording desktop notification service for tests.

usage: notification_service.py BUS_ADDRESS RECORD_FILE [--hold]

Owns org.freedesktop.Notifications on the given bus and appends one JSON line
per Notify call to RECORD_FILE: the call's signature, its arguments printed
with their D-Bus types, and how many earlier calls were still unanswered when
it arrived. With --hold, replies are held back until the service gets SIGUSR1,
and answered at once from then on. Prints "ready" once the name is owned.
"""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def main():
    address, record_path = sys.argv[1], sys.argv[2]
    state = {"next_id": 1, "pending": 0, "hold": "--hold" in sys.argv[3:]}
    held = []
    record = open(record_path, "a", encoding="utf-8")
    loop = GLib.MainLoop()

    def reply(invocation, value):
        state["pending"] -= 1
        invocation.return_value(value)

    def release():
        state["hold"] = False
        for invocation, value in held:
            reply(invocation, value)
        held.clear()
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, release)

    def on_call(_conn, _sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            record.write(json.dumps({
                "signature": params.get_type_string(),
                "args": params.print_(True),
                "pending": state["pending"],
            }) + "\n")
            record.flush()
            value = GLib.Variant("(u)", (state["next_id"],))
            state["next_id"] += 1
            state["pending"] += 1
            if state["hold"]:
                held.append((invocation, value))
            else:
                reply(invocation, value)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)
    # Nothing outlives the bus it was started for.
    connection.connect("closed", lambda *_: loop.quit())

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
