"""A plain GTK entry on the lane's display, to show that the input method composes there at all.

Prints one JSON line per change: {"focus": true} when the entry gets the keyboard and
{"focus": false} when it loses it, {"text": ..., "preedit": ...} whenever the text or the composition changes. A line "clear" on
standard input empties the entry, answered by {"cleared": true}.
"""
import json
import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="quillora-ime-entry")
entry = Gtk.Entry()
window.add(entry)
preedit = {"text": ""}


def say(message):
    print(json.dumps(message, ensure_ascii=False), flush=True)


def report(*_):
    say({"text": entry.get_text(), "preedit": preedit["text"]})


def on_preedit(_entry, text):
    preedit["text"] = text
    report()


def on_focus(_widget, event):
    say({"focus": event.in_ == 1})
    return False


def clear():
    entry.set_text("")
    say({"cleared": True})
    return False


def read_commands():
    for line in sys.stdin:
        if line.strip() == "clear":
            GLib.idle_add(clear)
    GLib.idle_add(Gtk.main_quit)


entry.connect("changed", report)
entry.connect("preedit-changed", on_preedit)
entry.connect("focus-in-event", on_focus)
entry.connect("focus-out-event", on_focus)
window.connect("destroy", Gtk.main_quit)
window.show_all()
threading.Thread(target=read_commands, daemon=True).start()
Gtk.main()
