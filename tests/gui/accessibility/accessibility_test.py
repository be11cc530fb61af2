#!/usr/bin/python3
"""The installer as a screen reader meets it: its accessibility tree and events over AT-SPI.

Each case starts a session bus and the accessibility bus of its own in a temporary home, then the program's test
twin against the local update server, and listens the way a screen reader listens: it walks the tree and hears
the events the web view sends. Everything a case starts is stopped when it ends, whatever happened; the test
makes itself the reaper of its descendants so that no bus daemon outlives it either.

Run by ctest on a display of its own (scripts/with-display --own-display), since the accessibility bus also
announces itself on the display's root window.
"""
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None

TITLE = "VEXU Browser Installer"
DOWNLOADING = "Downloading..."
INSTALLING = "Installing..."
READY = "Ready!"
ERROR = "Something went wrong, please try again later."

PR_SET_CHILD_SUBREAPER = 36


def descendants_of_ours():
    """The live processes whose parent is this one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            found.append(int(entry))
    return found


def reap_zombies():
    for _ in range(100):
        try:
            if os.waitpid(-1, os.WNOHANG) == (0, 0):
                return
        except ChildProcessError:
            return


def stop_process(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace)


def reap_strays(grace=3.0):
    """Ends whatever descendant is left and reaps it: a bus daemon whose launcher has gone becomes our child,
    and so does whatever that daemon had started. Gives the names of those it found."""
    asked, found = set(), []
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline + 2:
        strays = descendants_of_ours()
        if not strays:
            break
        late = time.monotonic() > deadline
        for pid in strays:
            if late or pid not in asked:
                try:
                    with open(f"/proc/{pid}/comm") as comm:
                        found.append(comm.read().strip())
                    os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
                except OSError:
                    pass
                asked.add(pid)
        time.sleep(0.05)
        reap_zombies()
    reap_zombies()
    return found


def read_line(stream, deadline):
    """One line from a child's pipe, or None when none comes before the deadline."""
    line = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        if byte == b"\n":
            return line.decode()
        line += byte
    return None


class Session:
    """A temporary home with a session bus and an accessibility bus, as a desktop session would give."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vexu-a11y-")
        folders = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                   "XDG_CACHE_HOME": "cache", "XDG_RUNTIME_DIR": "runtime", "TMPDIR": "tmp"}
        self.env = dict(os.environ)
        for name, folder in folders.items():
            path = os.path.join(self.root, folder)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        # Whatever the surrounding session says about accessibility must not reach the program or this test.
        for name in ("NO_AT_BRIDGE", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "GTK_MODULES"):
            self.env.pop(name, None)
        if os.geteuid() == 0:
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        self.bus = None
        self.launcher = None

    def start(self):
        address = "unix:path=" + os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        printed = read_line(self.bus.stdout, time.monotonic() + 10)
        if not printed:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = printed.strip()
        # The launcher starts the accessibility bus at once; the registry daemon is started on it when needed.
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         stderr=subprocess.DEVNULL, env=self.env)
        self._wait_for_accessibility_bus()

    def _wait_for_accessibility_bus(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            answer = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True, timeout=10)
            if answer.returncode == 0 and "unix:" in answer.stdout:
                return
            time.sleep(0.1)
        raise RuntimeError("the accessibility bus did not start")

    def stop(self):
        stop_process(self.launcher)
        stop_process(self.bus)
        strays = reap_strays()
        if strays:
            print(f"stopped what was left running: {', '.join(strays)}", file=sys.stderr)
        shutil.rmtree(self.root, ignore_errors=True)


class Twin:
    """The program's test twin in a real window, driven over its standard input and output."""

    def __init__(self, env):
        self.process = subprocess.Popen([ARGS.twin], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 1

    def eval(self, body, timeout=15.0):
        request_id = self.next_id
        self.next_id += 1
        self.process.stdin.write((json.dumps({"id": request_id, "op": "eval", "body": body}) + "\n").encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            line = read_line(self.process.stdout, deadline)
            if line is None:
                raise RuntimeError("the twin did not answer")
            answer = json.loads(line)
            if answer.get("id") == request_id:
                if not answer.get("ok"):
                    raise RuntimeError(answer.get("error", "eval failed"))
                return answer.get("value")

    def wait_for_page(self):
        for _ in range(200):
            if self.eval("return document.readyState === 'complete' && location.href !== 'about:blank'", 5):
                return
            time.sleep(0.05)
        raise RuntimeError("the page did not load")

    def hold(self, command, milliseconds):
        """Lets `command` leave the page only after a while; the host still answers it as ever."""
        self.eval("""
          const internals = window.__HOST_INTERNALS__;
          const invoke = internals.invoke;
          internals.invoke = (command, ...rest) => command === %s
            ? new Promise((resolve) => setTimeout(resolve, %d)).then(() => invoke(command, ...rest))
            : invoke(command, ...rest);
          return true""" % (json.dumps(command), milliseconds))

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()  # the end of its input ends the twin
            except BrokenPipeError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                stop_process(self.process)
        self.process.stdout.close()


def attributes(accessible):
    return dict(item.split(":", 1) for item in accessible.getAttributes() if ":" in item)


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def walk(accessible, limit=500):
    """Every accessible below `accessible`, depth first, bounded. The page replaces elements as its state changes,
    so a node may be gone by the time its children are asked for; such a node is passed over, as a screen reader
    would, and a later walk sees the tree anew."""
    seen, stack = [], [accessible]
    while stack and len(seen) < limit:
        node = stack.pop()
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # the accessible went away under the walk
            continue
        seen.append(node)
        stack.extend(child for child in reversed(children) if child is not None)
    return seen


def holds(predicate, node):
    """Whether `predicate` accepts `node`; a node that went away accepts nothing."""
    try:
        return predicate(node)
    except Exception:
        return False


class Listener:
    """What a screen reader hears from the program: elements that appear, and progress values that change.

    The page's accessibles belong to the web view's own process, so events are not told apart by process: the
    case's accessibility bus carries the program alone."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.added = []   # (role, text, attributes) of each element that appeared
        # For each change of the progress bar's value: the status heard last, whether the bar is one of unknown
        # extent, and its value.
        self.values = []
        pyatspi.Registry.registerEventListener(self._on_added, "object:children-changed:add")
        pyatspi.Registry.registerEventListener(self._on_value, "object:property-change:accessible-value")

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self._on_added, "object:children-changed:add")
        self.pyatspi.Registry.deregisterEventListener(self._on_value, "object:property-change:accessible-value")

    def _on_added(self, event):
        child = event.any_data
        if child is None:
            return
        try:
            self.added.append((child.getRole(), text_of(child), attributes(child)))
        except Exception:
            pass  # already gone again

    def _on_value(self, event):
        if event.source.getRole() != self.pyatspi.ROLE_PROGRESS_BAR:
            return
        bar = event.source
        busy = bar.getState().contains(self.pyatspi.STATE_INDETERMINATE)
        self.values.append((self.last_status(), busy, bar.queryValue().currentValue))

    def heard(self, text):
        return [entry for entry in self.added if entry[1] == text]

    def last_status(self):
        texts = [text for _, text, attrs in self.added if "container-live" in attrs]
        return texts[-1] if texts else DOWNLOADING


class AccessibilityCase(unittest.TestCase):
    answer = None  # how the update server answers the download: file, slow, 404, late-404 or cut

    def setUp(self):
        # The accessibility library keeps the bus it first found for the life of the process.
        self.assertNotIn("pyatspi", sys.modules, "one case a process: run each case on its own")
        self.session = Session()
        self.addCleanup(self.session.stop)
        self.session.start()
        os.environ.update(self.session.env)
        for name in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            os.environ.pop(name, None)
        # Imported only now, so that it finds this case's accessibility bus.
        import pyatspi
        from gi.repository import GLib
        self.pyatspi, self.context = pyatspi, GLib.MainContext.default()

        self.server = subprocess.Popen(
            [ARGS.update_server, "--host", ARGS.host, "--certificate", os.path.join(ARGS.fixtures, "server.pem"),
             "--key", os.path.join(ARGS.fixtures, "server.key"), "--setup", os.path.join(ARGS.fixtures, "setup.exe"),
             "--answer", self.answer], stdout=subprocess.PIPE, env=self.session.env)
        self.addCleanup(stop_process, self.server)
        printed = read_line(self.server.stdout, time.monotonic() + 10) or ""
        self.assertTrue(printed.startswith("proxy "), "the update server did not start")
        proxy = printed.split()[1]

        # A fake wine on a PATH of the case's own, so that the setup program "starts" without Windows.
        bin_folder = os.path.join(self.session.root, "bin")
        os.makedirs(bin_folder)
        with open(os.path.join(bin_folder, "wine"), "w") as wine:
            wine.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_folder, "wine"), 0o700)
        env = dict(self.session.env, HTTPS_PROXY=proxy, https_proxy=proxy, PATH=bin_folder)

        self.twin = Twin(env)
        self.addCleanup(self.twin.stop)
        self.listener = Listener(pyatspi)
        self.addCleanup(self.listener.close)

    def pump(self, until, timeout):
        """Hands the bus's events to the listener until `until()` holds; False when it does not in time, or
        when the program has ended and its last events are in."""
        deadline = time.monotonic() + timeout
        ended = None
        while time.monotonic() < deadline:
            while self.context.pending():
                self.context.iteration(False)
            if until():
                return True
            if ended is None and self.twin.process.poll() is not None:
                ended = time.monotonic()
            if ended is not None and time.monotonic() - ended > 1:
                break
            time.sleep(0.01)
        return until()

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.twin.process.pid:
                return app
        return None

    def find(self, predicate, timeout=20):
        """The first accessible of the program that `predicate` accepts, waiting for it to appear."""
        found = []

        def look():
            app = self.application()
            if app is not None:
                found.extend(node for node in walk(app) if holds(predicate, node))
            return bool(found)

        self.assertTrue(self.pump(look, timeout), "not found in the accessibility tree")
        return found[0]

    def progress_bar(self):
        return self.find(lambda node: node.getRole() == self.pyatspi.ROLE_PROGRESS_BAR)

    def indeterminate(self, bar):
        return bar.getState().contains(self.pyatspi.STATE_INDETERMINATE)

    def page_errors(self):
        try:
            return self.twin.eval("return window.pageErrors ?? []", 5)
        except (RuntimeError, OSError) as error:
            return f"no errors from the page ({error}); the twin's exit status: {self.twin.process.poll()}"


class Installation(AccessibilityCase):
    answer = "slow"  # sixteen pieces a tenth of a second apart

    def test_a_listener_follows_the_download_and_hears_each_state_once(self):
        self.twin.wait_for_page()
        # Keeps the signature check back for a moment, so that the installing state can be looked at.
        self.twin.hold("plugin:signature|verify", 1500)

        window = self.find(lambda node: node.getRole() == self.pyatspi.ROLE_FRAME)
        self.assertEqual(window.name, TITLE)

        bar = self.progress_bar()
        self.assertEqual(bar.name, "Download progress")
        value = bar.queryValue()
        self.assertEqual((value.minimumValue, value.maximumValue), (0.0, 100.0))
        self.assertFalse(self.indeterminate(bar))

        self.assertTrue(self.pump(lambda: self.listener.heard(INSTALLING), 20),
                        f"Installing... was not heard: {self.page_errors()}")
        during = [value for status, busy, value in self.listener.values if status == DOWNLOADING and not busy]
        rising = [value for value in during if 0 < value < 100]
        self.assertGreaterEqual(len(set(rising)), 3, f"values heard during the download: {during}")
        self.assertEqual(during, sorted(during))
        self.assertTrue(all(value == int(value) for value in during), during)
        # While the signature is checked and the setup program starts, nothing is known of how long it takes.
        self.assertTrue(self.indeterminate(bar))

        self.assertTrue(self.pump(lambda: self.listener.heard(READY), 20),
                        f"Ready! was not heard: {self.page_errors()}")
        self.assertFalse(self.indeterminate(bar))
        self.assertEqual(bar.queryValue().currentValue, 100.0)

        for text in (INSTALLING, READY):
            heard = self.listener.heard(text)
            self.assertEqual(len(heard), 1, f"{text} heard {len(heard)} times")
            role, _, attrs = heard[0]
            self.assertEqual(role, self.pyatspi.ROLE_STATUS_BAR)
            self.assertEqual(attrs.get("container-live"), "polite")
        self.assertLessEqual(len(self.listener.heard(DOWNLOADING)), 1)
        self.assertEqual(self.listener.heard(ERROR), [])

        # Every picture a listener meets has a name; the browser picture is left out, the logo is not.
        images = [node for node in walk(self.application()) if node.getRole() == self.pyatspi.ROLE_IMAGE]
        self.assertEqual([image.name for image in images], ["VEXU"])


class Failure(AccessibilityCase):
    # The refusal comes two seconds late, so that a listener has found the window before the error appears, as a
    # person's screen reader would have: the page may send its download before the test could hold it back.
    answer = "late-404"

    def test_a_listener_is_alerted_to_the_failure(self):
        self.twin.wait_for_page()
        bar = self.progress_bar()

        self.assertTrue(self.pump(lambda: self.listener.heard(ERROR), 20), "the failure was not heard")
        heard = self.listener.heard(ERROR)
        self.assertEqual(len(heard), 1)
        role, _, attrs = heard[0]
        self.assertEqual(role, self.pyatspi.ROLE_NOTIFICATION, str(role))  # what the web view makes of an alert
        self.assertEqual(attrs.get("container-live"), "assertive")
        self.assertEqual(attrs.get("container-live-role"), "alert")
        self.assertTrue(self.indeterminate(bar))
        self.assertEqual(self.listener.heard(INSTALLING), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--twin", required=True)
    parser.add_argument("--update-server", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--host", required=True)
    ARGS, rest = parser.parse_known_args()
    # Orphaned bus daemons come to this process, which can then stop them.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # The bindings' own deprecation notices say nothing about the program.
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, warnings="ignore")


if __name__ == "__main__":
    main()
