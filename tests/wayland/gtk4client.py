#!/usr/bin/python3
"""A GTK 4 conversation window for the Wayland tests: Ctrl+V reads the
clipboard's picture asynchronously, as a chat program does; Enter and
Ctrl+Enter "send".

  gtk4client.py --utf8 TITLE [--keylog FILE] [--paste-to FILE] [--never-read]

The keylog gets one line per event, the event and the monotonic time in ms,
tab-separated: "ctrl+v", "picture" (or "no picture") once the image is in,
"Return", "ctrl+Return". The image goes to the --paste-to file as PNG, renamed
into place once complete. Prints "ready" once the window is shown; exits on SIGTERM.
"""
import argparse
import os
import signal
import sys
import time

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--utf8", default="")
    parser.add_argument("--keylog")
    parser.add_argument("--paste-to")
    parser.add_argument("--never-read", action="store_true")
    args = parser.parse_args()

    def log(event):
        if args.keylog:
            with open(args.keylog, "a") as f:
                f.write("%s\t%.3f\n" % (event, time.monotonic() * 1000.0))

    if args.keylog:
        open(args.keylog, "w").close()

    loop = GLib.MainLoop()
    window = Gtk.Window(title=args.utf8)
    window.set_default_size(420, 260)
    window.set_child(Gtk.TextView())
    clipboard = window.get_display().get_clipboard()

    def received(source, result):
        try:
            texture = source.read_texture_finish(result)
        except GLib.Error:
            texture = None
        if texture is None:
            log("no picture")
            return
        if args.paste_to:
            texture.save_to_png(args.paste_to + ".part")
            os.rename(args.paste_to + ".part", args.paste_to)
        log("picture")

    def key_pressed(_controller, keyval, _keycode, state):
        ctrl = bool(state & Gdk.ModifierType.CONTROL_MASK)
        name = Gdk.keyval_name(Gdk.keyval_to_lower(keyval))
        if name in ("Return", "KP_Enter"):
            log(("ctrl+" if ctrl else "") + "Return")
            return True
        if ctrl and name == "v":
            log("ctrl+v")
            if not args.never_read:
                clipboard.read_texture_async(None, received)
            return True
        return False

    keys = Gtk.EventControllerKey()
    keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
    keys.connect("key-pressed", key_pressed)
    window.add_controller(keys)

    def mapped(_widget):
        print("ready", flush=True)

    window.connect("map", mapped)
    window.connect("close-request", lambda _w: loop.quit() or False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    window.present()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
