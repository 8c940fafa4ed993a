# What the journeys over the accessibility bus share: polling waits, the X clipboard, TOTP codes,
# the test service with a stand-in browser to sign in with, and one computer as a copy of the
# real program with its own Info.json, folders and keychain service, driven by the names a screen
# reader reads.
import base64
import hashlib
import hmac
import http.client
import json
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pyatspi

TIMEOUT = 30.0
API_KEY = "test-api-key"
CLIENT_ID = "1234-test.apps.googleusercontent.com"


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except Exception:  # a widget that went away between two looks
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


# X keysyms of the keys the journeys press.
TAB, RETURN, ESCAPE, UP, SPACE = 0xFF09, 0xFF0D, 0xFF1B, 0xFF52, 0x20
CONTROL_MASK = 1 << 2


def press(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def hold(key, watch, seconds=1.5):
    """Holds the key (as xdotool names it) down for the seconds, as a person does, or as a press
    whose release comes late on a busy machine: long enough for the display to repeat it (about 20
    times in 1.5 s). watch is called all the while; the key is released however that ends."""
    if shutil.which("xdotool") is None:
        raise Failure("xdotool is missing (scripts/setup installs it)")
    subprocess.run(["xdotool", "keydown", key], check=True, timeout=TIMEOUT)
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            watch()
    finally:
        subprocess.run(["xdotool", "keyup", key], check=True, timeout=TIMEOUT)


def control(letter):
    pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        press(ord(letter))
    finally:
        pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_UNLOCKMODIFIERS)


def end(process):
    """Asks the process to end, and kills it if it does not in time."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def totp(secret, at):
    key = base64.b32decode(secret)
    digest = hmac.new(key, struct.pack(">Q", int(at) // 30), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 1000000:06d}"


def clipboard():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                            timeout=10)
    return result.stdout.decode() if result.returncode == 0 else ""


class Instance:
    """One computer: a copy of the program beside its own Info.json, its own data, config and
    runtime folders, and its own keychain service (named after the bundle identifier). info
    changes the built Info.json: a key given None is left out."""

    def __init__(self, name, program, folder, bundle_identifier, info, path=None):
        self.name = name
        self.home = os.path.join(folder, name)
        for sub in ("app", "data", "config", "run"):
            os.makedirs(os.path.join(self.home, sub))
        os.chmod(os.path.join(self.home, "run"), 0o700)
        copy = os.path.join(self.home, "app", "tallykeep")
        try:
            os.link(program, copy)
        except OSError:
            shutil.copy2(program, copy)
        with open(os.path.join(os.path.dirname(program), "Info.json")) as built:
            written = json.load(built)
        written["CFBundleIdentifier"] = bundle_identifier
        for key, value in info.items():
            if value is None:
                written.pop(key, None)
            else:
                written[key] = value
        with open(os.path.join(self.home, "app", "Info.json"), "w") as out:
            json.dump(written, out)
        environment = dict(os.environ)
        environment.update({
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        if path:
            environment["PATH"] = path + os.pathsep + environment.get("PATH", "")
        self.bundle_identifier = bundle_identifier
        self.copy = copy
        self.environment = environment
        self.process = None

    def config_folder(self):
        folder = os.path.join(self.home, "config", self.bundle_identifier)
        os.makedirs(folder, exist_ok=True)
        return folder

    def start(self, *arguments):
        self.process = subprocess.Popen([self.copy, *arguments], env=self.environment)
        self.app = wait_for(f"{self.name} on the accessibility bus", self._application)

    def hand_over(self, link=None):
        """Opens a link as the desktop would: a second start of the program, which gives the
        link to the running one and leaves. Without a link, the running one only comes to the
        front, as when the program is started again from the desktop's menu."""
        self.check_running()
        opener = subprocess.run([self.copy, *([link] if link else [])], env=self.environment,
                                timeout=TIMEOUT)
        if opener.returncode != 0:
            raise Failure(f"{self.name}: handing over a link exited with {opener.returncode}")

    def _application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def stop(self):
        if self.process:
            end(self.process)

    def check_running(self):
        if self.process.poll() is not None:
            raise Failure(f"{self.name} exited with {self.process.returncode}")

    def find(self, role, name=None, within=None):
        """The first showing accessible of the role (and name, or names matching a predicate)."""
        self.check_running()
        pending = [within or self.app]
        while pending:
            node = pending.pop(0)
            if node is None:
                continue
            states = node.getState()
            if node is not self.app and not states.contains(pyatspi.STATE_SHOWING):
                continue
            if node.getRole() == role and (
                    name is None or (name(node.name) if callable(name) else node.name == name)):
                return node
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        return None

    def wait(self, role, name, what=None, within=None, timeout=TIMEOUT):
        return wait_for(what or f"{self.name}: {name!r}",
                        lambda: self.find(role, name, within), timeout)

    def press(self, name, within=None, role=pyatspi.ROLE_PUSH_BUTTON, timeout=TIMEOUT):
        button = wait_for(f"{self.name}: an enabled {name!r}", lambda: self._enabled(
            self.find(role, name, within)), timeout)
        action = button.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("Press", "press", "click"):
                action.doAction(index)
                return
        action.doAction(0)

    @staticmethod
    def _enabled(node):
        return node if node is not None and node.getState().contains(
            pyatspi.STATE_ENABLED) else None

    def value(self, title, within=None):
        """The text beside a row's title: the label that follows it in the same row."""
        label = self.find(pyatspi.ROLE_LABEL, title, within)
        if label is None:
            return None
        row = label.parent
        names = [row.getChildAtIndex(i) for i in range(row.childCount)]
        for index, node in enumerate(names):
            if node == label:
                for after in names[index + 1:]:
                    if after.getRole() == pyatspi.ROLE_LABEL and after.name:
                        return after.name
        return None

    def sheet(self, title):
        return wait_for(f"{self.name}: the {title!r} window", lambda: self.window(title))

    def window(self, title):
        self.check_running()
        for index in range(self.app.childCount):
            window = self.app.getChildAtIndex(index)
            if window is not None and window.name == title and window.getState().contains(
                    pyatspi.STATE_SHOWING):
                return window
        return None

    def click(self, node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                            extents.y + extents.height // 2, "b1c")

    def copy_code(self, row, before):
        """Clicks the row and gives what it put on the clipboard, or None after a while."""
        def changed():
            text = clipboard().strip()
            return text if text != before else None

        self.click(row)
        try:
            return wait_for("a copied code", changed, 3)
        except Failure:
            return None

    def describe(self):
        """The showing accessibles, one a line, for the log of a failed run."""
        lines = []

        def visit(node, depth):
            if node is None or (depth and not node.getState().contains(pyatspi.STATE_SHOWING)):
                return
            lines.append(f"{'  ' * depth}{node.getRoleName()} {node.name!r}")
            for index in range(node.childCount):
                visit(node.getChildAtIndex(index), depth + 1)

        try:
            visit(self.app, 0)
        except Exception as error:  # the program may have gone
            lines.append(f"({error})")
        return "\n".join(lines)


class TestService:
    def __init__(self, program, folder):
        self.log = open(os.path.join(folder, "service.out"), "w+")
        self.process = subprocess.Popen(
            [program, "--state", os.path.join(folder, "service"), "--port", "0",
             "--api-key", API_KEY], stdout=self.log)
        try:
            line = wait_for("the test service", self._first_line)
        except Failure:
            self.stop()
            raise
        said = json.loads(line)
        self.port = said["port"]
        self.ca = said["ca"]
        self.origin = f"https://127.0.0.1:{self.port}"

    def _first_line(self):
        self.log.seek(0)
        line = self.log.readline()
        return line if line.endswith("\n") else None

    def stop(self):
        self.process.kill()
        self.process.wait()


class Browser:
    """Stands in for xdg-open: the program's "open in the browser" leaves the page's address in
    a file, and the test opens it as the user's browser would."""

    def __init__(self, folder, ca):
        self.folder = os.path.join(folder, "browser")
        self.bin = os.path.join(folder, "bin")
        self.ca = ca
        os.makedirs(self.folder)
        os.makedirs(self.bin)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as script:
            script.write('#!/bin/sh\nf="%s/page-$$"\nprintf "%%s" "$1" >"$f.tmp" && '
                         'mv "$f.tmp" "$f"\n' % self.folder)
        os.chmod(opener, 0o755)
        self.seen = set()

    def _new_page(self):
        for name in sorted(os.listdir(self.folder)):
            if name.startswith("page-") and not name.endswith(".tmp") and name not in self.seen:
                self.seen.add(name)
                with open(os.path.join(self.folder, name)) as page:
                    return page.read()
        return None

    def sign_in(self, subject):
        """Waits for the program to open the sign-in page, signs in as the subject there and
        follows the page's redirect back to the program."""
        url = urllib.parse.urlsplit(wait_for("the sign-in page to open", self._new_page))
        if url.scheme != "https":
            raise Failure(f"the sign-in page is not https: {url.scheme}")
        context = ssl.create_default_context(cafile=self.ca)
        service = http.client.HTTPSConnection(url.hostname, url.port or 443, context=context,
                                              timeout=TIMEOUT)
        service.request("GET", f"{url.path}?{url.query}&subject={subject}")
        answer = service.getresponse()
        answer.read()
        if answer.status != 302:
            raise Failure(f"the sign-in page answered {answer.status}")
        back = urllib.parse.urlsplit(answer.getheader("Location"))
        app = http.client.HTTPConnection(back.hostname, back.port or 80, timeout=TIMEOUT)
        app.request("GET", f"{back.path}?{back.query}")
        app.getresponse().read()


def hosted_computer(name, program, folder, service, browser, bundle_identifier,
                    info=None):
    """A computer on the test service, signing in with Google through the stand-in browser."""
    reversed_client = ".".join(reversed([p for p in CLIENT_ID.split(".") if p]))
    return Instance(name, program, folder, bundle_identifier, {
        "CFBundleURLTypes": [{"CFBundleURLSchemes": [
            "otpauth", "otpauth-migration", "tallykeep", reversed_client]}],
        "VaultSyncEndpoint": service.origin,
        "IdentityPlatformAPIKey": API_KEY,
        "IdentityPlatformAuthOrigin": "https://tallykeep.test.example",
        "IdentityPlatformSignInEndpoint": service.origin,
        "IdentityPlatformTokenEndpoint": service.origin,
        "GoogleOAuthClientID": CLIENT_ID,
        "GoogleOAuthAuthorizationEndpoint": service.origin + "/o/oauth2/v2/auth",
        "GoogleOAuthTokenEndpoint": service.origin + "/token",
        "ExtraTrustAnchorsFile": service.ca,
        "VaultCloudKitContainer": None,
        **(info or {}),
    }, browser.bin)


def sign_in(instance, browser, sheet, subject):
    instance.press("Continue with Google", sheet)
    browser.sign_in(subject)


SKIPPED = 77


def run_journey(journey, script):
    """The main of every journey script: its arguments, the session check, a scratch folder, and
    its exit status (0, 1 on a failure, 77 for ctest's skip outside the test session)."""
    if len(sys.argv) != 3:
        print(f"usage: {script} <tallykeep> <tallykeep-test-service>", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: needs the X display and D-Bus session of scripts/test-session")
        return SKIPPED
    # Starts the accessibility bus before the programs look for it.
    pyatspi.Registry.getDesktop(0)
    with tempfile.TemporaryDirectory(prefix="tallykeep-journey.") as folder:
        try:
            return journey(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), folder)
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
