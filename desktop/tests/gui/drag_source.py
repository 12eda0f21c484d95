#!/usr/bin/env python3
"""A small window at x, y that drags one file (as text/uri-list) the way a file manager does.

usage: drag_source.py <x> <y> <file>
Prints "ready" once mapped; during a drag "status <window> <action>" whenever the window under the
pointer (its X id, 0 for none) or the action it answered with changes; and one line per drag:
"end <accepted: 0|1>".
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402, F401 - GdkX11 gives windows their X ids


def main(x, y, path):
    uri = GLib.filename_to_uri(path, None)
    win = Gtk.Window(title="drag-source")
    win.set_decorated(False)
    win.set_default_size(120, 120)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="file"))
    win.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))
    accepted = {"ok": True}
    told = {"last": None}
    box.connect("drag-failed", lambda *_: accepted.update(ok=False) or False)

    def ended(*_):
        print(f"end {int(accepted['ok'])}", flush=True)
        accepted["ok"] = True
        told["last"] = False
    box.connect("drag-end", ended)
    win.connect("map-event", lambda *_: print("ready", flush=True) or False)

    # Where the drag is: GTK keeps the target's answers to itself (its drag runs on its own), so its
    # state is read as the drag goes and told on each change.
    def begun(_widget, context):
        def report():
            if told["last"] is False:
                return False
            dest = context.get_dest_window()
            now = (dest.get_xid() if dest is not None else 0, int(context.get_selected_action()))
            if now != told["last"]:
                told["last"] = now
                print(f"status {now[0]} {now[1]}", flush=True)
            return True
        told["last"] = None
        GLib.timeout_add(10, report)
    box.connect("drag-begin", begun)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
