#!/usr/bin/python3
"""The desktop side of a session bus, for the whole-program tests and for
the unit tests that go through D-Bus.

usage: desktop_service.py BUS_ADDRESS RECORD_DIR [--hold]

Owns, on the given bus:
- org.freedesktop.Notifications: every Notify call is appended to
  RECORD_DIR/notifications.jsonl with its arguments and the wall time, the
  call's signature, its arguments printed with their D-Bus types, and how
  many earlier calls were still unanswered when it arrived. With --hold,
  replies are held back until the service gets SIGUSR1, and answered at
  once from then on;
- org.kde.StatusNotifierWatcher, with a host registered: each item that
  registers is followed, and every icon it shows is appended to
  RECORD_DIR/icons.jsonl as the glyph its PNG shows;
- org.vantorel.TestDesktop, for the test to drive: Glyph() and Title() of
  the registered item, Menu() as JSON, Click(label).

Prints "ready" once every name is owned.
"""

import json
import os
import signal
import struct
import sys
import time
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NOTIFICATIONS = """
<node><interface name="org.freedesktop.Notifications">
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
</interface></node>
"""

WATCHER = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>
"""

CONTROL = """
<node><interface name="org.vantorel.TestDesktop">
  <method name="Glyph"><arg type="s" direction="out"/></method>
  <method name="Title"><arg type="s" direction="out"/></method>
  <method name="Menu"><arg type="s" direction="out"/></method>
  <method name="Click"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>
"""

ITEM = "org.kde.StatusNotifierItem"

# One colour that only this glyph has.
GLYPH_COLOURS = {
    (0x7A, 0x86, 0x96): "Unknown",
    (0x2E, 0xA0, 0x43): "Online",
    (0xF0, 0xB4, 0x14): "OnBattery",
    (0xD6, 0x28, 0x28): "Alarm",
    (0x5A, 0x5A, 0x60): "Unreachable",
}


def png_pixels(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("unsupported PNG")
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:(x + 1) * channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        prev = line
    return width, height, rows


def glyph_of(path):
    try:
        _, _, rows = png_pixels(path)
    except (OSError, ValueError, zlib.error):
        return "missing"
    seen = {px[:3] for row in rows for px in row if px[3] == 255}
    found = [name for colour, name in GLYPH_COLOURS.items() if colour in seen]
    return found[0] if len(found) == 1 else "other"


class Desktop:
    def __init__(self, address, record_dir, hold):
        self.record_dir = record_dir
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.loop = GLib.MainLoop()
        self.item = None  # (bus name, object path)
        self.subscription = None
        self.last_icon = None
        self.next_id = 1
        self.hold = hold
        self.held = []  # (invocation, reply) not answered yet
        self.pending = 0  # Notify calls not answered yet
        self.notifications = open(os.path.join(record_dir, "notifications.jsonl"), "a", encoding="utf-8")
        self.icons = open(os.path.join(record_dir, "icons.jsonl"), "a", encoding="utf-8")

    # ---- notifications

    def on_notifications(self, _conn, _sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, expire = params.unpack()
            self.notifications.write(json.dumps({
                "time": time.time(), "app_name": app, "replaces_id": replaces, "app_icon": icon,
                "summary": summary, "body": body, "actions": actions,
                "hints": {k: str(v) for k, v in hints.items()},
                "hint_types": {k: params.get_child_value(6).lookup_value(k, None).get_type_string()
                               for k in hints},
                "expire_timeout": expire,
                "signature": params.get_type_string(), "args": params.print_(True), "pending": self.pending,
            }) + "\n")
            self.notifications.flush()
            reply = GLib.Variant("(u)", (self.next_id,))
            self.next_id += 1
            self.pending += 1
            if self.hold:
                self.held.append((invocation, reply))
            else:
                self.answer(invocation, reply)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def answer(self, invocation, reply):
        self.pending -= 1
        invocation.return_value(reply)

    def release(self):
        """Answers the held calls, and every later one at once."""
        self.hold = False
        for invocation, reply in self.held:
            self.answer(invocation, reply)
        self.held.clear()
        return GLib.SOURCE_CONTINUE

    # ---- watcher

    def on_watcher(self, _conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            if service.startswith("/"):
                self.follow(sender, service)
            else:
                self.follow(service, "/StatusNotifierItem")
            invocation.return_value(None)
            self.connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                        "StatusNotifierItemRegistered",
                                        GLib.Variant("(s)", (self.item[0] + self.item[1],)))
        else:
            invocation.return_value(None)

    def watcher_property(self, _conn, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [self.item[0] + self.item[1]] if self.item else [])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def follow(self, name, path):
        if self.subscription is not None:
            self.connection.signal_unsubscribe(self.subscription)
        self.item = (name, path)
        self.subscription = self.connection.signal_subscribe(
            name, ITEM, None, path, None, Gio.DBusSignalFlags.NONE, self.on_item_signal)
        GLib.idle_add(self.record_icon)

    def on_item_signal(self, _conn, _sender, _path, _iface, signal, _params):
        if signal in ("NewIcon", "NewIconThemePath", "NewStatus"):
            self.record_icon()

    def item_properties(self):
        name, path = self.item
        reply = self.connection.call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                          GLib.Variant("(s)", (ITEM,)), GLib.VariantType("(a{sv})"),
                                          Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def current_glyph(self):
        if self.item is None:
            return "none"
        props = self.item_properties()
        icon = os.path.join(props.get("IconThemePath", ""), props.get("IconName", "") + ".png")
        return glyph_of(icon)

    def record_icon(self):
        try:
            glyph = self.current_glyph()
        except GLib.Error as e:
            glyph = "error: " + e.message
        if glyph != self.last_icon:
            self.last_icon = glyph
            self.icons.write(json.dumps({"time": time.time(), "glyph": glyph}) + "\n")
            self.icons.flush()

    # ---- menu

    def layout(self):
        name, _ = self.item
        menu_path = self.item_properties()["Menu"]
        reply = self.connection.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                          GLib.Variant("(iias)", (0, -1, [])), None,
                                          Gio.DBusCallFlags.NONE, 5000, None)
        _, (_, _, children) = reply.unpack()
        items = []
        for child in children:
            ident, props, _ = child
            items.append({"id": ident, "label": props.get("label", ""),
                          "enabled": props.get("enabled", True), "type": props.get("type", "standard"),
                          "visible": props.get("visible", True)})
        return menu_path, items

    def click(self, label):
        name, _ = self.item
        menu_path, items = self.layout()
        for item in items:
            if item["label"] == label:
                # Not waited for: "Quit" may end the program before it answers.
                self.connection.call(
                    name, menu_path, "com.canonical.dbusmenu", "Event",
                    GLib.Variant("(isvu)", (item["id"], "clicked", GLib.Variant("i", 0), int(time.time()))),
                    None, Gio.DBusCallFlags.NONE, 5000, None, None)
                return True
        return False

    def on_control(self, _conn, _sender, _path, _iface, method, params, invocation):
        try:
            if self.item is None:
                raise RuntimeError("no item has registered")
            if method == "Glyph":
                invocation.return_value(GLib.Variant("(s)", (self.current_glyph(),)))
            elif method == "Title":
                invocation.return_value(GLib.Variant("(s)", (self.item_properties().get("Title", ""),)))
            elif method == "Menu":
                invocation.return_value(GLib.Variant("(s)", (json.dumps(self.layout()[1]),)))
            elif method == "Click":
                invocation.return_value(GLib.Variant("(b)", (self.click(params.unpack()[0]),)))
        except (GLib.Error, RuntimeError, KeyError) as e:
            invocation.return_dbus_error("org.vantorel.TestDesktop.Failed", str(e))

    # ---- set-up

    def start(self):
        def register(xml, path, on_call, get_property=None):
            info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
            self.connection.register_object(path, info, on_call, get_property, None)

        register(NOTIFICATIONS, "/org/freedesktop/Notifications", self.on_notifications)
        register(WATCHER, "/StatusNotifierWatcher", self.on_watcher, self.watcher_property)
        register(CONTROL, "/org/vantorel/TestDesktop", self.on_control)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, self.release)
        # Nothing outlives the bus it was started for.
        self.connection.connect("closed", lambda *_: self.loop.quit())

        names = ["org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher", "org.vantorel.TestDesktop"]
        owned = set()

        def acquired(_conn, name):
            owned.add(name)
            if len(owned) == len(names):
                print("ready", flush=True)

        for name in names:
            Gio.bus_own_name_on_connection(self.connection, name, Gio.BusNameOwnerFlags.NONE, acquired,
                                           lambda *_: self.loop.quit())
        self.loop.run()


def main():
    Desktop(sys.argv[1], sys.argv[2], "--hold" in sys.argv[3:]).start()


if __name__ == "__main__":
    main()
