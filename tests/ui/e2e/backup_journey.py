#!/usr/bin/env python3
# The hosted backup as a user meets it, on the real program under the session's X display: one
# computer imports a code, signs in with Google (this script plays the browser against the test
# service), enables the encrypted backup, sees "Last synced" and copies the recovery key; a second
# computer (its own data folder and keyring items) signs in, restores from that key, and shows
# and copies the same code. The windows are driven through the accessibility bus, by the names a
# screen reader reads. Exits 77 (skipped) outside scripts/test-session.
#   backup_journey.py <tallykeep> <tallykeep-test-service>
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
from desktop import (TIMEOUT, Browser, Failure, TestService, clipboard, hosted_computer,
                     run_journey, sign_in, totp, wait_for)

SECRET = "JBSWY3DPEHPK3PXP"
LINK = f"otpauth://totp/Example:alice?secret={SECRET}&issuer=Example"


def journey(program, service_program, folder):
    service = TestService(service_program, folder)
    browser = Browser(folder, service.ca)
    # The session's keyring outlives a run: identifiers of their own keep an earlier run's items
    # (a signed-in account above all) away from these computers.
    run = secrets.token_hex(4)
    first = hosted_computer("first", program, folder, service, browser,
                            f"test.journey{run}.first")
    second = hosted_computer("second", program, folder, service, browser,
                             f"test.journey{run}.second")
    try:
        # The first computer: a code, then the backup.
        first.start(LINK)
        imported = first.sheet("Import Codes")
        first.press("Save", imported)
        first.wait(pyatspi.ROLE_LIST_ITEM, "Example, alice")
        first.press("Backup & Sync")
        sheet = first.sheet("Backup & Sync")
        sign_in(first, browser, sheet, "test-user")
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
        sign_in(second, browser, sheet, "test-user")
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



if __name__ == "__main__":
    sys.exit(run_journey(journey, "backup_journey.py"))
