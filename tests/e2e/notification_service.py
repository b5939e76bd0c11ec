#!/usr/bin/python3
"""The desktop's notification service for the end-to-end scenarios: owns
org.freedesktop.Notifications on the session bus, as a desktop's notification daemon does, and
writes every notification it is sent to the file named by its argument, one JSON object a line
(what a person would read on the screen: summary, body, and the hints that style it).

Usage: notification_service.py RECORD_FILE
"""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""


def main(record_path):
    record = open(record_path, "a", encoding="utf-8")
    last_id = 0
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        nonlocal last_id
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            if replaces:
                number = replaces
            else:
                last_id += 1
                number = last_id
            record.write(json.dumps({"id": number, "replaces": replaces, "app": app, "summary": summary,
                                     "body": body, "hints": hints, "timeout": timeout}) + "\n")
            record.flush()
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e-notifications", "tellwick-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                     None, lambda connection, name: loop.quit())
    loop.run()
    return 1  # the name was lost or never had


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
