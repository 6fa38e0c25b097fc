#!/usr/bin/python3
"""A minimal settings window built the common way, as the configuration
window's yardstick.

usage: reference_settings.py [SOCKET]

Python and GTK 3: one window of the same size with two tabs, "Status" holding
16 cards of eight labels and three buttons each, filled from the agent's
snapshot (the devices taken in turn) and kept current from its sample pushes
through a watch on the socket. Nothing else: no configuration editor, no
dialogs, no reconnection.
"""

import json
import socket
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

CARDS = 16
FLAGS = [(0x200, "Fault"), (0x004, "Battery low"), (0x008, "Replace battery"), (0x040, "Overload"),
         (0x002, "On battery"), (0x080, "Bypass"), (0x100, "Output off"), (0x001, "On mains"),
         (0x010, "Charging"), (0x020, "Discharging")]


def number(value, unit):
    return "\u2014" if value is None else "%g%s" % (round(value, 1), unit)


class Card:
    def __init__(self):
        self.frame = Gtk.Frame()
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4, margin=12)
        self.labels = [Gtk.Label(label="\u2014", xalign=0) for _ in range(8)]
        for label in self.labels:
            box.pack_start(label, False, False, 0)
        buttons = Gtk.Box(spacing=6)
        for text in ("Enable beeper", "Disable beeper", "Quick battery test"):
            buttons.pack_start(Gtk.Button(label=text), False, False, 0)
        box.pack_start(buttons, False, False, 0)
        self.frame.add(box)

    def show(self, device):
        state = device.get("state") or {}
        flags = state.get("status_flags", 0)
        texts = [
            device.get("model") or device.get("vendor") or device["device_uid"],
            "Status: " + (", ".join(name for bit, name in FLAGS if flags & bit) or "\u2014"),
            "Battery charge " + number(state.get("battery_charge"), "%"),
            "Estimated runtime " + number(state.get("battery_runtime_s"), " s"),
            "Load " + number(state.get("load_pct"), "%"),
            "Input voltage " + number(state.get("input_voltage"), " V"),
            "Output voltage " + number(state.get("output_voltage"), " V"),
            "Temperature " + number(state.get("temperature"), " \u00b0C"),
        ]
        for label, text in zip(self.labels, texts):
            if label.get_text() != text:
                label.set_text(text)


class Reference:
    def __init__(self, path):
        self.window = Gtk.Window(title="Reference settings")
        self.window.set_wmclass("reference-settings", "reference-settings")
        self.window.set_default_size(760, 653)
        self.window.connect("destroy", Gtk.main_quit)
        tabs = Gtk.Notebook()
        grid = Gtk.FlowBox(max_children_per_line=2, selection_mode=Gtk.SelectionMode.NONE)
        self.cards = [Card() for _ in range(CARDS)]
        for card in self.cards:
            grid.add(card.frame)
        scroll = Gtk.ScrolledWindow()
        scroll.add(grid)
        tabs.append_page(scroll, Gtk.Label(label="Status"))
        tabs.append_page(Gtk.Label(label="Configuration"), Gtk.Label(label="Configuration"))
        self.window.add(tabs)
        self.window.show_all()

        self.devices = []
        self.buffer = b""
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.sock.sendall(b'{"t":"hello","protocol_version":1}\n'
                          b'{"t":"request","id":1,"req":{"t":"subscribe"}}\n'
                          b'{"t":"request","id":2,"req":{"t":"get_snapshot"}}\n')
        self.sock.setblocking(False)
        GLib.io_add_watch(self.sock.fileno(), GLib.IO_IN | GLib.IO_HUP, self.readable)

    def readable(self, *_):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return GLib.SOURCE_REMOVE
                self.buffer += chunk
        except BlockingIOError:
            pass
        *lines, self.buffer = self.buffer.split(b"\n")
        for line in lines:
            self.handle(json.loads(line))
        return GLib.SOURCE_CONTINUE

    def handle(self, message):
        if message.get("t") == "response" and message["res"].get("t") == "snapshot":
            self.devices = message["res"]["devices"]
        elif message.get("t") == "push" and message["push"].get("t") == "sample":
            for device in self.devices:
                if device["device_uid"] == message["push"]["device_uid"]:
                    device["state"] = message["push"]["state"]
        else:
            return
        if self.devices:
            for i, card in enumerate(self.cards):
                card.show(self.devices[i % len(self.devices)])


def main():
    Reference(sys.argv[1] if len(sys.argv) > 1 else "/run/vantorel/agent.sock")
    Gtk.main()


if __name__ == "__main__":
    main()
