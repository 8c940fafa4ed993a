#!/usr/bin/env python3
# Sharing an iCloud vault between two people, on the real program under the session's X display:
# two copies of it, each its own computer, keep their iCloud vaults in one cloud database file as
# two different people. The owner backs up a vault holding a code; the recipient asks to join from
# an empty vault; the owner checks the verification code, approves an editor and copies the
# invitation link; the recipient opens the link, sees the owner's code and adds one of its own;
# the owner sees it after a sync, revokes the recipient, and the recipient's next sync is refused.
# Exits 77 (skipped) outside scripts/test-session.
#   sharing_journey.py <tallykeep> <tallykeep-test-service>
import json
import os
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
RECIPIENT_LINK = "otpauth://totp/Other:bob?secret=KRUGKIDROVUWG2ZAMJZG653OEBTG66BA&issuer=Other"


def person(name, program, folder, service, browser, bundle_identifier, database):
    """A computer whose iCloud account is the person of that name in the shared database. It
    signs in to the test service, but backs up only to iCloud."""
    instance = hosted_computer(name, program, folder, service, browser, bundle_identifier, {
        "VaultSyncEndpoint": None, "VaultCloudKitContainer": "iCloud.test.sharing"})
    with open(os.path.join(instance.config_folder(), "cloud-database.json"), "w") as setting:
        json.dump({"driver": "sqlite", "user": name, "file": database}, setting)
    return instance


def verification_code(instance, sheet):
    return wait_for(f"{instance.name}: the verification code",
                    lambda: instance.value("Verification Code", sheet))


def paste(instance, sheet, text):
    field = instance.wait(pyatspi.ROLE_PASSWORD_TEXT, None, f"{instance.name}: a field", sheet)
    field.queryEditableText().setTextContents(text)


def pick(instance, combo, item):
    """Chooses an item of a closed combo box: opens its popup list and clicks the item."""
    combo.queryAction().doAction(0)
    entry = instance.wait(pyatspi.ROLE_LIST_ITEM, item, f"{instance.name}: the {item!r} choice")
    instance.click(entry)
    wait_for(f"{instance.name}: {item!r} chosen", lambda: combo.name == item)


def sync_until(instance, sheet, role, name):
    """Syncs until the accessible shows: the other computer's upload may still be under way."""
    deadline = time.monotonic() + 60
    while True:
        instance.press("Sync Now", sheet)
        try:
            return instance.wait(role, name, timeout=5)
        except Failure:
            if time.monotonic() > deadline:
                raise


def back(instance, sheet):
    """Goes back from a screen of the Backup & Sync sheet to the sheet's first one."""
    instance.press("Backup & Sync", sheet)
    return instance.sheet("Backup & Sync")


def journey(program, service_program, folder):
    service = TestService(service_program, folder)
    browser = Browser(folder, service.ca)
    database = os.path.join(folder, "cloud.sqlite")
    # The session's keyring outlives a run: identifiers of their own keep an earlier run's items
    # away from these computers.
    run = secrets.token_hex(4)
    owner = person("alice", program, folder, service, browser, f"test.sharing{run}.alice",
                   database)
    recipient = person("bob", program, folder, service, browser, f"test.sharing{run}.bob",
                       database)
    try:
        # The owner: a code, backed up to iCloud.
        owner.start(OWNER_LINK)
        owner.press("Save", owner.sheet("Import Codes"))
        owner.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice")
        owner.press("Backup & Sync")
        owned = owner.sheet("Backup & Sync")
        sign_in(owner, browser, owned, "alice")
        owner.press("Enable Encrypted Backup", owned)
        owner.wait(pyatspi.ROLE_LABEL, "Last synced", within=owned, timeout=60)

        # The recipient, in its empty vault, asks to join.
        recipient.start()
        recipient.wait(pyatspi.ROLE_LABEL, "No verification codes")
        recipient.press("Backup & Sync")
        joining = recipient.sheet("Backup & Sync")
        sign_in(recipient, browser, joining, "bob")
        recipient.press("Join an iCloud Vault", joining)
        recipient.press("Create Request", joining)
        asked = verification_code(recipient, joining)
        recipient.press("Copy Request", joining)
        request = wait_for("the request on the clipboard", lambda: clipboard().strip())

        # The owner reviews it, compares the code and approves an editor.
        owner.press("Share iCloud Vault", owned)
        paste(owner, owned, request)
        owner.press("Review Request", owned)
        shown = verification_code(owner, owned)
        if shown != asked:
            raise Failure(f"the owner sees {shown!r}, the recipient {asked!r}")
        pick(owner, owner.wait(pyatspi.ROLE_COMBO_BOX, None, "alice: the access picker", owned),
             "Editor")
        owner.press("Codes Match, Approve", owned)
        owner.press("Copy Invitation Link", owned)
        link = wait_for("the invitation link on the clipboard",
                        lambda: clipboard().strip() not in ("", request) and clipboard().strip())

        # The recipient opens the link and the shared vault with the owner's code in it.
        recipient.hand_over(link)
        invited = recipient.sheet("iCloud Vault Invitation")
        recipient.press("Open Shared Vault", invited)
        recipient.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice", timeout=60)

        # An editor adds a code of its own; the owner sees it after a sync.
        recipient.hand_over(RECIPIENT_LINK)
        recipient.press("Save", recipient.sheet("Import Codes"))
        recipient.wait(pyatspi.ROLE_LIST_ITEM, "Other, bob")
        owned = back(owner, owned)
        sync_until(owner, owned, pyatspi.ROLE_LIST_ITEM, "Other, bob")

        # The owner revokes the recipient, whose next sync is refused.
        owner.press("Share iCloud Vault", owned)
        owner.wait(pyatspi.ROLE_LABEL, "Editor", "alice: the recipient as an editor", owned)
        owner.press("Revoke Access", owned)
        owner.press("Revoke Access", owner.sheet("Revoke iCloud access?"))
        owner.wait(pyatspi.ROLE_LABEL, "No people added yet", within=owned)
        # The join screen closed itself once the vault opened: the sheet shows the joined vault.
        recipient.press("Sync Now", joining)
        recipient.wait(pyatspi.ROLE_LABEL, REFUSED, "bob: the refused sync", joining, timeout=60)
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
    sys.exit(run_journey(journey, "sharing_journey.py"))
