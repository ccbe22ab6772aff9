"""Reading and driving a client's windows through AT-SPI (pyatspi), with xdotool for typing.

A node is matched by role name and accessible name. Searches walk only showing nodes, so a
hidden page of a stacked widget does not answer.
"""

import os
import subprocess

import pyatspi

from e2e_session import StepFailed, wait_until


def app_of(pid):
    """The AT-SPI application of a process, or None while it has not registered."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def states(node):
    return node.getState()


def showing(node):
    return states(node).contains(pyatspi.STATE_SHOWING)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def walk(root, only_showing=True, max_nodes=20000):
    """Every node under root (root first), depth first; hidden subtrees are skipped."""
    stack = [root]
    seen = 0
    while stack and seen < max_nodes:
        node = stack.pop()
        if node is None:
            continue
        seen += 1
        yield node
        try:
            count = node.childCount
        except Exception:
            continue
        children = []
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is None:
                continue
            if only_showing:
                try:
                    if not showing(child):
                        continue
                except Exception:
                    continue
            children.append(child)
        stack.extend(reversed(children))


def find_all(root, role=None, name=None, contains=None, only_showing=True):
    found = []
    for node in walk(root, only_showing):
        try:
            if role is not None and node.getRoleName() != role:
                continue
            node_name = node.name or ""
            if name is not None and node_name != name:
                continue
            if contains is not None and contains not in node_name and contains not in (text_of(node) or ""):
                continue
        except Exception:
            continue
        found.append(node)
    return found


def find(root, **what):
    nodes = find_all(root, **what)
    return nodes[0] if nodes else None


def describe(root, only_showing=True, limit=400):
    """The tree as text, one node a line, for failure messages and the output folder."""
    lines = []
    depth_of = {}

    def visit(node, depth):
        if len(lines) >= limit:
            return
        try:
            text = text_of(node)
            line = f"{'  ' * depth}[{node.getRoleName()}] {node.name!r}"
            if text:
                line += f" text={text[:80]!r}"
            lines.append(line)
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None and (not only_showing or showing(child)):
                    visit(child, depth + 1)
        except Exception as error:
            lines.append(f"{'  ' * depth}(error {error!r})")

    del depth_of
    visit(root, 0)
    return "\n".join(lines)


def do_action(node, *names):
    """Runs the first of the node's actions named in names (e.g. Press, Toggle)."""
    action = node.queryAction()
    available = [action.getName(i) for i in range(action.nActions)]
    for wanted in names:
        if wanted in available:
            return action.doAction(available.index(wanted))
    raise RuntimeError(f"{node.getRoleName()} {node.name!r} has no action {names}; it has {available}")


def center(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class Window:
    """The driver of one client: its AT-SPI application and its X display."""

    # A point of the screen outside the client's window (the screen is larger than the window).
    AWAY = ("1279", "859")

    def __init__(self, client):
        self.client = client

    @property
    def display(self):
        return self.client.display

    def app(self):
        return app_of(self.client.pid)

    def wait_app(self, step, timeout=60):
        def registered():
            if not self.client.running():
                raise StepFailed(step, f"client {self.client.name} ended with {self.client.child.returncode}")
            app = self.app()
            return app if app is not None and app.childCount > 0 else None

        return wait_until(step, registered, timeout)

    def find(self, **what):
        app = self.app()
        return find(app, **what) if app is not None else None

    def find_all(self, **what):
        app = self.app()
        return find_all(app, **what) if app is not None else []

    def wait_for(self, step, timeout=30, **what):
        return wait_until(step, lambda: self.find(**what), timeout, describe=lambda: self.tree_tail())

    def tree_tail(self, lines=60):
        app = self.app()
        if app is None:
            return f"client {self.client.name} has no accessible application"
        tree = describe(app).splitlines()
        return f"{self.client.name}'s showing tree (first {lines} lines):\n" + "\n".join(tree[:lines])

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display), check=True, timeout=30)

    def activate(self):
        """Gives the client's largest shown window the X input focus. There is no window manager
        to do it: without it Qt has no active window, and the app behaves as if the person
        looked elsewhere (e.g. an open chat stays unread)."""
        listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.client.pid)],
                                env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=30).stdout.split()
        best, best_area = None, 0
        for window in listed:
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                   env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
            values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
            area = int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))
            if area > best_area:
                best, best_area = window, area
        if best is None:
            raise RuntimeError(f"client {self.client.name} shows no X window")
        self.xdotool("windowfocus", "--sync", best)

    def click(self, node):
        """Clicks node, or what node() finds once the window is active: activating the window
        may rebind a list's pooled row views, so a row is best found after it."""
        self.activate()
        if callable(node):
            node = node()
        x, y = center(node)
        # No --sync: it waits for a motion that never comes when the pointer is there already.
        # The pointer leaves afterwards, so no row keeps its hover look (which hides its badge).
        self.xdotool("mousemove", str(x), str(y), "click", "1", "mousemove", *self.AWAY)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", "--", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def set_text(self, node, text, typed=False):
        """Puts text into an editable field: through EditableText when it takes it, else (or when
        typed is set: fields that react to typing, not to a new text) by focusing the field and
        typing."""
        if not typed:
            try:
                node.queryEditableText().setTextContents(text)
                # A password field does not tell its text; signing in shows whether it took it.
                if text_of(node) == text or node.getRoleName() == "password text":
                    return
            except NotImplementedError:
                pass
        # xdotool types a character that has no key by mapping it to a spare key first; now and
        # then the app reads the key before the new mapping and loses that character. What the
        # field holds is checked, and typed again when it differs.
        for attempt in range(4):
            self.focus(node)
            self.key("ctrl+a", "BackSpace")
            try:
                type_checked(self, node, text)
            except StepFailed:
                pass
            try:
                wait_until("typing", lambda: text_of(node) == text, 5)
                return
            except StepFailed:
                print(f"e2e:   client {self.client.name}: typed {text!r}, the field holds {text_of(node)!r}; "
                      f"typing again", flush=True)

    def focus(self, node):
        self.activate()
        try:
            if node.queryComponent().grabFocus():
                return
        except NotImplementedError:
            pass
        self.click(node)

    def snapshot(self, path):
        """A PNG of the client's top-level window (the largest showing frame), or of the screen."""
        capture = start_snapshot(self, path)
        if capture.wait(60) != 0:
            raise RuntimeError(f"import ended with {capture.returncode} for {path}")


# -- group scenario helpers


def top_levels(window):
    """The client's showing top-level windows (the main window, dialogs, popovers, menus) as
    AT-SPI nodes, largest first."""
    app = window.app()
    if app is None:
        return []
    shown = []
    for i in range(app.childCount):
        try:
            node = app.getChildAtIndex(i)
            if node is not None and showing(node):
                _x, _y, w, h = extents(node)
                shown.append((w * h, i, node))
        except Exception:
            continue
    return [node for _area, _i, node in sorted(shown, key=lambda t: (-t[0], t[1]))]


def top_level(window, name=None, contains=None, role=None):
    """The showing top-level window named name (or of that role, or holding a node whose name or
    text contains contains), or None."""
    for node in top_levels(window):
        try:
            if name is not None and node.name != name:
                continue
            if role is not None and node.getRoleName() != role:
                continue
            if contains is not None and find(node, contains=contains) is None:
                continue
            return node
        except Exception:
            continue
    return None


def x_windows(window):
    """The client's visible X windows as (id, x, y, width, height)."""
    env = dict(os.environ, DISPLAY=window.display)
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.client.pid)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30).stdout.split()
    found = []
    for wid in listed:
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        try:
            found.append((wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])))
        except (KeyError, ValueError):
            continue
    return found


def activate_top_level(window, node):
    """Gives the X input focus to the client's window that shows node (a dialog's field takes
    keys only while its own window has the focus; activate() picks the largest window)."""
    x, y = center(node)
    best, best_area = None, None
    for wid, wx, wy, ww, wh in x_windows(window):
        if wx <= x < wx + ww and wy <= y < wy + wh and (best_area is None or ww * wh < best_area):
            best, best_area = wid, ww * wh
    if best is None:
        raise RuntimeError(f"client {window.client.name}: no X window under {node.name!r}")
    window.xdotool("windowfocus", "--sync", best)


def click_in_place(window, node, button="1", repeat=1):
    """Clicks node with the mouse without moving the focus to the main window first (a dialog's
    or popover's control; a popover that does not activate must keep the focus where it is)."""
    x, y = center(node)
    window.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(repeat), button,
                   "mousemove", *window.AWAY)


def type_into(window, node, text):
    """Types text into a field of any top-level window: its window gets the focus, the field is
    clicked, and what the field holds is checked (typed again when a character was lost)."""
    for _attempt in range(4):
        activate_top_level(window, node)
        click_in_place(window, node)
        window.key("ctrl+a", "BackSpace")
        window.type_text(text)
        try:
            wait_until("typing", lambda: text_of(node) == text, 5)
            return
        except StepFailed:
            print(f"e2e:   client {window.client.name}: typed {text!r}, the field holds {text_of(node)!r}; "
                  f"typing again", flush=True)
    raise StepFailed("typing", f"the field holds {text_of(node)!r}, typed {text!r}")


class FreshWindow(Window):
    """A Window whose every search reads the client anew: the AT-SPI client library keeps what
    it was told of each node (states, children) and a toolkit does not announce every change
    (a pooled list row moved into the viewport, a window that opened), so the cached tree can
    lag behind the screen."""

    def app(self):
        app = super().app()
        if app is not None:
            try:
                app.clearCache()
            except Exception:
                pass
        return app


# -- one-to-one scenario helpers


def right_click(window, node):
    """A right click at the node's centre (a context menu), the pointer away afterwards."""
    window.activate()
    x, y = center(node)
    window.xdotool("mousemove", str(x), str(y), "click", "3", "mousemove", *window.AWAY)


def type_after(window, node, text):
    """Types text at the end of what the field holds, keeping it (set_text clears first)."""
    window.focus(node)
    window.key("ctrl+End")
    type_checked(window, node, text)


def find_in_frames(window, **what):
    """Like Window.find, but searching each top-level frame (popups and dialogs included) and
    answering (frame, node) for the first hit."""
    app = window.app()
    if app is None:
        return None
    for i in range(app.childCount):
        frame = app.getChildAtIndex(i)
        try:
            if frame is None or not showing(frame):
                continue
        except Exception:
            continue
        node = find(frame, **what)
        if node is not None:
            return frame, node
    return None


def wait_gone(window, step, timeout=30, **what):
    """Waits until no showing node matches."""
    return wait_until(step, lambda: window.find(**what) is None, timeout, describe=window.tree_tail)


class FocusWatcher:
    """Follows one client's keyboard focus as a screen reader does, through AT-SPI's focus
    events. Qt leaves popup windows (the emoji picker, context menus) out of the application's
    children, so they are only reached this way: from the part that gets the focus (and its
    parent, for its neighbours). Events arrive while pump() runs the main context."""

    def __init__(self, window):
        from gi.repository import GLib

        self.window = window
        self.context = GLib.MainContext.default()
        self.focused = []
        pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:focused")

    def _on_event(self, event):
        try:
            if event.detail1 and event.source.getApplication().get_process_id() == self.window.client.pid:
                self.focused.append(event.source)
        except Exception:
            pass

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_focus(self, step, timeout=15, role=None, name=None):
        """The first node focused since the last call that matches role and name."""

        def hit():
            self.pump()
            while self.focused:
                node = self.focused.pop(0)
                try:
                    if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
                        return node
                except Exception:
                    continue
            return None

        return wait_until(step, hit, timeout, describe=self.window.tree_tail)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on_event, "object:state-changed:focused")


def typing_runs(text):
    """text cut into runs xdotool types safely at once: ASCII stretches, and each other
    character on its own (xdotool maps it to a spare key first; the app may read the key before
    the new mapping and lose or mistake that one character)."""
    runs, ascii_run = [], ""
    for char in text:
        if char.isascii():
            ascii_run += char
            continue
        if ascii_run:
            runs.append(ascii_run)
            ascii_run = ""
        runs.append(char)
    if ascii_run:
        runs.append(ascii_run)
    return runs


def settle(node, timeout=10):
    """Waits until the field's text stays the same for a few polls: a busy app may still be
    reading keys typed a while ago, and mending the text before it is done doubles them."""
    seen = []

    def still():
        seen.append(text_of(node))
        return len(seen) >= 4 and seen[-1] == seen[-2] == seen[-3] == seen[-4]

    try:
        wait_until("typing", still, timeout)
    except StepFailed:
        pass


def type_checked(window, node, text, attempts=6):
    """Types text at the end of the focused field a run at a time, reading the field after each
    run and mending it (BackSpace over what went wrong, typing the rest again) until it holds
    what was typed so far."""
    target = text_of(node) or ""
    for run in typing_runs(text):
        target += run
        for _ in range(attempts):
            current = text_of(node) or ""
            if current == target:
                break
            common = 0
            while common < min(len(current), len(target)) and current[common] == target[common]:
                common += 1
            if len(current) > common:
                window.key(*["BackSpace"] * (len(current) - common))
            window.type_text(target[common:])
            try:
                wait_until("typing", lambda: text_of(node) == target, 2)
                break
            except StepFailed:
                settle(node)
        else:
            raise StepFailed("typing", f"client {window.client.name}: the field holds {text_of(node)!r}, "
                             f"typing {target!r}")


def activate_frame(window, frame):
    """Gives the X input focus to the client's window that shows frame (a dialog, say: activate()
    picks the largest window, under a modal dialog that keeps the keys from it)."""
    x, y, w, h = extents(frame)
    env = dict(os.environ, DISPLAY=window.display)
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.client.pid)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30).stdout.split()
    best, best_distance = None, None
    for candidate in listed:
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", candidate], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
        values = {key: int(value) for key, value in (line.split("=", 1) for line in shape.split() if "=" in line)
                  if value.lstrip("-").isdigit()}
        distance = (abs(values.get("X", 0) - x) + abs(values.get("Y", 0) - y) + abs(values.get("WIDTH", 0) - w)
                    + abs(values.get("HEIGHT", 0) - h))
        if best_distance is None or distance < best_distance:
            best, best_distance = candidate, distance
    if best is None:
        raise RuntimeError(f"client {window.client.name} shows no X window")
    window.xdotool("windowfocus", "--sync", best)


def start_snapshot(window, path):
    """Window.snapshot without waiting: the running `import`, to wait for with the others (two
    windows taken at once take the time of one)."""
    box = None
    app = window.app()
    if app is not None:
        best = 0
        for i in range(app.childCount):
            frame = app.getChildAtIndex(i)
            try:
                if frame is None or not showing(frame):
                    continue
                x, y, w, h = extents(frame)
            except Exception:
                continue
            if w * h > best and w > 0 and h > 0:
                best, box = w * h, (x, y, w, h)
    args = ["import", "-display", window.display, "-window", "root"]
    if box is not None:
        x, y, w, h = box
        args += ["-crop", f"{w}x{h}+{max(x, 0)}+{max(y, 0)}", "+repage"]
    return subprocess.Popen(args + [path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
