#!/usr/bin/python3
"""A GTK 3 program that puts a picture on the clipboard and ends, handing it to
the clipboard manager the standard way (gtk_clipboard_store, the SAVE_TARGETS
request): the yardstick for whether the running manager keeps a picture that a
program hands over at its end.

  gtkstore.py PNG-FILE

Exits 0 once the hand-over has been made (answered or not: GTK gives up after
its own deadline), 1 when the picture cannot be read.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def main():
    try:
        picture = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
    except (IndexError, GLib.Error) as error:
        print("gtkstore.py: %s" % error, file=sys.stderr)
        return 1
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def offer():
        clipboard.set_image(picture)
        clipboard.set_can_store(None)
        # The owner is set once the main loop has run again; then the hand-over.
        GLib.idle_add(store)
        return False

    def store():
        clipboard.store()
        Gtk.main_quit()
        return False

    GLib.idle_add(offer)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
