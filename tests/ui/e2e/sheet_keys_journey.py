#!/usr/bin/env python3
# A link opened while another program is in front, at the keyboard alone, on the real program
# under a window manager: openbox, which the journey starts on the session's display and stops
# after, since only a window manager activates windows on request, hands a closed sheet's keyboard
# on, and keeps a program that is behind from taking the keyboard by itself (and places windows).
# First, on the empty screen, the program is started three times afresh with a link (a code link,
# a managed invitation, an iCloud invitation), as the desktop's link handler starts it when no copy
# runs: the link's sheet opens over the window where openbox placed it, not in the screen's corner.
# Then, for each case of the table (a code link, a managed invitation and an iCloud invitation
# over the backup sheet with the program behind another one; a code link with no sheet open,
# behind; a code link over the backup sheet with the program in front): Ctrl+B opens the backup
# sheet, xmessage comes to the front, and a second start of the program hands the link to the
# running one, as the desktop does for a link clicked in a browser or a mail. Then the link's
# sheet has the keyboard on its first control, Escape closes it and the keyboard is back in the
# backup sheet, Escape closes that too and the keyboard is back in the codes window, ready for the
# next case's Ctrl+B.
# Then two code links handed over while Add Code (Ctrl+N) holds typed text wait for it, and once
# the window manager closes it (Alt+F4) their Import Codes sheets open at once, one after the
# other, in the order the links came. Last, a link handed over while the window is minimized and
# another program is in front brings the window back under the link's sheet, which has the
# keyboard; Escape leaves it in the window.
# Exits 77 (skipped) outside scripts/test-session.
#   sheet_keys_journey.py <tallykeep> <tallykeep-test-service>
import base64
import json
import os
import secrets
import shutil
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("FAILED: python3-pyatspi is missing (scripts/setup installs it)", file=sys.stderr)
    sys.exit(1)

# The shared helpers beside this script, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
from desktop import ESCAPE, TIMEOUT, Failure, Instance, control, end, press, run_journey, wait_for

FRONT = "tallykeep-journey-front"
TOOLS = {"openbox": "openbox", "xdotool": "xdotool", "xmessage": "x11-utils", "xprop": "x11-utils",
         "xwininfo": "x11-utils"}


def key_text(byte):
    return base64.urlsafe_b64encode(bytes([byte]) * 32).decode().rstrip("=")


def share_ticket():
    """A share ticket as an owner's app writes it: canonical JSON (sorted keys, no white space,
    "/" written as "\\/") in padded Base64 behind its prefix."""
    ticket = {
        "generation": 1,
        "ownerPublicKey": base64.b64encode(bytes([1]) * 32).decode(),
        "requestID": base64.b64encode(bytes([2]) * 32).decode(),
        "url": "https://www.icloud.com/share/0abc#Vault",
        "vaultID": "vault-" + "ab" * 32,
    }
    text = json.dumps(ticket, separators=(",", ":"), sort_keys=True).replace("/", "\\/")
    return "QVS1." + base64.b64encode(text.encode()).decode()


def code_link(account):
    return f"otpauth://totp/Probe:{account}?secret=JBSWY3DPEHPK3PXP&issuer=Probe"


CODE_LINK = code_link("me@example.com")
MANAGED_LINK = f"tallykeep://invite/#QVI-{key_text(0x11)}.{key_text(0x22)}"
ICLOUD_LINK = "tallykeep://icloud-invite/#" + share_ticket()
BACKUP = "Backup & Sync"
CODE_SHEET = ("Import Codes", pyatspi.ROLE_TREE, "Accounts to import")
CASES = [
    # (the link, its sheet: title, first control's role and name, the sheet below, behind?)
    (CODE_LINK, CODE_SHEET, BACKUP, True),
    (MANAGED_LINK, ("Vault Invitation", pyatspi.ROLE_PUSH_BUTTON, "Cancel"), BACKUP, True),
    (ICLOUD_LINK, ("iCloud Vault Invitation", pyatspi.ROLE_PUSH_BUTTON, "Cancel"), BACKUP, True),
    (CODE_LINK, CODE_SHEET, None, True),
    (CODE_LINK, CODE_SHEET, BACKUP, False),
]
# The links a first start is given, and the titles of their sheets.
FIRST_STARTS = [
    (CODE_LINK, CODE_SHEET[0]),
    (MANAGED_LINK, CASES[1][1][0]),
    (ICLOUD_LINK, CASES[2][1][0]),
]


def x_tool(*arguments):
    """Runs an X tool, whose output reads the same whatever the caller's locale."""
    return subprocess.run(arguments, capture_output=True, text=True, timeout=TIMEOUT,
                          env={**os.environ, "LC_ALL": "C.UTF-8"})


class WindowManager:
    """openbox on the session's display while the journey runs."""

    def __init__(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while not self._managing():
            if self.process.poll() is not None:
                raise Failure(f"openbox exited with {self.process.returncode}: does another "
                              "window manager hold the display?")
            if time.monotonic() > deadline:
                self.stop()
                raise Failure("timed out waiting for openbox to manage the display")
            time.sleep(0.1)

    @staticmethod
    def _managing():
        check = x_tool("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK").stdout.split()
        if not check or not check[-1].startswith("0x"):
            return False
        return "Openbox" in x_tool("xprop", "-id", check[-1], "-notype", "_NET_WM_NAME").stdout

    def stop(self):
        end(self.process)


def active(window):
    return window.getState().contains(pyatspi.STATE_ACTIVE)


def focused(node):
    return node is not None and node.getState().contains(pyatspi.STATE_FOCUSED)


def focus_in(window):
    """The showing accessible in the window that has the keyboard focus, if any."""
    pending = [window]
    while pending:
        node = pending.pop()
        if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if focused(node):
            return node
        pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def keyboard_in(instance, title):
    """Waits until the window of that title is the active one with a control focused in it."""
    window = instance.sheet(title)
    return wait_for(f"the keyboard in {title!r}", lambda: (
        focus_in(window) if active(window) else None))


def to_front_of(instance, front):
    """Makes the other program the active window and waits until the program sees it is
    behind."""
    activation = x_tool("xdotool", "windowactivate", "--sync", front)
    if activation.returncode != 0:
        raise Failure(f"xdotool could not activate xmessage: {activation.stderr.strip()}")
    wait_for("the program to be behind", lambda: not any(
        active(instance.app.getChildAtIndex(i)) for i in range(instance.app.childCount)))


def run_case(instance, main_title, front, case):
    link, (title, role, name), below, behind = case
    if below:
        control("b")
        keyboard_in(instance, below)
    if behind:
        to_front_of(instance, front)
    instance.hand_over(link)

    sheet = instance.sheet(title)
    wait_for(f"the keyboard on the first control of {title!r}",
             lambda: active(sheet) and focused(instance.find(role, name, sheet)))
    press(ESCAPE)
    wait_for(f"{title!r} to close", lambda: instance.window(title) is None)
    if below:
        keyboard_in(instance, below)
        press(ESCAPE)
        wait_for(f"{below!r} to close", lambda: instance.window(below) is None)
    keyboard_in(instance, main_title)


# X keysyms and the Alt modifier, for the window manager's close.
F4 = 0xFFC1
ALT_MASK = 1 << 3


def alt_f4():
    pyatspi.Registry.generateKeyboardEvent(ALT_MASK, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        press(F4)
    finally:
        pyatspi.Registry.generateKeyboardEvent(ALT_MASK, None, pyatspi.KEY_UNLOCKMODIFIERS)


def x_window(instance, title):
    """The X window (its number) of the program's top-level window of that title."""
    found = x_tool("xdotool", "search", "--all", "--pid", str(instance.process.pid), "--name",
                   title).stdout.split()
    return int(found[0]) if len(found) == 1 else None


def viewable(window):
    return "Map State: IsViewable" in x_tool("xwininfo", "-id", str(window)).stdout


def stacked_above(window, other):
    """Whether the window manager stacks the window above the other one."""
    listed = x_tool("xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING").stdout
    order = [int(word.strip(","), 16) for word in listed.split() if word.startswith("0x")]
    return window in order and other in order and order.index(window) > order.index(other)


def shows_text(node, text):
    """Whether a showing accessible in the node has the text in its name."""
    pending = [node]
    while pending:
        node = pending.pop()
        if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if text in (node.name or ""):
            return True
        pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return False


def import_of(instance, account):
    """The Import Codes sheet, once it lists that account."""
    title = CODE_SHEET[0]
    return wait_for(f"{account!r} in {title!r}", lambda: (
        (sheet := instance.window(title)) is not None and shows_text(sheet, account) and sheet))


def run_held_links(instance, main_title):
    """Two links wait for an Add Code sheet with typed text; the window manager closes it and
    they open in turn, in the order they came."""
    control("n")
    keyboard_in(instance, "Add Code")
    for letter in "erin":
        press(ord(letter))
    instance.hand_over(code_link("bob@example.com"))
    instance.hand_over(code_link("carol@example.com"))
    # The running program has taken both links by now: the typed sheet holds them.
    if instance.window(CODE_SHEET[0]) is not None or instance.window("Add Code") is None:
        raise Failure("the links did not wait for the sheet with typed text")
    alt_f4()
    # Each sheet opens only once the one before has closed, so the second shows the first has.
    for account in ("bob@example.com", "carol@example.com"):
        sheet = import_of(instance, account)
        wait_for(f"the keyboard in the sheet of {account!r}",
                 lambda: focus_in(sheet) if active(sheet) else None)
        press(ESCAPE)
    wait_for(f"{CODE_SHEET[0]!r} to close", lambda: instance.window(CODE_SHEET[0]) is None)
    keyboard_in(instance, main_title)


def frame(window):
    """The window's rectangle on the screen with its window manager's frame: x, y, width,
    height."""
    shown = x_tool("xwininfo", "-frame", "-id", str(window)).stdout
    if "Map State: IsViewable" not in shown:
        return None
    values = dict(line.strip().split(":", 1) for line in shown.splitlines() if ":" in line)
    return tuple(int(values[key]) for key in (
        "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def centred_over(sheet, window):
    """Whether the sheet's centre lies inside the window."""
    x, y, width, height = sheet
    left, top, window_width, window_height = window
    return (left <= x + width // 2 < left + window_width
            and top <= y + height // 2 < top + window_height)


def run_first_start(program, folder, number, link, title):
    """The program started with the link while no copy of it runs, as the desktop's link handler
    starts it: the link's sheet opens over the window, wherever the window manager put it."""
    instance = Instance(f"first{number}", program, folder,
                        f"test.journey{secrets.token_hex(4)}.first{number}",
                        {"VaultSyncEndpoint": None, "VaultCloudKitContainer": None})
    try:
        instance.start(link)
        instance.sheet(title)
        main = wait_for("the main window on the display", lambda: x_window(instance, "Personal"))
        sheet = wait_for(f"{title!r} on the display", lambda: x_window(instance, title))
        placed = wait_for("the main window placed", lambda: frame(main))
        # A window in the corner would hide a sheet placed there by mistake.
        if placed[0] < 100 and placed[1] < 100:
            raise Failure(f"openbox placed the window in the screen's corner: {placed}")
        seen = [None, None]

        def over():
            seen[:] = [frame(sheet), frame(main)]
            return None not in seen and centred_over(*seen)

        try:
            wait_for(f"{title!r} over the main window", over)
        except Failure as failure:
            raise Failure(f"{failure}: the sheet at {seen[0]}, the window at {seen[1]}") from None
        instance.check_running()
    except Failure:
        print(instance.describe(), file=sys.stderr)
        raise
    finally:
        instance.stop()


def run_minimized(instance, main_title, front):
    """A link handed over while the window is minimized and another program is in front."""
    main = wait_for("the main window on the display", lambda: x_window(instance, "Personal"))
    minimized = x_tool("xdotool", "windowminimize", "--sync", str(main))
    if minimized.returncode != 0:
        raise Failure(f"xdotool could not minimize the window: {minimized.stderr.strip()}")
    if viewable(main):
        raise Failure("the window is still on screen after xdotool minimized it")
    to_front_of(instance, front)
    instance.hand_over(CODE_LINK)

    title, role, name = CODE_SHEET
    sheet = instance.sheet(title)
    wait_for(f"the keyboard on the first control of {title!r}",
             lambda: active(sheet) and focused(instance.find(role, name, sheet)))
    wait_for("the main window restored", lambda: viewable(main))
    shown = wait_for(f"{title!r} on the display", lambda: x_window(instance, title))
    wait_for(f"{title!r} over the main window", lambda: stacked_above(shown, main))
    press(ESCAPE)
    wait_for(f"{title!r} to close", lambda: instance.window(title) is None)
    keyboard_in(instance, main_title)


def journey(program, service_program, folder):
    missing = sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})
    if missing:
        raise Failure(f"{', '.join(missing)} missing (scripts/setup installs them)")
    computer = Instance("keys", program, folder, f"test.journey{secrets.token_hex(4)}.keys", {
        "VaultSyncEndpoint": None, "VaultCloudKitContainer": None})
    window_manager = WindowManager()
    front = None
    try:
        # On an empty screen, where openbox puts the window in the middle.
        for number, (link, title) in enumerate(FIRST_STARTS):
            try:
                run_first_start(program, folder, number, link, title)
            except Failure as failure:
                raise Failure(f"{title} (first start): {failure}") from None
        # The other program first: the program's window, newer, then starts with the keyboard.
        front = subprocess.Popen(["xmessage", "-name", FRONT, "A program in front"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        front_window = wait_for("xmessage on the display", lambda: x_tool(
            "xdotool", "search", "--classname", FRONT).stdout.split()[0])
        computer.start()
        computer.wait(pyatspi.ROLE_LABEL, "No verification codes")
        main_title = "\u2068Personal\u2069"
        keyboard_in(computer, main_title)
        for case in CASES:
            _, (title, _, _), below, behind = case
            stance = f"{'behind' if behind else 'in front'}, {below or 'no sheet'} below"
            try:
                run_case(computer, main_title, front_window, case)
            except Failure as failure:
                raise Failure(f"{title} ({stance}): {failure}") from None
        for name, case in (("held links", lambda: run_held_links(computer, main_title)), (
                "minimized", lambda: run_minimized(computer, main_title, front_window))):
            try:
                case()
            except Failure as failure:
                raise Failure(f"{name}: {failure}") from None
        computer.check_running()
        return 0
    except Failure:
        print(computer.describe(), file=sys.stderr)
        raise
    finally:
        computer.stop()
        if front is not None:
            front.kill()
            front.wait()
        window_manager.stop()


if __name__ == "__main__":
    sys.exit(run_journey(journey, "sheet_keys_journey.py"))
