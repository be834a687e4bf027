#!/usr/bin/env python3
"""One window of the console on a scaled screen, checked against its form.

    window-layout.py FORM SCREENSHOT OUTER CLIENT SCALE [CONSOLE_OUTER]

FORM is the window's Qt Designer form (src/forms/*.ui), SCREENSHOT a PNG of the whole screen,
OUTER and CLIENT the window's outer and client rectangles in device pixels ("left top width
height", as Windows reports them), SCALE the screen's scale (1.5 at 144 DPI). For the console,
CONSOLE_OUTER is the outer "width height" in logical pixels that its resize rule lays it out for.

Qt's controls have no windows of their own, so their places are read from the screenshot: every
control the form places stands, in logical pixels, inside the window and apart from the others;
and on the screen, its edges (a framed control's four sides) or its ink (a caption) are where its
logical place times SCALE puts them, within two device pixels. For the console the places are
those of its resize rule for the given size, below the menu bar, whose height is found as the one
at which the drawn edges match. Exits 1, saying what is wrong, when anything is not so.
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from collections import Counter

FRAMED = {"QPushButton", "QComboBox", "QLineEdit", "QPlainTextEdit", "PaneView", "QGroupBox",
          "QFrame"}
TOLERANCE = 2   # device pixels either side of a scaled edge: rounding of 1.5 x and of lines
INSET = 4       # device pixels kept from an edge's corners, where frames round or meet
SHARE = 0.95    # of an edge that must be drawn


class Rect:
    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height

    @property
    def right(self):
        return self.left + self.width

    @property
    def bottom(self):
        return self.top + self.height

    def overlaps(self, other):
        return (self.left < other.right and other.left < self.right and
                self.top < other.bottom and other.top < self.bottom)

    def inside(self, width, height):
        return self.left >= 0 and self.top >= 0 and self.right <= width and self.bottom <= height

    def __str__(self):
        return f"{self.left},{self.top} {self.width}x{self.height}"


def form_controls(form):
    """(name, class, logical rectangle, parent name) of every placed control of the form."""
    root = ElementTree.parse(form).getroot().find("widget")
    controls = []

    def visit(widget, parent):
        for child in widget:
            if child.tag == "layout":
                for item in child.iter("item"):
                    for inner in item.findall("widget"):
                        controls.append((inner.get("name"), inner.get("class"), None,
                                         widget.get("name")))
                        visit(inner, inner.get("name"))
            elif child.tag == "widget":
                rect = child.find("property[@name='geometry']/rect")
                if rect is not None:
                    controls.append((child.get("name"), child.get("class"), Rect(
                        *(int(rect.find(side).text) for side in ("x", "y", "width", "height"))),
                        widget.get("name")))
                visit(child, child.get("name"))

    visit(root, root.get("name"))
    return root, controls


def console_places(width, height):
    """The console's resize rule: the places of its controls for an outer size, in logical
    pixels, within the area below the menu bar."""
    pane = (height - 160) // 2
    return {
        "ETerminal": Rect(8, 8, width - 180, 25),
        "BTerminal": Rect(width - 160, 8, 73, 25),
        "BtnClear": Rect(width - 80, 8, 59, 25),
        "LDecTerminal": Rect(8, 40, width - 30, pane),
        "RdGrpTypeOutput": Rect(8, 40 + pane + 5, 185, 30),
        "ChkBxLog": Rect(200, 40 + pane + 10, 89, 17),
        "ChkBxPortOpen": Rect(304, 40 + pane + 10, 89, 17),
        "LHexTerminal": Rect(8, 40 + pane + 40, width - 30, pane),
    }


class Screen:
    """The client area of the window in the screenshot, pixel by pixel."""

    def __init__(self, screenshot, client):
        ppm = subprocess.run(
            ["convert", screenshot, "-crop",
             f"{client.width}x{client.height}+{client.left}+{client.top}", "+repage", "ppm:-"],
            check=True, capture_output=True).stdout
        # The header: magic, width, height, largest value, each maybe after comment lines.
        header, at = [], 0
        while len(header) < 4:
            if ppm[at:at + 1] == b"#":
                at = ppm.index(b"\n", at) + 1
            elif ppm[at:at + 1].isspace():
                at += 1
            else:
                end = at
                while not ppm[end:end + 1].isspace():
                    end += 1
                header.append(ppm[at:end])
                at = end
        if header[0] != b"P6" or header[3] != b"255":
            raise SystemExit("convert gave no 8-bit PPM image")
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = ppm[at + 1:]
        counts = Counter(self.pixel(x, y) for y in range(0, self.height, 3)
                         for x in range(0, self.width, 3))
        self.background = counts.most_common(1)[0][0]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def inked(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return False
        return sum(abs(a - b) for a, b in zip(self.pixel(x, y), self.background)) > 24

    def edge_share(self, points, across):
        """Share of the points at which something is drawn within TOLERANCE across the edge."""
        points = list(points)
        hits = sum(1 for x, y in points
                   if any(self.inked(x + dx * d, y + dy * d)
                          for d in range(-TOLERANCE, TOLERANCE + 1)
                          for dx, dy in [across]))
        return hits / len(points) if points else 1.0

    def frame_drawn(self, rect):
        """The shares of the four sides of a device rectangle that are drawn."""
        left, top, right, bottom = rect.left, rect.top, rect.right - 1, rect.bottom - 1
        xs = range(left + INSET, right - INSET + 1)
        ys = range(top + INSET, bottom - INSET + 1)
        return {
            "top": self.edge_share(((x, top) for x in xs), (0, 1)),
            "bottom": self.edge_share(((x, bottom) for x in xs), (0, 1)),
            "left": self.edge_share(((left, y) for y in ys), (1, 0)),
            "right": self.edge_share(((right, y) for y in ys), (1, 0)),
        }

    def ink_inside(self, rect):
        return any(self.inked(x, y) for y in range(rect.top, rect.bottom)
                   for x in range(rect.left, rect.right))


def scaled(rect, scale, origin=(0, 0)):
    left, top = round(rect.left * scale), round(rect.top * scale)
    return Rect(origin[0] + left, origin[1] + top, round(rect.right * scale) - left,
                round(rect.bottom * scale) - top)


def misdrawn(screen, placed, scale, origin):
    """What is not drawn where the layout puts it, one text per fault."""
    faults = []
    for name, cls, rect, _ in placed:
        device = scaled(rect, scale, origin)
        if cls in FRAMED:
            for side, share in screen.frame_drawn(device).items():
                if share < SHARE:
                    faults.append(f"{name}: its {side} edge is drawn along {share:.0%} of it at "
                                  f"{device} (device pixels)")
        elif not screen.ink_inside(device):
            faults.append(f"{name}: nothing is drawn at {device} (device pixels)")
    return faults


def main():
    form, screenshot, outer_text, client_text, scale_text = sys.argv[1:6]
    scale = float(scale_text)
    outer = Rect(*map(int, outer_text.split()))
    client = Rect(*map(int, client_text.split()))
    root, controls = form_controls(form)
    faults = []

    def logical(device):
        return device / scale

    client_size = (logical(client.width), logical(client.height))
    design = root.find("property[@name='geometry']/rect")
    design_size = (int(design.find("width").text), int(design.find("height").text))
    # Qt counts as a window's outer rectangle the frame a user sees, the caption above the client
    # area: the borders Windows 10 keeps invisible around it are not part of it.
    seen = Rect(client.left, outer.top, client.width, client.bottom - outer.top)
    seen_size = (logical(seen.width), logical(seen.height))
    is_console = len(sys.argv) > 6
    origin = (0, 0)
    area = client_size
    if is_console:
        # The console's outer size is its stored one; the controls follow the resize rule.
        wanted = tuple(map(int, sys.argv[6].split()))
        got = seen_size
        places = console_places(*wanted)
        placed = [(name, cls, places[name], parent) for name, cls, _, parent in controls
                  if name in places]
    else:
        placed = [control for control in controls if control[2] is not None]
        # A window that fills its client area with a panel (the command reference) is sized
        # by its outer rectangle; the others by their client area.
        panel = [(name, cls) for name, cls, rect, _ in controls if rect is None]
        if panel:
            wanted, got = design_size, seen_size
        else:
            wanted, got = design_size, client_size
    if any(abs(g - w) > 1 for g, w in zip(got, wanted)):
        faults.append(f"the window is {got[0]:.1f} x {got[1]:.1f} logical pixels, not "
                      f"{wanted[0]} x {wanted[1]}")

    screen = Screen(screenshot, client)
    if is_console:
        # The menu bar's height is whatever the style gives it: the area below it starts where
        # the drawn edges match the rule's places.
        # The command line's frame is found first, as it is cheap to test; its middle place is
        # the menu bar's bottom, and every control must then be drawn below it.
        command_line = [control for control in placed if control[0] == "ETerminal"]
        fits = [top for top in range(0, round(60 * scale))
                if not misdrawn(screen, command_line, scale, (0, top))]
        best = fits[len(fits) // 2] if fits else 0
        origin = (0, best)
        area = (client_size[0], client_size[1] - logical(best))
    else:
        # A filling panel is the whole client area, and the controls on it are placed within it.
        placed += [(name, cls, Rect(0, 0, *map(round, client_size)), parent)
                   for name, cls, rect, parent in controls if rect is None]

    for name, _, rect, _ in placed:
        if not rect.inside(*area):
            faults.append(f"{name} at {rect} leaves the window's area of "
                          f"{area[0]:.1f} x {area[1]:.1f} logical pixels")
    for i, (name, _, rect, parent) in enumerate(placed):
        for other, _, other_rect, other_parent in placed[i + 1:]:
            if parent == other_parent and rect.overlaps(other_rect):
                faults.append(f"{name} at {rect} overlaps {other} at {other_rect}")
    faults += misdrawn(screen, placed, scale, origin)

    title = root.find("property[@name='windowTitle']/string")
    caption = title.text if title is not None else root.get("name")
    if faults:
        print(f"{caption}: " + "; ".join(faults), file=sys.stderr)
        return 1
    menu = f", menu bar {logical(origin[1]):.1f} logical pixels high" if is_console else ""
    print(f"{caption}: {len(placed)} controls in their places at {scale}x, none leaving the "
          f"window or overlapping another, each drawn there (window {got[0]:.1f} x {got[1]:.1f} "
          f"logical pixels{menu})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
