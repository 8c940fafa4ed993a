#!/usr/bin/env python3
# The hosted backup as a user meets it, on the real program under the session's X display: one
# computer imports a code, signs in with Google (this script plays the browser against the test
# service), enables the encrypted backup, sees "Last synced" and copies the recovery key; a second
# computer (its own data folder and keyring items) signs in, restores from that key, and shows
# and copies the same code. The windows are driven through the accessibility bus, by the names a
# screen reader reads. Exits 77 (skipped) outside scripts/test-session.
#   backup_journey.py <tallykeep> <tallykeep-test-service>
import base64
import hashlib
import hmac
import http.client
import json
import os
import secrets
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

try:
    import pyatspi
except ImportError:
    print("FAILED: python3-pyatspi is missing (scripts/setup installs it)", file=sys.stderr)
    sys.exit(1)

SKIPPED = 77
TIMEOUT = 30.0
SECRET = "JBSWY3DPEHPK3PXP"
LINK = f"otpauth://totp/Example:alice?secret={SECRET}&issuer=Example"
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


class Instance:
    """One computer: a copy of the program beside its own Info.json, its own data, config and
    runtime folders, and its own keychain service (named after the bundle identifier)."""

    def __init__(self, name, program, folder, service, browser, bundle_identifier):
        self.name = name
        home = os.path.join(folder, name)
        for sub in ("app", "data", "config", "run"):
            os.makedirs(os.path.join(home, sub))
        os.chmod(os.path.join(home, "run"), 0o700)
        copy = os.path.join(home, "app", "tallykeep")
        try:
            os.link(program, copy)
        except OSError:
            shutil.copy2(program, copy)
        with open(os.path.join(os.path.dirname(program), "Info.json")) as built:
            info = json.load(built)
        reversed_client = ".".join(reversed([p for p in CLIENT_ID.split(".") if p]))
        info.update({
            "CFBundleIdentifier": bundle_identifier,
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
        })
        info.pop("VaultCloudKitContainer", None)
        with open(os.path.join(home, "app", "Info.json"), "w") as written:
            json.dump(info, written)
        environment = dict(os.environ)
        environment.update({
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "PATH": browser.bin + os.pathsep + environment.get("PATH", ""),
        })
        self.copy = copy
        self.environment = environment
        self.process = None

    def start(self, *arguments):
        self.process = subprocess.Popen([self.copy, *arguments], env=self.environment)
        self.app = wait_for(f"{self.name} on the accessibility bus", self._application)

    def _application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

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

    def press(self, name, within=None, role=pyatspi.ROLE_PUSH_BUTTON):
        button = wait_for(f"{self.name}: an enabled {name!r}", lambda: self._enabled(
            self.find(role, name, within)))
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

    def sign_in(self, browser, sheet):
        self.press("Continue with Google", sheet)
        browser.sign_in("test-user")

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


def journey(program, service_program, folder):
    service = TestService(service_program, folder)
    browser = Browser(folder, service.ca)
    # The session's keyring outlives a run: identifiers of their own keep an earlier run's items
    # (a signed-in account above all) away from these computers.
    run = secrets.token_hex(4)
    first = Instance("first", program, folder, service, browser, f"test.journey{run}.first")
    second = Instance("second", program, folder, service, browser, f"test.journey{run}.second")
    try:
        # The first computer: a code, then the backup.
        first.start(LINK)
        imported = first.sheet("Import Codes")
        first.press("Save", imported)
        first.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice")
        first.press("Backup & Sync")
        sheet = first.sheet("Backup & Sync")
        first.sign_in(browser, sheet)
        first.press("Enable Encrypted Backup", sheet)
        # The row shows only once the vault has synced.
        first.wait(pyatspi.ROLE_LABEL, "Last synced", within=sheet, timeout=60)
        first.press("Show Recovery Key", sheet)
        first.press("Copy Recovery Key", sheet)
        key = wait_for("the recovery key on the clipboard", lambda: clipboard().strip())
        # The first computer goes: what the second shows and copies can only be its own.
        first.press("Done", sheet)
        first.stop()

        # The second computer: its own Personal vault, restored from the key.
        second.start()
        second.wait(pyatspi.ROLE_LABEL, "No verification codes")
        second.press("Backup & Sync")
        sheet = second.sheet("Backup & Sync")
        second.sign_in(browser, sheet)
        second.press("Restore Existing Backup", sheet)
        field = second.wait(pyatspi.ROLE_PASSWORD_TEXT, None, "the recovery key field", sheet)
        field.queryEditableText().setTextContents(key)
        second.press("Restore Codes", sheet)
        second.wait(pyatspi.ROLE_LABEL, "Last synced", within=sheet, timeout=60)
        second.press("Done", sheet)
        wait_for("the sheet to close", lambda: second.window("Backup & Sync") is None)
        row = second.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice")

        # The restored code is the first computer's: a click on the row copies its secret's code.
        copied = wait_for("the row to copy the first computer's code",
                          lambda: second.copy_code(row, key), timeout=TIMEOUT)
        if copied not in (totp(SECRET, time.time()), totp(SECRET, time.time() - 30)):
            raise Failure(f"the second computer copied {copied!r}, not the first one's code")
        return 0
    finally:
        second.stop()
        first.stop()
        service.stop()


def main():
    if len(sys.argv) != 3:
        print("usage: backup_journey.py <tallykeep> <tallykeep-test-service>", file=sys.stderr)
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


if __name__ == "__main__":
    sys.exit(main())
