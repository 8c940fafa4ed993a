#!/usr/bin/env python3
# A new user at the keyboard alone, on the real program under the session's X display: from the
# codes window, Ctrl+N opens the add-code sheet, Tab moves through its fields, Return saves the
# typed setup key and the code shows in the list; Tab reaches "Vaults" and Space opens the vault
# picker, where new vaults are named and created with Return, and a Return held down long enough
# to repeat creates one once and opens nothing after; Ctrl+O opens the picker again, which
# starts on the selected vault, and Up and Return switch vaults; Escape closes the picker and the
# add-code sheet without changing anything; Return in the list copies the code. No click
# anywhere: every step is a key. Then, signed in on the test service: in the backup sheet
# "Restore Existing Backup" and "Accept Invitation" each put the focus in the field they reveal,
# where what is typed arrives, and a refused key leaves the focus there; backed up, "Sync Now"
# keeps the focus through the sync and the next Tab stays in the screen; "Manage Vault Access",
# with Space held down, opens once on its first field, where the repeats type nothing; a Return
# that shows an error leaves the focus in the field, Tab goes on to the screen's next control,
# not to "Done", and Escape goes back one screen onto the link that opened it, with the sheet
# still open.
# Exits 77 (skipped) outside scripts/test-session.
#   keyboard_journey.py <tallykeep> <tallykeep-test-service>
import secrets
import sys
import time

try:
    import pyatspi
except ImportError:
    print("FAILED: python3-pyatspi is missing (scripts/setup installs it)", file=sys.stderr)
    sys.exit(1)

# The shared helpers beside this script, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
from desktop import (ESCAPE, RETURN, SPACE, TAB, UP, Browser, Failure, Instance, TestService,
                     clipboard, control, hold, hosted_computer, press, run_journey, sign_in, totp,
                     wait_for)

SECRET = "JBSWY3DPEHPK3PXP"
ROW = "Example, alice"


def focused(instance, within=None):
    """The accessible that has the keyboard focus, if it is showing."""
    pending = [within or instance.app]
    while pending:
        node = pending.pop(0)
        if node is None:
            continue
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
        pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def type_into(instance, sheet, role, text):
    """Types the text into the focused field, which must be of that role, and waits for it."""
    field = wait_for(f"a focused field of role {role}", lambda: (
        lambda node: node if node is not None and node.getRole() == role else None)(
            focused(instance, sheet)))
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    wait_for(f"{text!r} typed", lambda: field.queryText().characterCount == len(text))


def focus_is(instance, what, role, name):
    """Waits until an accessible of that role and name has the focus, and returns it."""
    return wait_for(f"the focus on {what}", lambda: (
        lambda node: node if node is not None and node.getRole() == role
        and node.name == name else None)(focused(instance)))


def tab_to(instance, what, role, name=None, presses=12):
    """Presses Tab until an accessible of that role (and name) has the focus."""
    for _ in range(presses):
        node = wait_for("the focus to settle", lambda: focused(instance))
        if node.getRole() == role and (name is None or node.name == name):
            return node
        press(TAB)
        # Each press moves the focus once; it is read again only once it has moved.
        wait_for("the focus to move", lambda: focused(instance) != node)
    raise Failure(f"Tab never reached {what}")


def to_front(instance):
    """The session has no window manager to hand the keyboard to a window, neither a new one nor
    the one a closed sheet leaves: starting the program again brings its window to the front, as
    it does on any desktop."""
    instance.hand_over()
    wait_for("the window to take the keyboard", lambda: focused(instance))


def closed(instance, title):
    wait_for(f"the {title!r} window to close", lambda: instance.window(title) is None)
    to_front(instance)


def create_vault(instance, name, held=False):
    """In the picker just opened: Tab to the name field, type the name, Return; held, Return is
    held down long enough to repeat."""
    picker = instance.sheet("Vaults")
    press(TAB)
    type_into(instance, picker, pyatspi.ROLE_TEXT, name)
    if held:
        hold("Return", reopening(instance, "Vaults"))
    else:
        press(RETURN)
    closed(instance, "Vaults")
    instance.wait(pyatspi.ROLE_FRAME, f"\u2068{name}\u2069", f"the new vault {name!r}")
    if held:
        # Every repeat sent before it has reached the program once Tab has moved the focus.
        node = wait_for("the focus to settle", lambda: focused(instance))
        press(TAB)
        wait_for("the focus to move", lambda: focused(instance) != node)
        if instance.window("Vaults") is not None:
            raise Failure("a held Return opened the vault picker again")


def reopening(instance, title):
    """A watch for hold: fails once the window, seen closed, shows again."""
    seen_closed = False

    def watch():
        nonlocal seen_closed
        try:
            shown = instance.window(title) is not None
        except Failure:
            raise
        except Exception:  # a window that went away between two looks
            return
        if not shown:
            seen_closed = True
        elif seen_closed:
            raise Failure(f"a held Return opened the {title!r} window again")

    return watch


def backup_keys(program, service_program, folder, run):
    """The backup sheet and the access screen it pushes, at the keyboard once backed up."""
    service = TestService(service_program, folder)
    browser = Browser(folder, service.ca)
    owner = hosted_computer("owner", program, folder, service, browser,
                            f"test.journey{run}.owner")
    try:
        owner.start()
        owner.wait(pyatspi.ROLE_LABEL, "No verification codes")
        owner.press("Backup & Sync")
        sheet = owner.sheet("Backup & Sync")
        sign_in(owner, browser, sheet, "keyboard-owner")

        # A form a button reveals takes the focus: what is typed goes into its field.
        tab_to(owner, '"Restore Existing Backup"', pyatspi.ROLE_PUSH_BUTTON,
               "Restore Existing Backup", presses=20)
        press(SPACE)
        focus_is(owner, "the recovery key field", pyatspi.ROLE_PASSWORD_TEXT, "Recovery key")
        type_into(owner, sheet, pyatspi.ROLE_PASSWORD_TEXT, "not-a-key")
        press(RETURN)
        owner.wait(pyatspi.ROLE_LABEL, "Enter the full recovery key.", "owner: the refused key",
                   sheet)
        focus_is(owner, "the recovery key field after the error", pyatspi.ROLE_PASSWORD_TEXT,
                 "Recovery key")
        tab_to(owner, '"Accept Invitation"', pyatspi.ROLE_PUSH_BUTTON, "Accept Invitation",
               presses=20)
        press(SPACE)
        focus_is(owner, "the invitation field", pyatspi.ROLE_PASSWORD_TEXT,
                 "Invitation link or code")
        type_into(owner, sheet, pyatspi.ROLE_PASSWORD_TEXT, "not-an-invitation")

        owner.press("Enable Encrypted Backup", sheet)
        owner.wait(pyatspi.ROLE_LABEL, "Last synced", within=sheet, timeout=60)

        # The form waits while the vault syncs, and the focus comes back to the button.
        tab_to(owner, '"Sync Now"', pyatspi.ROLE_PUSH_BUTTON, "Sync Now", presses=20)
        press(SPACE)
        focus_is(owner, '"Sync Now" after the sync', pyatspi.ROLE_PUSH_BUTTON, "Sync Now")
        press(TAB)
        moved = wait_for("the focus to move on", lambda: (
            lambda node: node if node is not None and node.name != "Sync Now" else None)(
                focused(owner)))
        if moved.name == "Done":
            raise Failure('Tab after "Sync Now" went to "Done"')

        # The access screen opens on its field once it loaded. Space, held down, opens it once,
        # and its repeats type nothing into the field.
        tab_to(owner, '"Manage Vault Access"', pyatspi.ROLE_PUSH_BUTTON, "Manage Vault Access",
               presses=20)
        hold("space", lambda: time.sleep(0.05))
        access = owner.sheet("Vault Access")
        field = focus_is(owner, "the recipient field", pyatspi.ROLE_TEXT,
                         "Recipient’s account ID")
        # Longer than any account ID: refused once the screen has asked the service. It reaches
        # the field after every repeat of the held Space.
        pyatspi.Registry.generateKeyboardEvent(0, "x" * 130, pyatspi.KEY_STRING)
        wait_for("the recipient typed", lambda: field.queryText().characterCount >= 130)
        typed = field.queryText().getText(0, -1)
        if typed != "x" * 130:
            raise Failure(f"the recipient field holds {typed.count(' ')} spaces of a held Space")
        press(RETURN)
        owner.wait(pyatspi.ROLE_LABEL, "Enter the account ID from the recipient’s app.",
                   "owner: the refused recipient", access)
        focus_is(owner, "the recipient field after the error", pyatspi.ROLE_TEXT,
                 "Recipient’s account ID")
        press(TAB)
        moved = wait_for("the focus to leave the field", lambda: (
            lambda node: node if node is not None and node.getRole() != pyatspi.ROLE_TEXT
            else None)(focused(owner)))
        if moved.name == "Done":
            raise Failure('Tab after the error went to "Done"')

        # Escape: back one screen, onto the link, and the sheet stays open.
        press(ESCAPE)
        owner.sheet("Backup & Sync")
        focus_is(owner, '"Manage Vault Access" again', pyatspi.ROLE_PUSH_BUTTON,
                 "Manage Vault Access")
        owner.check_running()
        return 0
    except Failure:
        print(owner.describe(), file=sys.stderr)
        raise
    finally:
        owner.stop()
        service.stop()


def journey(program, service_program, folder):
    run = secrets.token_hex(4)
    local_keys(program, folder, run)
    return backup_keys(program, service_program, folder, run)


def local_keys(program, folder, run):
    computer = Instance("keyboard", program, folder, f"test.journey{run}.keyboard", {
        "VaultSyncEndpoint": None, "VaultCloudKitContainer": None})
    try:
        computer.start()
        computer.wait(pyatspi.ROLE_LABEL, "No verification codes")
        to_front(computer)

        # The add-code sheet, typed into and saved from the keyboard.
        control("n")
        sheet = computer.sheet("Add Code")
        type_into(computer, sheet, pyatspi.ROLE_TEXT, "Example")
        press(TAB)
        type_into(computer, sheet, pyatspi.ROLE_TEXT, "alice")
        press(TAB)
        type_into(computer, sheet, pyatspi.ROLE_PASSWORD_TEXT, SECRET.lower())
        press(RETURN)
        closed(computer, "Add Code")
        computer.wait(pyatspi.ROLE_LIST_ITEM, ROW)

        # Tab reaches the toolbar's "Vaults"; in the picker, which starts on the vault list, a
        # new vault is named and created with Return, and becomes the one shown. A Return held
        # down, or released late by a busy machine, creates it once: the picker closes onto
        # "Vaults", where the repeats of the key open nothing.
        tab_to(computer, "the Vaults button", pyatspi.ROLE_PUSH_BUTTON, "Vaults")
        press(SPACE)
        create_vault(computer, "Work")
        control("o")
        create_vault(computer, "Family", held=True)

        # The picker starts on the selected vault, Family: the one above it is Work.
        control("o")
        computer.sheet("Vaults")
        press(UP)
        press(RETURN)
        closed(computer, "Vaults")
        computer.wait(pyatspi.ROLE_FRAME, "\u2068Work\u2069", "the Work vault")
        control("o")
        computer.sheet("Vaults")
        press(UP)
        press(RETURN)
        closed(computer, "Vaults")
        computer.wait(pyatspi.ROLE_LIST_ITEM, ROW)

        # Escape leaves both sheets without a change.
        control("o")
        computer.sheet("Vaults")
        press(ESCAPE)
        closed(computer, "Vaults")
        control("n")
        computer.sheet("Add Code")
        press(ESCAPE)
        closed(computer, "Add Code")
        computer.wait(pyatspi.ROLE_LIST_ITEM, ROW)

        # The saved key is the typed one: Return in the list copies the code of its row.
        tab_to(computer, "the list of codes", pyatspi.ROLE_LIST)
        press(RETURN)
        copied = wait_for("a copied code", lambda: clipboard().strip())
        if copied not in (totp(SECRET, time.time()), totp(SECRET, time.time() - 30)):
            raise Failure(f"the row copied {copied!r}, not the typed key's code")
    except Failure:
        print(computer.describe(), file=sys.stderr)
        raise
    finally:
        computer.stop()


if __name__ == "__main__":
    sys.exit(run_journey(journey, "keyboard_journey.py"))
