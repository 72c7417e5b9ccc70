#!/usr/bin/env python3
"""Watches one pixel of an X window, as a fast series of one-pixel screenshots: reads it every few
milliseconds for a number of seconds and prints a line "<time> <r> <g> <b>" each time its colour changes, the
time in seconds since the epoch.
A window that is gone or not viewable yields no reading. No window manager needed.

Usage: watch_pixel.py <window id or "root"> <x> <y> <seconds> [<started file>]
The root window shows whatever window lies at that place of the screen. The started file, when given, is
created once the first reading is taken."""
import ctypes
import sys
import time

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class XImage(ctypes.Structure):
    # Only the leading fields are read; the rest of the structure is left alone.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def main():
    x, y, seconds = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    started = sys.argv[5] if len(sys.argv) > 5 else None
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
    # A window that goes away mid-read is an error of the server, not the end of the watch.
    ignore = ERROR_HANDLER(lambda display, event: 0)
    x11.XSetErrorHandler(ignore)

    # A busy server may turn a connection away for a moment.
    display = None
    for attempt in range(100):
        display = x11.XOpenDisplay(None)
        if display:
            break
        time.sleep(0.1)
    if not display:
        sys.exit("cannot open the display")
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    window = x11.XDefaultRootWindow(display) if sys.argv[1] == "root" else int(sys.argv[1], 0)
    start = time.monotonic()
    last = None
    while time.monotonic() - start < seconds:
        image = x11.XGetImage(display, window, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if image:
            data = image.contents.data
            # 24-bit TrueColor in 32-bit units, least significant byte first: blue, green, red.
            colour = (data[2], data[1], data[0])
            x11.XFree(ctypes.cast(data, ctypes.c_void_p))
            x11.XFree(ctypes.cast(image, ctypes.c_void_p))
            if started:
                open(started, "w").close()
                started = None
            if colour != last:
                print("%.3f %d %d %d" % (time.time(), colour[0], colour[1], colour[2]), flush=True)
                last = colour
        time.sleep(0.005)


if __name__ == "__main__":
    main()
