"""The desktop a user sits at, for tests of the built console.

A private X display (Xvfb) with a window manager (openbox), a session bus with
the accessibility bus on it, the console started from a folder of its own
(its settings file and log lie beside it), pseudo-terminals as the equipment.
Keys are typed with xdotool; windows are read through the accessibility bus
as a screen reader reads them (pyatspi).
"""

import contextlib
import fcntl
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import struct
import time
import tty

TIMEOUT = 60.0  # seconds for any one thing to happen on a busy machine

CONSOLE = os.environ.get("VARLO_CONSOLE", "")
SIM = os.environ.get("VARLO_SIM", "")
SKIP = 77  # ctest's code for a skipped test
# The error box is captioned with the program's file name up to its first full stop.
ERROR_BOX_CAPTION = "VarloConsole"


def wait_for(what, condition, timeout=TIMEOUT):
    """Polls until condition() gives a true value, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %.0f s" % (what, timeout))
        time.sleep(0.05)


def wait_until_equal(what, get, expected, timeout=TIMEOUT):
    """Polls until get() gives the expected value; a failure tells the last value seen."""
    last = []

    def matches():
        last[:] = [get()]
        return last[0] == expected
    try:
        wait_for(what, matches, timeout)
    except AssertionError:
        raise AssertionError("%s: %r instead of %r" % (what, last[0], expected)) from None


def missing_tools():
    tools = ["Xvfb", "openbox", "xdotool", "xmodmap", "xprop", "xwininfo", "xclip",
             "dbus-daemon"]
    missing = [t for t in tools if shutil.which(t) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    return missing


def _read_fd_line(fd):
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    os.close(fd)
    return data.decode().strip()


class Desktop:
    """Xvfb, a session bus, openbox and the accessibility bus, for one test module."""

    def __init__(self):
        self.processes = []
        self.runtime = tempfile.mkdtemp(prefix="varlo-desktop-")
        os.chmod(self.runtime, 0o700)
        try:
            self._start_all()
        except BaseException:
            self.close()  # nothing of a desktop that never came up is left running
            raise

    def _start_all(self):
        env = os.environ
        env["XDG_RUNTIME_DIR"] = self.runtime
        env.pop("WAYLAND_DISPLAY", None)
        read_end, write_end = os.pipe()
        # Without -noreset the server resets whenever its last client leaves, and drops a client
        # that connects meanwhile: the window manager, started while a probe of ours was leaving,
        # then found no display now and then on a busy machine.
        self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"], pass_fds=[write_end])
        os.close(write_end)
        env["DISPLAY"] = ":" + _read_fd_line(read_end)
        read_end, write_end = os.pipe()
        self._start(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                    pass_fds=[write_end])
        os.close(write_end)
        env["DBUS_SESSION_BUS_ADDRESS"] = _read_fd_line(read_end)
        window_manager = self._start(["openbox", "--config-file", "/dev/null"])
        # Several desktops may start at once on a busy machine: give the window manager time.
        wait_for("window manager", lambda: self._window_manager_runs(window_manager),
                 timeout=3 * TIMEOUT)
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # Qt speaks to the accessibility bus only when asked to, or when a screen reader runs.
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        env.pop("QT_ACCESSIBILITY", None)
        import pyatspi
        self.atspi = pyatspi

    def _start(self, command, **kwargs):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   **kwargs)
        self.processes.append(process)
        return process

    @staticmethod
    def _window_manager_runs(process):
        if process.poll() is not None:
            raise AssertionError("the window manager ended with %d" % process.returncode)
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                             capture_output=True, text=True).stdout
        return "window id" in out

    @contextlib.contextmanager
    def without_frame_requests(self):
        """For a while, the window manager as one that cannot tell a window's frame before it
        maps the window: what it says it supports leaves out _NET_REQUEST_FRAME_EXTENTS."""
        def supported(atoms):
            subprocess.run(["xprop", "-root", "-f", "_NET_SUPPORTED", "32a", "-set",
                            "_NET_SUPPORTED", ", ".join(atoms)], check=True)
        listed = subprocess.run(["xprop", "-root", "_NET_SUPPORTED"], capture_output=True,
                                text=True, check=True).stdout.split("= ", 1)[1].strip()
        atoms = listed.split(", ")
        supported([atom for atom in atoms if atom != "_NET_REQUEST_FRAME_EXTENTS"])
        try:
            yield
        finally:
            supported(atoms)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(5)
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Line:
    """A pseudo-terminal playing the equipment on one serial line."""

    def __init__(self):
        self.master, slave = pty.openpty()
        self.path = os.ttyname(slave)
        # The console sets its own side raw; ours must not echo or translate either.
        tty.setraw(slave)
        os.close(slave)
        os.set_blocking(self.master, False)

    def read(self, count, timeout=TIMEOUT):
        """The next `count` bytes the console sent."""
        data = b""

        def more():
            nonlocal data
            with contextlib.suppress(BlockingIOError, OSError):
                data += os.read(self.master, count - len(data))
            return len(data) >= count
        wait_for("%d bytes on %s" % (count, self.path), more, timeout)
        return data

    def drain(self):
        """Everything the console has sent so far and nobody read."""
        data = b""
        with contextlib.suppress(BlockingIOError, OSError):
            while chunk := os.read(self.master, 4096):
                data += chunk
        return data

    def write(self, data):
        os.write(self.master, data)

    def speed(self):
        """The line speed in bit/s that the console set, as the pty keeps it (termios2)."""
        tcgets2 = 0x802C542A
        with open(self.path, "rb", buffering=0) as slave:
            termios2 = fcntl.ioctl(slave.fileno(), tcgets2, bytes(44))
        return struct.unpack_from("=I", termios2, 40)[0]  # c_ospeed

    def close(self):
        os.close(self.master)


def ini_text(sections):
    """Settings file bytes, code page 1251 with CRLF, from (section, [lines]) pairs."""
    text = ""
    for section, lines in sections:
        text += "[%s]\r\n" % section + "".join(line + "\r\n" for line in lines)
    return text.encode("cp1251")


class Console:
    """The built console, started from a folder of its own."""

    def __init__(self, desktop, settings=b"", folder=None, ignoring=()):
        self.desktop = desktop
        self.folder = folder or tempfile.mkdtemp(prefix="varlo-console-")
        self.executable = os.path.join(self.folder, "VarloConsole")
        if not os.path.exists(self.executable):
            shutil.copy(CONSOLE, self.executable)
        self.ini = os.path.join(self.folder, "VarloConsole.ini")
        self.log = os.path.join(self.folder, "VarloConsole.log")
        if settings:
            with open(self.ini, "wb") as file:
                file.write(settings)
        self.output = open(os.path.join(self.folder, "console.out"), "wb")
        # Signals a launcher left ignored (nohup, a shell's background job) stay so in the child.
        self.process = subprocess.Popen(
            [self.executable], stdout=self.output, stderr=subprocess.STDOUT,
            preexec_fn=lambda: [signal.signal(number, signal.SIG_IGN) for number in ignoring])
        self.app = wait_for("console on the accessibility bus", self._find_app)

    # --- what a screen reader sees -------------------------------------------------------

    def _find_app(self):
        if self.process.poll() is not None:
            raise AssertionError("the console ended with %s: %s"
                                 % (self.process.returncode, self.output_text()))
        desktop = self.desktop.atspi.Registry.getDesktop(0)
        for app in desktop:
            with contextlib.suppress(Exception):
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
        return None

    def windows(self):
        """The console's top-level windows on the accessibility bus, by role and name."""
        found = []
        with contextlib.suppress(Exception):
            for window in self.app:
                if window is not None:
                    found.append(window)
        return found

    def window(self, name=None, role=None, timeout=TIMEOUT):
        def find():
            for window in self.windows():
                if name is not None and window.name != name:
                    continue
                if role is not None and window.getRoleName() != role:
                    continue
                if window.getState().contains(self.desktop.atspi.STATE_VISIBLE) or \
                        window.getState().contains(self.desktop.atspi.STATE_SHOWING):
                    return window
            return None
        return wait_for("window %s" % (name or role), find, timeout)

    def main_window(self):
        return self.window("Varlo Console", "frame")

    def find_all(self, root, role, name=None):
        found = []

        def walk(node):
            for child in node:
                if child is None:
                    continue
                if child.getRoleName() == role and (name is None or child.name == name):
                    found.append(child)
                walk(child)
        walk(root)
        return found

    def find(self, root, role, name=None, index=0):
        found = self.find_all(root, role, name)
        if len(found) <= index:
            raise AssertionError("no %s %r (#%d) in %s" % (role, name, index, root.name))
        return found[index]

    @staticmethod
    def text_of(node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def checked(self, node):
        return node.getState().contains(self.desktop.atspi.STATE_CHECKED)

    def error_box(self, timeout=TIMEOUT):
        """The text of the error box that is showing."""
        box = self.window(role="alert", timeout=timeout)
        return " ".join(label.name for label in self.find_all(box, "label") if label.name)

    def dismiss_error_box(self):
        """Presses Enter in the error box, once it has the focus, and waits until it is gone."""
        self.activate(ERROR_BOX_CAPTION)
        self.keys("Return")
        wait_for("the error box closed",
                 lambda: not any(w.getRoleName() == "alert" for w in self.windows()))

    def listen(self, event_type, cause, until, timeout=TIMEOUT):
        """The accessibility events of this console that `cause` brings, as a screen reader
        hears them, once `until(events)` holds. Qt sends an event only once it has heard that a
        listener is registered for it, which takes a moment on a busy machine: `cause` is run
        again every two seconds while nothing has been heard."""
        from gi.repository import GLib
        atspi = self.desktop.atspi
        events = []
        pid = self.process.pid

        def heard(event):
            with contextlib.suppress(Exception):
                if event.host_application.get_process_id() == pid:
                    events.append(event)
                    if until(events):
                        atspi.Registry.stop()

        def give_up():
            atspi.Registry.stop()
            return False
        def cause_while_unheard():
            if events:
                return False
            cause()
            return True
        atspi.Registry.registerEventListener(heard, event_type)
        GLib.timeout_add(200, lambda: cause_while_unheard() and False)
        GLib.timeout_add(2000, cause_while_unheard)
        GLib.timeout_add(int(timeout * 1000), give_up)
        try:
            atspi.Registry.start()
        finally:
            atspi.Registry.deregisterEventListener(heard, event_type)
        if not until(events):
            raise AssertionError("no %s events of the console within %.0f s (heard %d)"
                                 % (event_type, timeout, len(events)))
        return events

    def status_bar(self):
        bar = self.find(self.main_window(), "status bar")
        return [label.name for label in self.find_all(bar, "label")]

    # --- what a user does -----------------------------------------------------------------

    def x_window(self, name="Varlo Console"):
        def search():
            out = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.process.pid),
                                  "--name", "^%s$" % name],
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        return wait_for("X window %s" % name, search)

    def activate(self, name="Varlo Console"):
        """Gives the window the keyboard focus, once the window manager has put it on the screen
        (it ignores a request for a window it has not mapped yet). A request that a busy window
        manager lost, or that another window's activation overtook, is made again."""
        window = self.x_window(name)
        wait_for("%s on the screen" % name, lambda: self.framed(name))
        asked = [None]

        def focused():
            focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                   text=True).stdout.strip()
            if focus == window:
                return True
            if asked[0] is None or time.monotonic() - asked[0] > 2:
                subprocess.run(["xdotool", "windowactivate", window], capture_output=True)
                asked[0] = time.monotonic()
            return False
        wait_for("focus on %s" % name, focused)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), check=True)

    @staticmethod
    def put_on_keyboard(keysym):
        """Gives the keysym a key of its own for good. For a keysym missing from the keymap
        xdotool remaps a key only while it types it: a busy program that reads the keymap after
        that moment gets a key that types nothing."""
        keymap = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        if any(keysym in line.split() for line in keymap):
            return
        free = next(line.split()[1] for line in keymap if line.rstrip().endswith("="))
        subprocess.run(["xmodmap", "-e", "keycode %s = %s" % (free, keysym)], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)

    def send(self, text):
        self.type(text)
        self.keys("Return")

    def menu(self, *steps):
        """Opens a menu command from the keyboard: Alt, then the given keys."""
        self.keys("alt")
        self.keys(*steps)

    def frame_extents(self, name="Varlo Console"):
        """The frame the window manager put around the window, (left, right, top, bottom), once
        the window is on the screen; None before."""
        window = self.x_window(name)
        if "IsViewable" not in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                              text=True).stdout:
            return None
        extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"],
                                 capture_output=True, text=True).stdout
        if "=" not in extents:
            return None
        return tuple(int(v) for v in extents.split("=")[1].split(","))

    def outer_geometry(self, name="Varlo Console"):
        """The window's outer place and size, frame included: (left, top, width, height), once
        the window is on the screen; None before."""
        extents = self.frame_extents(name)
        if extents is None:
            return None
        left, right, top, bottom = extents
        info = subprocess.run(["xwininfo", "-id", self.x_window(name)], capture_output=True,
                              text=True).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]) - left,
                int(values["Absolute upper-left Y"]) - top,
                int(values["Width"]) + left + right, int(values["Height"]) + top + bottom)

    def wait_on_screen(self, name="Varlo Console"):
        """The window's outer place and size as soon as it is on the screen. A failure tells
        what the console shows instead and what it printed."""
        try:
            return wait_for("%s on the screen" % name, lambda: self.outer_geometry(name))
        except AssertionError as failure:
            shown = [(w.getRoleName(), w.name) for w in self.windows()]
            if any(role == "alert" for role, _ in shown):
                shown.append(self.error_box())
            raise AssertionError("%s; the console shows %r; its output: %s"
                                 % (failure, shown, self.output_text())) from None

    def framed(self, name="Varlo Console"):
        return self.frame_extents(name) is not None

    def drag_by_caption(self, right, down):
        """Drags the window by its caption with the mouse, as soon as it is on the screen, at
        the pace of the window manager: each step waits until the window has followed."""
        wait_for("the window framed", self.framed)
        left, top = self.outer_geometry()[:2]
        x, y = left + self.outer_geometry()[2] // 3, top + self.frame_extents()[2] // 2

        def pointer(*steps):
            subprocess.run(["xdotool"] + [str(step) for step in steps], check=True)
        pointer("mousemove", "--sync", x, y, "mousedown", 1)
        try:
            # The window manager takes the first few pixels as the start of a drag and moves the
            # window with the motions after; on a busy machine it may take a few more to notice.
            shake = iter(range(1, 1000000))

            def following():
                if (self.outer_geometry() or (left, top))[:2] != (left, top):
                    return True
                nudge = next(shake) % 2
                pointer("mousemove", "--sync", x + right // 2 + nudge, y + down // 2 + nudge)
                return False
            pointer("mousemove", "--sync", x + right // 4, y + down // 4)
            wait_for("the window following the pointer", following)
            pointer("mousemove", "--sync", x + right, y + down)
            wait_until_equal("the window's place at the end of the drag",
                             lambda: self.outer_geometry()[:2], (left + right, top + down))
        finally:
            pointer("mouseup", 1)

    def signal(self, number):
        self.process.send_signal(number)

    def signal_set(self, kind):
        """The signals the kernel lists for the console as "SigIgn" or "SigCgt"."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(kind + ":"):
                    mask = int(line.split()[1], 16)
                    return {number for number in range(1, 65) if mask >> (number - 1) & 1}
        raise AssertionError("no %s in the console's status" % kind)

    def wait_end(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the console did not end: " + self.output_text())

    def output_text(self):
        self.output.flush()
        with open(os.path.join(self.folder, "console.out"), "rb") as file:
            return file.read().decode(errors="replace")

    def settings(self):
        with open(self.ini, "rb") as file:
            return file.read()

    def section(self, name):
        """The key=value lines of one section of the settings file."""
        lines, inside = [], False
        for line in self.settings().decode("cp1251").split("\r\n"):
            if line.startswith("["):
                inside = line.lower() == "[%s]" % name.lower()
            elif inside and line:
                lines.append(line)
        return lines

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()
        shutil.rmtree(self.folder, ignore_errors=True)
