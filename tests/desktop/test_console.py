"""The built console on a desktop with a window manager, used as an engineer uses it.

Keys go in through xdotool, what the windows show is read through the accessibility bus, the
equipment is a pseudo-terminal (or varlo-sim on one), and the settings file is read as bytes.
"""

import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import desktop
from desktop import Console, Line, ini_text, wait_for, wait_until_equal

STORED_FORM = ["Top=100", "Left=100", "Width=785", "Height=578"]
SCREEN = (1280, 1024)


def setUpModule():
    global DESKTOP
    missing = desktop.missing_tools()
    if missing:
        print("SKIPPED: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)")
        sys.exit(desktop.SKIP)
    DESKTOP = desktop.Desktop()


def tearDownModule():
    DESKTOP.close()


def holds(pid, path):
    """Whether the process has the device open."""
    fd_folder = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_folder):
        try:
            if os.readlink(os.path.join(fd_folder, fd)) == path:
                return True
        except OSError:
            pass
    return False


def centred_in(inner, outer):
    """Whether the rectangle (left, top, width, height) is centred in the other, to a pixel;
    otherwise the rectangle, for the failure's message."""
    if all(abs(2 * inner[i] + inner[i + 2] - (2 * outer[i] + outer[i + 2])) <= 1 for i in (0, 1)):
        return True
    return inner


def primary_selection():
    """The text other programs get when they paste the X11 primary selection."""
    return subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                          timeout=10).stdout.decode(errors="replace")


def real_time(pid):
    """Equipment answers within its few milliseconds whatever load the computer carries, and the
    search gives a probe only 50 ms: a simulated controller runs at real-time priority where that
    is allowed (as root), so that the machine's load does not hold its answers back."""
    with contextlib.suppress(PermissionError):
        os.sched_setscheduler(pid, os.SCHED_FIFO, os.sched_param(1))


def action(node, name):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == name:
            actions.doAction(i)
            return
    raise AssertionError("%s has no action %s" % (node.name, name))


class ConsoleTest(unittest.TestCase):
    """One console per test, with its own folder and lines."""

    def setUp(self):
        self.lines = []
        self.consoles = []
        self.sims = []

    def tearDown(self):
        for console in self.consoles:
            console.stop()
        for sim in self.sims:
            sim.terminate()
            sim.wait(10)
        for line in self.lines:
            line.close()

    def line(self):
        line = Line()
        self.lines.append(line)
        return line

    def start(self, settings=b"", folder=None, ignoring=()):
        console = Console(DESKTOP, settings, folder, ignoring)
        self.consoles.append(console)
        return console

    def start_sim(self, ini, com, *options):
        link = os.path.join(os.path.dirname(ini), com + "-sim")
        sim = subprocess.Popen([desktop.SIM, "--ini", ini, "--com", com, "--link", link,
                                "--no-detect"] + list(options),
                               stdout=subprocess.PIPE, text=True)
        real_time(sim.pid)
        self.sims.append(sim)
        self.assertIn("varlo-sim: %s -> " % com, sim.stdout.readline())
        return sim

    def exit_through_menu(self, console):
        console.activate()
        # Alt opens the menu bar at its first item; Left wraps round to "Выход", the last.
        console.menu("Left", "Return")
        self.assertEqual(console.wait_end(), 0, console.output_text())

    def open_port_dialog(self, console):
        console.activate()
        console.menu("Right", "Return", "Return")  # Настройки → Настройки порта
        dialog = console.window("Настройки", "dialog")
        console.activate("Настройки")
        return dialog


class CommandLine(unittest.TestCase):
    def run_console(self, arguments, **environment):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                "QT_QPA_PLATFORM")}
        env.update(environment)
        return subprocess.run([desktop.CONSOLE] + arguments, env=env, capture_output=True,
                              text=True, timeout=30)

    def test_help_and_version_print_and_end_without_a_display(self):
        help_run = self.run_console(["--help"])
        self.assertEqual(help_run.returncode, 0)
        self.assertTrue(help_run.stdout.startswith("Usage: VarloConsole"))
        version_run = self.run_console(["--version"])
        self.assertEqual(version_run.returncode, 0)
        self.assertRegex(version_run.stdout, r"^VarloConsole \d+\.\d+\.\d+\n$")

    def test_without_a_display_one_line_names_what_is_missing(self):
        for name, environment in [("no display set", {}),
                                  ("a display nobody serves", {"DISPLAY": ":4711"})]:
            with self.subTest(name):
                run = self.run_console([], **environment)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn("DISPLAY", run.stderr)
                self.assertIn("WAYLAND_DISPLAY", run.stderr)

    def test_another_failure_of_the_window_system_is_told_in_qts_own_words(self):
        run = self.run_console([], QT_QPA_PLATFORM="bogus", DISPLAY=":4711")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn('platform plugin "bogus"', run.stderr)
        self.assertNotIn("no display", run.stderr)


class Sending(ConsoleTest):
    def test_what_goes_out_is_what_was_typed(self):
        line = self.line()
        console = self.start(ini_text([
            ("Form", STORED_FORM), ("Ports", ["Detect=0", "COM1=" + line.path]),
            ("ETerminal", ["Item0=191", "Item1=148,0"])]))
        console.activate()
        for typed, sent in [("1", b"\x01"), ("14", b"\x0e"), ("19", b"\x13")]:
            console.send(typed)
            self.assertEqual(line.read(1), sent, typed)
            console.keys("BackSpace")
        line.write(b"\xbf")
        main = console.main_window()
        panes = console.find_all(main, "text")[1:]  # the first is the command line's
        wait_for("the reply in both panes",
                 lambda: [console.text_of(p) for p in panes] == ["191 ", "BF "])
        self.exit_through_menu(console)
        self.assertEqual(console.section("ETerminal"),
                         ["Item0=191", "Item1=148,0", "Item2=1", "Item3=14", "Item4=19"])


def form_lines(outer):
    """The section "Form" that stores the outer rectangle (left, top, width, height)."""
    left, top, width, height = outer
    return ["Top=%d" % top, "Left=%d" % left, "Width=%d" % width, "Height=%d" % height]


class Geometry(ConsoleTest):
    def test_place_and_size_shown_and_stored_do_not_creep(self):
        # Without a stored place (a first run) the console shows at the top left corner, at the
        # smallest size the resize rule allows, not wherever the window manager likes.
        for stored, shown in [(STORED_FORM, (100, 100, 785, 578)), (None, (0, 0, 300, 300))]:
            with self.subTest(stored=stored):
                line = self.line()
                folder = tempfile.mkdtemp(prefix="varlo-console-")
                sections = [("Ports", ["Detect=0", "COM1=" + line.path])]
                settings = ini_text(([("Form", stored)] if stored else []) + sections)
                for run in range(3):
                    console = self.start(settings if run == 0 else b"", folder)
                    # Shown once, at its place: the first place on the screen is the last.
                    self.assertEqual(console.wait_on_screen(), shown, "run %d" % run)
                    self.exit_through_menu(console)
                    self.assertEqual(console.section("Form"), form_lines(shown), "run %d" % run)
                    console.output.close()
                    self.consoles.remove(console)
                Console.stop(console)

    def test_a_drag_right_after_the_show_is_kept(self):
        # A window manager that cannot tell the frame before it maps the window: the console is
        # placed again once it is on the screen, and never after the drag.
        for name, window_manager in [("frame told before mapping", contextlib.nullcontext()),
                                     ("frame told once mapped", DESKTOP.without_frame_requests())]:
            with self.subTest(name), window_manager:
                line = self.line()
                console = self.start(ini_text([("Form", STORED_FORM),
                                               ("Ports", ["Detect=0", "COM1=" + line.path])]))
                wait_until_equal("the outer place and size on screen", console.outer_geometry,
                                 (100, 100, 785, 578))
                console.drag_by_caption(150, 120)
                dragged = (250, 220, 785, 578)
                wait_until_equal("the outer place after the drag", console.outer_geometry,
                                 dragged)
                self.exit_through_menu(console)
                self.assertEqual(console.section("Form"), form_lines(dragged))

    def test_tool_windows_are_placed_by_their_outer_frame(self):
        line = self.line()
        console = self.start(ini_text([("Form", STORED_FORM),
                                       ("Ports", ["Detect=0", "COM1=" + line.path])]))
        self.open_port_dialog(console)
        wait_until_equal("the dialog's outer frame centred on the screen",
                         lambda: centred_in(console.outer_geometry("Настройки"),
                                            (0, 0) + SCREEN), True)
        console.keys("Escape")

        console.activate()
        console.menu("Right", "Right", "Return")  # Помощь
        console.activate("Помошь")
        wait_until_equal("the reference window's outer size", lambda: console.outer_geometry(
            "Помошь")[2:], (195, 221))
        wait_until_equal("the reference window centred on the console",
                         lambda: centred_in(console.outer_geometry("Помошь"),
                                            console.outer_geometry()), True)
        console.keys("Escape")  # the button has the focus
        wait_for("the reference window closed",
                 lambda: not any(w.name == "Помошь" for w in console.windows()
                                 if w.getState().contains(DESKTOP.atspi.STATE_SHOWING)))


class PortDialog(ConsoleTest):
    def test_typed_speed_is_not_completed(self):
        line = self.line()
        console = self.start(ini_text([("Ports", ["Detect=0", "COM1=" + line.path])]))
        dialog = self.open_port_dialog(console)
        speed_box = console.find(dialog, "combo box", "38400")
        action(console.find(speed_box, "text"), "SetFocus")
        console.keys("ctrl+a")
        console.type("1")
        wait_for("the typed speed", lambda: console.text_of(console.find(speed_box, "text")) == "1")
        self.assertEqual(speed_box.name, "1")
        console.keys("Escape")

    def test_long_sizes_are_shown_whole_and_kept(self):
        line = self.line()
        console = self.start(ini_text([
            ("Ports", ["Detect=0", "COM1=" + line.path]),
            ("Settings", ["BufSize=20000", "GroupSize=-1000"])]))
        dialog = self.open_port_dialog(console)
        sizes = [console.text_of(edit) for edit in console.find_all(dialog, "text")[-2:]]
        self.assertEqual(sizes, ["20000", "-1000"])
        console.keys("Return")  # OK
        wait_for("the dialog closed",
                 lambda: "BufSize=20000" in console.section("Settings") and
                 "GroupSize=-1000" in console.section("Settings"))

    def test_current_port_is_selected_by_name_when_one_in_front_vanished(self):
        lines = [self.line() for _ in range(3)]
        ports = ["COM%d=%s" % (n + 1, line.path) for n, line in enumerate(lines)]
        console = self.start(ini_text([("Settings", ["PortName=COM3"]),
                                       ("Ports", ["Detect=0"] + ports)]))
        wait_for("COM3 in the status bar", lambda: console.status_bar()[0] == "COM3")
        with open(console.ini, "wb") as file:
            file.write(ini_text([("Settings", ["PortName=COM3"]),
                                 ("Ports", ["Detect=0", ports[0], ports[2]])]))
        dialog = self.open_port_dialog(console)
        port_box = console.find(dialog, "combo box", index=0)
        self.assertEqual(port_box.name, "COM3")
        # Each entry tells a screen reader which device stands behind the COM name.
        entries = console.find_all(port_box, "list item")
        self.assertEqual([(entry.name, entry.description) for entry in entries],
                         [("COM1", "Устройство: " + lines[0].path),
                          ("COM3", "Устройство: " + lines[2].path)])
        console.keys("Return")
        wait_for("the port stored", lambda: "PortName=COM3" in console.section("Settings"))
        self.assertEqual(console.status_bar()[0], "COM3")


class PortBox(ConsoleTest):
    def test_every_change_of_the_tick_switches_the_port(self):
        line = self.line()
        console = self.start(ini_text([("Ports", ["Detect=0", "COM1=" + line.path])]))
        box = console.find(console.main_window(), "check box", "Порт открыт")
        wait_for("the port open", lambda: holds(console.process.pid, line.path))
        action(box, "Toggle")  # as a screen reader toggles it, without a click
        wait_for("the port closed", lambda: not holds(console.process.pid, line.path))
        self.assertFalse(console.checked(box))
        action(box, "Toggle")
        wait_for("the port open again", lambda: holds(console.process.pid, line.path))
        self.assertTrue(console.checked(box))
        line.write(b"\x2a")
        wait_for("the reply shown",
                 lambda: console.text_of(console.find_all(console.main_window(), "text")[1])
                 == "042 ")


class Panes(ConsoleTest):
    def test_a_screen_reader_is_told_of_what_arrives(self):
        line = self.line()
        console = self.start(ini_text([("Form", STORED_FORM),
                                       ("Ports", ["Detect=0", "COM1=" + line.path])]))
        panes = console.find_all(console.main_window(), "text")[1:]
        wait_for("the port open", lambda: holds(console.process.pid, line.path))
        inserted = console.listen("object:text-changed:insert",
                                  lambda: line.write(b"\x41\x42"),
                                  until=lambda events: len(events) >= 2)
        # Each pane tells of the entries it added, as one insertion per batch.
        self.assertEqual(sorted((event.source.getIndexInParent(), event.any_data)
                                for event in inserted[:2]),
                         sorted([(panes[0].getIndexInParent(), "065 066 "),
                                 (panes[1].getIndexInParent(), "41 42 ")]))
        self.assertTrue(console.text_of(panes[0]).endswith("065 066 "))
        self.assertTrue(console.text_of(panes[1]).endswith("41 42 "))


    def test_the_panes_are_named_and_edit_as_text_fields_do(self):
        line = self.line()
        console = self.start(ini_text([("Form", STORED_FORM),
                                       ("Ports", ["Detect=0", "COM1=" + line.path])]))
        panes = console.find_all(console.main_window(), "text")[1:]
        # A screen reader tells the two panes apart by their names.
        self.assertEqual([pane.name for pane in panes],
                         ["Принятые байты, десятичные", "Принятые байты, HEX или ASCII"])
        wait_for("the port open", lambda: holds(console.process.pid, line.path))
        line.write(b"\x41\x42")
        wait_for("the entries shown", lambda: console.text_of(panes[0]) == "065 066 ")
        console.activate()
        action(panes[0], "SetFocus")
        wait_for("the pane focused",
                 lambda: panes[0].getState().contains(DESKTOP.atspi.STATE_FOCUSED))
        # Ctrl+Alt with a character types it: AltGr is Ctrl+Alt on Windows.
        console.put_on_keyboard("EuroSign")
        console.keys("ctrl+End", "ctrl+alt+EuroSign")
        wait_until_equal("the typed text", lambda: console.text_of(panes[0]), "065 066 \u20ac")
        # A selection made from the keyboard is offered to other programs as the X11 primary
        # selection, as one made with the mouse is.
        console.keys("shift+Home")
        wait_until_equal("the primary selection", primary_selection, "065 066 \u20ac")


class Search(ConsoleTest):
    def test_the_console_talks_to_its_own_port_after_the_search(self):
        line = self.line()
        folder = tempfile.mkdtemp(prefix="varlo-console-")
        ini = os.path.join(folder, "VarloConsole.ini")
        with open(ini, "wb") as file:
            file.write(ini_text([("Ports", ["Detect=0", "COM1=" + line.path,
                                            "COM4=" + os.path.join(folder, "missing")])]))
        self.start_sim(ini, "COM3", "--speed", "9600", "--mask", "3")
        console = self.start(folder=folder)
        console.activate()
        console.menu("Right", "Return", "Down", "Return")  # Настройки → Поиск оборудования
        report = console.find(console.window("Поиск оборудования"), "text")
        text = wait_for("the end of the search",
                        lambda: (lambda t: t if "Поиск завершен" in t else None)(
                            console.text_of(report)))
        self.assertIn("COM3\n     115200", text)
        self.assertIn(" Нашли. Поиск ТРК: \nНайдено: 1,2", text)
        line.drain()  # the probes the search sent on COM1

        console.activate()
        console.send("191")
        self.assertEqual(line.read(1), b"\xbf")
        self.assertEqual(line.speed(), 38400)
        self.assertEqual(console.status_bar()[:2], ["COM1", "38400"])
        self.assertFalse(any(w.getRoleName() == "alert" for w in console.windows()))


class StartUp(ConsoleTest):
    def test_a_start_ending_at_the_port_steps_still_reads_and_shows_replies(self):
        line = self.line()
        console = self.start(ini_text([
            ("Ports", ["Detect=0", "COM1=" + line.path]),
            ("Settings", ["parity=Z", "BufSize=20000", "GroupSize=7", "ClearData=0"]),
            ("ETerminal", ["Item0=191"])]))
        self.assertEqual(console.error_box(), "Ошибка порта COM1: Символ Z не поддерживается "
                                              "в качестве указателя четности.")
        console.dismiss_error_box()
        dialog = self.open_port_dialog(console)
        self.assertEqual([console.text_of(e) for e in console.find_all(dialog, "text")[-2:]],
                         ["20000", "7"])
        self.assertFalse(console.checked(console.find(dialog, "check box", "Очищать")))
        console.keys("Return")
        wait_for("the dialog's keys stored", lambda: "GroupSize=7" in console.section("Settings"))

        console.activate()
        console.send("7")
        self.assertEqual(line.read(1), b"\x07")
        line.write(b"\x2a")
        pane = console.find_all(console.main_window(), "text")[1]
        wait_for("the reply shown", lambda: console.text_of(pane) == "042 ")
        self.exit_through_menu(console)
        self.assertEqual(console.section("ETerminal"), ["Item0=191", "Item1=7"])

    def test_without_an_installed_port_the_message_names_the_stored_one(self):
        console = self.start(ini_text([("Ports", ["Detect=0"])]))
        self.assertEqual(console.error_box(), "Ошибка порта COM1: Порт COM1 не поддерживается.")
        console.dismiss_error_box()

    def test_a_stored_speed_outlives_a_start_without_its_adapter(self):
        stored = ("Settings", ["BaudRate=19200"])
        console = self.start(ini_text([("Ports", ["Detect=0"]), stored]))
        self.assertEqual(console.error_box(), "Ошибка порта COM1: Порт COM1 не поддерживается.")
        console.dismiss_error_box()
        wait_until_equal("the stored speed in the status bar", lambda: console.status_bar()[:2],
                         ["COM1", "19200"])
        # The adapter is plugged in: the dialog lists it when it opens.
        line = self.line()
        with open(console.ini, "wb") as file:
            file.write(ini_text([("Ports", ["Detect=0", "COM1=" + line.path]), stored]))
        dialog = self.open_port_dialog(console)
        console.find(dialog, "combo box", "19200")
        console.keys("Return")  # OK
        wait_for("the port stored", lambda: "PortName=COM1" in console.section("Settings"))
        console.activate()
        console.send("7")
        self.assertEqual(line.read(1), b"\x07")
        self.assertEqual(line.speed(), 19200)
        self.assertIn("BaudRate=19200", console.section("Settings"))


class Closing(ConsoleTest):
    def test_a_second_close_after_a_refused_write_leaves(self):
        line = self.line()
        console = self.start(ini_text([("Ports", ["Detect=0", "COM1=" + line.path])]))
        console.main_window()
        # A folder where the settings file's replacement goes makes every write fail.
        os.remove(console.ini)
        os.mkdir(console.ini)
        console.activate()
        console.menu("Left", "Return")
        self.assertEqual(console.error_box(), "Unable to write to %s." % console.ini)
        console.dismiss_error_box()
        self.exit_through_menu(console)

    def start_and_send_5(self):
        """A console whose history, this run's only, holds "5"."""
        line = self.line()
        console = self.start(ini_text([("Form", STORED_FORM),
                                       ("Ports", ["Detect=0", "COM1=" + line.path])]))
        console.activate()
        console.send("5")
        line.read(1)
        return console

    def test_the_end_of_the_session_runs_the_close_sequence(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal.Signals(number).name):
                console = self.start_and_send_5()
                console.signal(number)
                self.assertEqual(console.wait_end(), 0, console.output_text())
                self.assertEqual(console.section("ETerminal"), ["Item0=5"])
                self.assertEqual(console.section("Form"), STORED_FORM)

    def test_a_console_started_to_outlive_its_terminal_keeps_ignoring_it(self):
        from_terminal = {signal.SIGHUP, signal.SIGINT}
        line = self.line()
        console = self.start(ini_text([("Form", STORED_FORM),
                                       ("Ports", ["Detect=0", "COM1=" + line.path])]),
                             ignoring=from_terminal)
        console.main_window()
        # The console watches for the end of the session before its window shows.
        self.assertIn(signal.SIGTERM, console.signal_set("SigCgt"))
        self.assertLessEqual(from_terminal, console.signal_set("SigIgn"))
        console.signal(signal.SIGTERM)
        self.assertEqual(console.wait_end(), 0, console.output_text())
        self.assertEqual(console.section("Form"), STORED_FORM)

    def test_the_end_of_the_session_while_the_start_ups_error_box_shows_ends_the_console(self):
        console = self.start(ini_text([("Form", STORED_FORM), ("Ports", ["Detect=0"]),
                                       ("ETerminal", ["Item0=191"])]))
        console.error_box()
        console.signal(signal.SIGTERM)
        self.assertEqual(console.wait_end(), 0, console.output_text())
        self.assertEqual(console.section("Form"), STORED_FORM)
        self.assertEqual(console.section("ETerminal"), ["Item0=191"])

    def test_the_end_of_the_session_stops_a_running_search(self):
        folder = tempfile.mkdtemp(prefix="varlo-console-")
        ini = os.path.join(folder, "VarloConsole.ini")
        with open(ini, "wb") as file:
            file.write(ini_text([("Form", STORED_FORM), ("Ports", ["Detect=0"])]))
        # Controllers that answer the probe at every speed but never the query: each pass waits
        # a second for the reply, so the search of the two ports lasts about twelve seconds.
        every_speed = [option for speed in ("115200", "57600", "38400", "19200", "9600", "4800")
                       for option in ("--speed", speed)]
        for com in ("COM1", "COM2"):
            self.start_sim(ini, com, "--no-query-reply", *every_speed)
        console = self.start(folder=folder)
        action(console.find(console.main_window(), "check box", "Писать Log"), "Toggle")
        console.activate()
        console.menu("Right", "Return", "Down", "Return")  # Настройки → Поиск оборудования
        # The console answers a screen reader only between the search's steps; its log tells at
        # once that the search has begun.
        wait_for("the first probe", lambda: self.probes_logged(console) > 0)
        console.signal(signal.SIGTERM)
        self.assertEqual(console.wait_end(), 0, console.output_text())
        self.assertEqual(console.section("Form"), STORED_FORM)
        self.assertLess(self.probes_logged(console), 12,
                        "the search went on after the end of the session")

    @staticmethod
    def probes_logged(console):
        with contextlib.suppress(FileNotFoundError), open(console.log, "rb") as log:
            return log.read().count(b"send 191")
        return 0

    def test_the_end_of_the_session_cancels_an_open_settings_dialog(self):
        console = self.start_and_send_5()
        self.open_port_dialog(console)
        console.signal(signal.SIGTERM)
        self.assertEqual(console.wait_end(), 0, console.output_text())
        self.assertEqual(console.section("ETerminal"), ["Item0=5"])
        self.assertEqual(console.section("Settings"), [], "the dialog was cancelled")


if __name__ == "__main__":
    unittest.main()
