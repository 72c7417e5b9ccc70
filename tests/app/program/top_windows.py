#!/usr/bin/env python3
"""The viewable top-level windows of the X display named by DISPLAY, in a few requests (a busy server
answers them quickly where a search through every window's properties can take seconds).

Usage: top_windows.py list    prints the ids, one a line; exit status 1 when there is none
       top_windows.py close [<trigger file>]
                              asks each to close, as a window manager's close box does (WM_DELETE_WINDOW);
                              with a trigger file, connects at once but closes only once that file exists
                              (so nothing but the request itself is left to wait for), then prints the time
                              of the request in seconds since the epoch"""
import ctypes
import os
import sys
import time

CLIENT_MESSAGE = 33
IS_VIEWABLE = 2


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    # The leading fields up to map_state, then room for the rest.
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("rest", ctypes.c_long * 16),
    ]


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] not in ("list", "close"):
        sys.exit(__doc__)
    trigger = sys.argv[2] if len(sys.argv) == 3 else None
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    # A busy server may turn a connection away for a moment.
    display = None
    for attempt in range(100):
        display = x11.XOpenDisplay(None)
        if display:
            break
        time.sleep(0.1)
    if not display:
        sys.exit("cannot open the display")
    if trigger:
        deadline = time.monotonic() + 300
        while not os.path.exists(trigger) and time.monotonic() < deadline:
            time.sleep(0.01)
    root_return, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root_return), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    windows = []
    for i in range(count.value):
        attributes = XWindowAttributes()
        if x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes)) and \
                attributes.map_state == IS_VIEWABLE:
            windows.append(children[i])

    if sys.argv[1] == "list":
        for window in windows:
            print(window)
    else:
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        for window in windows:
            event = XEvent()
            event.xclient.type = CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.data[0] = delete
            x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        if trigger:
            print("%.3f" % time.time(), flush=True)
    x11.XCloseDisplay(display)
    sys.exit(0 if windows else 1)


if __name__ == "__main__":
    main()
