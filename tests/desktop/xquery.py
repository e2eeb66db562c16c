#!/usr/bin/env python3
"""Small X11 queries that the command-line tools do not offer, through libX11 with ctypes.

Usage:
  xquery.py tray-owner    prints the window that owns the notification area selection of the
                          default screen (_NET_SYSTEM_TRAY_S<n>) in hex, or 0x0 when none does
Exit status 2 when the display cannot be opened.
"""

import ctypes
import ctypes.util
import sys


def open_display():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    xlib = ctypes.CDLL(name)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        print("xquery: cannot open the display", file=sys.stderr)
        sys.exit(2)
    return xlib, display


def tray_owner():
    xlib, display = open_display()
    screen = xlib.XDefaultScreen(display)
    atom = xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_S%d" % screen, 0)
    owner = xlib.XGetSelectionOwner(display, atom)
    xlib.XCloseDisplay(display)
    print(hex(owner))


def main():
    if sys.argv[1:] == ["tray-owner"]:
        tray_owner()
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
