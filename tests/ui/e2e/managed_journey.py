#!/usr/bin/env python3
# A managed vault shared between two people on the hosted test service, on the real program under
# the session's X display: the owner backs up a vault holding a code; the recipient signs in and
# copies the account ID; the owner invites that account as an editor and copies the link; the
# recipient opens the link, requests access and shows a verification code; the owner refreshes,
# sees the same code on the request and approves it; the recipient checks for approval and shows
# the owner's code; the owner revokes the recipient, whose next sync is refused.
# Exits 77 (skipped) outside scripts/test-session.
#   managed_journey.py <tallykeep> <tallykeep-test-service>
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
from desktop import (
    Browser, Failure, TestService, clipboard, hosted_computer, run_journey, sign_in, wait_for)

OWNER_LINK = "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example"
REFUSED = "This device doesn\u2019t have access to the cloud vault."
COMPARE = "Compare "
COMPARED = " with the verification code on the requesting device."


def copied(what, before):
    """What a copy button put on the clipboard, once it differs from what was there."""
    return wait_for(what, lambda: clipboard().strip() not in ("", before) and clipboard().strip())


def pick(instance, combo, item):
    """Chooses an item of a closed combo box: opens its popup list and clicks the item."""
    combo.queryAction().doAction(0)
    entry = instance.wait(pyatspi.ROLE_LIST_ITEM, item, f"{instance.name}: the {item!r} choice")
    instance.click(entry)
    wait_for(f"{instance.name}: {item!r} chosen", lambda: combo.name == item)


def press_until(instance, button, sheet, role, name):
    """Presses the button until the accessible shows: the owner's side may still be under way."""
    deadline = time.monotonic() + 60
    while True:
        instance.press(button, sheet)
        try:
            return instance.wait(role, name, timeout=5)
        except Failure:
            if time.monotonic() > deadline:
                raise


def approval_code(instance):
    """The code the approval dialog asks the owner to compare."""
    label = instance.wait(pyatspi.ROLE_LABEL, lambda name: name.startswith(COMPARE)
                          and name.endswith(COMPARED), f"{instance.name}: the code to compare")
    # The dialog keeps the code on one line with non-breaking hyphens, which read as hyphens.
    return label.name[len(COMPARE):-len(COMPARED)].replace("\u2011", "-")


def journey(program, service_program, folder):
    service = TestService(service_program, folder)
    browser = Browser(folder, service.ca)
    # The session's keyring outlives a run: identifiers of their own keep an earlier run's items
    # away from these computers.
    run = secrets.token_hex(4)
    owner = hosted_computer("alice", program, folder, service, browser,
                            f"test.managed{run}.alice")
    recipient = hosted_computer("bob", program, folder, service, browser,
                                f"test.managed{run}.bob")
    try:
        # The owner: a code, backed up to the hosted service.
        owner.start(OWNER_LINK)
        owner.press("Save", owner.sheet("Import Codes"))
        owner.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice")
        owner.press("Backup & Sync")
        owned = owner.sheet("Backup & Sync")
        sign_in(owner, browser, owned, "alice")
        owner.press("Enable Encrypted Backup", owned)
        owner.wait(pyatspi.ROLE_LABEL, "Last synced", within=owned, timeout=60)

        # The recipient signs in and copies the account ID to send to the owner.
        recipient.start()
        recipient.wait(pyatspi.ROLE_LABEL, "No verification codes")
        recipient.press("Backup & Sync")
        joining = recipient.sheet("Backup & Sync")
        sign_in(recipient, browser, joining, "bob")
        recipient.press("Copy My Account ID", joining)
        account = copied("bob's account ID on the clipboard", "")
        recipient.press("Done", joining)
        wait_for("bob's sheet to close", lambda: recipient.window("Backup & Sync") is None)

        # The owner invites that account as an editor.
        owner.press("Manage Vault Access", owned)
        field = owner.wait(pyatspi.ROLE_TEXT, "Recipient\u2019s account ID", within=owned)
        field.queryEditableText().setTextContents(account)
        pick(owner, owner.wait(pyatspi.ROLE_COMBO_BOX, None, "alice: the access picker", owned),
             "Editor")
        owner.press("Create Invitation", owned)
        owner.press("Copy Invitation Link", owned)
        link = copied("the invitation link on the clipboard", account)

        # The recipient opens the link and requests access.
        recipient.hand_over(link)
        invited = recipient.sheet("Vault Invitation")
        recipient.press("Request Access", invited)
        recipient.press("Copy Verification Code", invited)
        asked = copied("bob's verification code on the clipboard", link)

        # The owner sees the request, compares the codes and approves.
        owner.press("Refresh", owned)
        owner.press("Review Approval", owned)
        shown = approval_code(owner)
        if shown != asked:
            raise Failure(f"the owner sees {shown!r}, the recipient {asked!r}")
        owner.press("Codes Match, Approve", owner.sheet("Approve this device?"))

        # The recipient's vault opens with the owner's code in it.
        press_until(recipient, "Check for Approval", invited, pyatspi.ROLE_LIST_ITEM,
                    "Example, alice")

        # The owner revokes the recipient, whose next sync is refused.
        owner.press("Revoke Account", owned)
        owner.press("Revoke Access", owner.sheet("Revoke access?"))
        wait_for("alice: bob gone from the people with access",
                 lambda: owner.find(pyatspi.ROLE_PUSH_BUTTON, "Revoke Account", owned) is None)
        synced = recipient.sheet("Backup & Sync")
        recipient.press("Sync Now", synced)
        recipient.wait(pyatspi.ROLE_LABEL, REFUSED, "bob: the refused sync", synced, timeout=60)
        return 0
    except Failure:
        for instance in (owner, recipient):
            if instance.process and instance.process.poll() is None:
                print(f"{instance.name} shows:\n{instance.describe()}", file=sys.stderr)
        raise
    finally:
        recipient.stop()
        owner.stop()
        service.stop()



if __name__ == "__main__":
    sys.exit(run_journey(journey, "managed_journey.py"))
