"""What the window probes share: a fresh Xvfb, key events through XTEST, and the player's end."""
import contextlib
import ctypes
import ctypes.util
import os
import signal
import subprocess
import time


class XTest:
    """Key events through the XTEST extension, sent and flushed at once."""

    def __init__(self, display):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)


def start_xvfb():
    """A fresh Xvfb, 24 bits deep: (display name, its process)."""
    for number in range(90, 120):
        if not os.path.exists(f"/tmp/.X{number}-lock"):
            display = f":{number}"
            server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    return display, server
                time.sleep(0.05)
            server.kill()
    raise RuntimeError("cannot start Xvfb")


@contextlib.contextmanager
def x_display(display=None):
    """The X display `display`, or a fresh Xvfb's for as long as the block runs."""
    if display is not None:
        yield display
        return
    display, server = start_xvfb()
    try:
        yield display
    finally:
        server.terminate()
        server.wait()


def end_player(player):
    """Ends the player as a desktop ends it (SIGTERM), or kills it when it has not ended within 10 s."""
    player.send_signal(signal.SIGTERM)
    try:
        player.wait(timeout=10)
    except subprocess.TimeoutExpired:
        player.kill()
        player.wait()


def load_text():
    load = os.getloadavg()
    return f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} cores"
