#!/usr/bin/python3
"""A GTK 3 conversation window for the X11 tests: a text view whose Ctrl+V reads
the clipboard image asynchronously, as a chat program does, and whose Enter and
Ctrl+Enter "send".

  gtkclient.py --utf8 TITLE [--geometry WxH+X+Y] [--keylog FILE] [--paste-to FILE]
               [--read-delay MS | --never-read] [--confirm-after MS [--confirm-unfocused]]

The keylog gets one line per event, the event and the monotonic time in ms,
tab-separated: "ctrl+v", "picture" (or "no picture") once the image is in,
"Return", "ctrl+Return". The image goes to the --paste-to file as PNG, renamed
into place once complete. With --confirm-after, the picture is not put in at
once: MS after it was read, a confirmation dialog of this process opens,
transient for the window ("dialog opened"); its keys are logged as "dialog
Return" and so on, and its default button "发送" (Enter) logs "confirmed" and
closes it ("dialog closed"). --confirm-unfocused makes a dialog that never
takes the focus. Prints the window id once the window is mapped; exits on
SIGTERM.
"""
import argparse
import os
import signal
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--utf8", default="")
    parser.add_argument("--geometry", default="300x200+0+0")
    parser.add_argument("--keylog")
    parser.add_argument("--paste-to")
    parser.add_argument("--read-delay", type=int, default=0)
    parser.add_argument("--never-read", action="store_true")
    parser.add_argument("--confirm-after", type=int, default=-1)
    parser.add_argument("--confirm-unfocused", action="store_true")
    args = parser.parse_args()

    def log(event):
        if args.keylog:
            with open(args.keylog, "a") as f:
                f.write("%s\t%.3f\n" % (event, time.monotonic() * 1000.0))

    if args.keylog:
        open(args.keylog, "w").close()

    size, _, position = args.geometry.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in position.split("+"))

    window = Gtk.Window(title=args.utf8)
    window.set_default_size(width, height)
    window.move(x, y)
    view = Gtk.TextView()
    window.add(view)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def key_name(event):
        ctrl = bool(event.state & Gdk.ModifierType.CONTROL_MASK)
        return ("ctrl+" if ctrl else "") + Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval))

    def confirm(pixbuf):
        dialog = Gtk.Dialog(title="发送图片", transient_for=window, modal=False)
        dialog.add_button("取消", Gtk.ResponseType.CANCEL)
        dialog.add_button("发送", Gtk.ResponseType.OK)
        dialog.set_default_response(Gtk.ResponseType.OK)
        dialog.get_content_area().add(Gtk.Image.new_from_pixbuf(pixbuf))
        if args.confirm_unfocused:
            dialog.set_accept_focus(False)
            dialog.set_focus_on_map(False)

        def dialog_key(_widget, event):
            log("dialog " + key_name(event))
            return False

        def answered(_dialog, response):
            if response == Gtk.ResponseType.OK:
                view.get_buffer().insert_pixbuf(view.get_buffer().get_end_iter(), pixbuf)
                log("confirmed")
            dialog.destroy()

        dialog.connect("key-press-event", dialog_key)
        dialog.connect("response", answered)
        dialog.connect("destroy", lambda _d: log("dialog closed"))
        dialog.show_all()
        log("dialog opened")
        return False

    def received(_clipboard, pixbuf):
        if pixbuf is None:
            log("no picture")
            return
        if args.paste_to:
            pixbuf.savev(args.paste_to + ".part", "png", [], [])
            os.rename(args.paste_to + ".part", args.paste_to)
        log("picture")
        if args.confirm_after >= 0:
            GLib.timeout_add(args.confirm_after, confirm, pixbuf)
        else:
            view.get_buffer().insert_pixbuf(view.get_buffer().get_end_iter(), pixbuf)

    def read():
        clipboard.request_image(received)
        return False

    def key_pressed(_widget, event):
        ctrl = bool(event.state & Gdk.ModifierType.CONTROL_MASK)
        name = Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval))
        if name in ("Return", "KP_Enter"):
            log(("ctrl+" if ctrl else "") + "Return")
            return True
        if ctrl and name == "v":
            log("ctrl+v")
            if not args.never_read:
                if args.read_delay > 0:
                    GLib.timeout_add(args.read_delay, read)
                else:
                    read()
            return True
        return False

    def mapped(_widget, _event):
        print(window.get_window().get_xid(), flush=True)
        return False

    view.connect("key-press-event", key_pressed)
    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
