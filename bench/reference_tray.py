#!/usr/bin/python3
"""A minimal tray monitor built the common way, as the resident's yardstick.

usage: reference_tray.py [SOCKET]

GTK 3 and the AppIndicator bindings, one icon with one menu ("Quit"), and a
0.25 s timer that reads what the agent pushed (non-blocking) and shows a
desktop notification for each device event. Nothing else: no coalescing, no
countdown window, no reconnection.
"""

import json
import socket
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("AyatanaAppIndicator3", "0.1")
from gi.repository import AyatanaAppIndicator3 as AppIndicator  # noqa: E402
from gi.repository import Gio, GLib, Gtk  # noqa: E402

TITLES = {1: "On battery", 2: "Back on mains", 3: "Battery low", 4: "Fault", 5: "Replace the battery",
          7: "Not answering", 8: "Answering again"}


class Reference:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.sock.sendall(b'{"t":"hello","protocol_version":1}\n'
                          b'{"t":"request","id":1,"req":{"t":"subscribe"}}\n')
        self.sock.setblocking(False)
        self.buffer = b""
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        menu = Gtk.Menu()
        quit_item = Gtk.MenuItem(label="Quit")
        quit_item.connect("activate", lambda *_: Gtk.main_quit())
        menu.append(quit_item)
        menu.show_all()
        self.indicator = AppIndicator.Indicator.new("reference-tray", "dialog-information",
                                                    AppIndicator.IndicatorCategory.HARDWARE)
        self.indicator.set_status(AppIndicator.IndicatorStatus.ACTIVE)
        self.indicator.set_menu(menu)
        GLib.timeout_add(250, self.tick)

    def tick(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                self.buffer += chunk
        except BlockingIOError:
            pass
        *lines, self.buffer = self.buffer.split(b"\n")
        for line in lines:
            message = json.loads(line)
            push = message.get("push", {}) if message.get("t") == "push" else {}
            if push.get("t") == "event" and push.get("event_type") in TITLES:
                self.notify(TITLES[push["event_type"]], push["device_uid"])
        return GLib.SOURCE_CONTINUE

    def notify(self, title, device):
        args = GLib.Variant("(susssasa{sv}i)", ("reference", 0, "", title, device, [], {}, -1))
        self.bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.Notifications", "Notify", args, None, Gio.DBusCallFlags.NONE, -1,
                      None, None)


def main():
    Reference(sys.argv[1] if len(sys.argv) > 1 else "/run/vantorel/agent.sock")
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
