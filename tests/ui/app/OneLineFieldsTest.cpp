// What a one-line field of the program holds is what it shows: a line break pasted into a field
// where a person types a name comes in as the space the field draws for it, and that is what is
// saved (or searched for), in every such field; a line break of any kind, by every way text comes
// in, is that space, with the cursor and the steps to undo as the space itself would leave them.
// The fields of keys and codes keep what is pasted, and a name that arrives in a link keeps its
// line break. The program's rules are the ones its application object installs.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeHTTPSTransport.h"
#include "FakeManagedVaultRemote.h"
#include "LibraryHarness.h"
#include "MigrationPayloadBuilder.h"
#include "SharingHarness.h"
#include "TaskRunner.h"
#include "access/VaultAccessView.h"
#include "app/AuthenticatorApp.h"
#include "backup/BackupView.h"
#include "codes/AddCodeView.h"
#include "codes/CodeListModel.h"
#include "codes/CodesView.h"
#include "invitation/VaultInvitationLinkView.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"
#include "vault/VaultManagedAccess.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

// The RFC 6238 test secret.
constexpr const char* secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// The label goes in as it is, so callers percent-encode it themselves:
// "Bank%20of%20the%20North:ann" is the service "Bank of the North" before the colon and the
// account "ann" after it.
std::string link(const std::string& label)
{
    return "otpauth://totp/" + label + "?secret=" + secret;
}

// Hands back null with a recorded failure when the root or the field is missing. An ASSERT cannot
// stand in a function that returns a value, so callers check for null before they use the field.
QLineEdit* fieldOf(const QWidget* root, const char* name)
{
    auto* field = root == nullptr ? nullptr : root->findChild<QLineEdit*>(QLatin1String(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// The root must not be null. A failed ASSERT leaves this function alone, and the caller goes on to
// its next step.
void click(const QWidget* root, const char* name)
{
    auto* button = root->findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    // QAbstractButton::click() does nothing on a disabled button, so without this check a form
    // that refuses its input would pass for one that was saved.
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

// Pasted through the clipboard with Ctrl+V, as a person pastes.
void pasteInto(QLineEdit* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    // Sent as keys and not as a call of paste(), so that the text takes the path through the
    // field's own key handling.
    QTest::keySequence(field, QKeySequence::Paste);
}

// The program as it starts on a computer with one vault, "Personal", holding two codes, one of
// them "Bank of the North"'s.
struct Program {
    Program()
    {
        // The remote and the vault are in the harness before the program is built, because the
        // program gets its library from harness.makeLibrary().
        harness.managedRemote = std::make_shared<FakeManagedVaultAccessRemote>();
        LocalVault personal;
        for (const std::string& text :
            { link("Example:me@example.org"), link("Bank%20of%20the%20North:ann") }) {
            personal.document.entries.push_back(CodeEntry { Uuid::random(), SecureString(text) });
        }
        harness.addVault("Personal", personal);
        // The library maker holds this pointer, so a Program has to stay at the address where it
        // was built.
        app = std::make_unique<AuthenticatorApp>(
            InfoDictionary(nlohmann::json::object()), [this] { return harness.makeLibrary(); },
            harness.pasteboard, harness.clock, std::make_shared<FakeHTTPSTransport>(),
            [](const QUrl&) { return true; });
        app->start();
        // An ASSERT cannot stand in a constructor; after a timeout the failure is recorded and
        // codes() is still null.
        EXPECT_TRUE(QTest::qWaitFor([this] { return codes() != nullptr; }));
    }

    // Asked of the window at each call and not kept, since the view is null until the window has
    // one.
    CodesView* codes() const { return app->vaultWindow()->codesView(); }

    // The add-code sheet on screen.
    AddCodeView* addCodeSheet() const
    {
        // Looks at visibility because the view may have more than one sheet among its children.
        // With several visible, the last one found is taken; with none before the wait runs out,
        // the result is null.
        AddCodeView* shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (AddCodeView* sheet : codes()->findChildren<AddCodeView*>()) {
                if (sheet->isVisible()) {
                    shown = sheet;
                }
            }
            return shown != nullptr;
        }));
        return shown;
    }

    // The add-code sheet as Ctrl+N opens it.
    AddCodeView* enterSetupKey() const
    {
        // Triggers the action itself, so the binding of the shortcut's keys plays no part in these
        // tests.
        codes()->findChild<QAction*>(QStringLiteral("enterSetupKeyAction"))->trigger();
        return addCodeSheet();
    }

    // The service of the saved code of the account.
    std::string issuerOf(const std::string& account) const
    {
        for (const VerificationCode& code : codes()->vault().codes()) {
            if (code.token.accountName == account) {
                return code.token.issuer.value_or("<no service>");
            }
        }
        return "<no code>";
    }

    // The account of the saved code of the service.
    std::string accountOf(const std::string& issuer) const
    {
        for (const VerificationCode& code : codes()->vault().codes()) {
            // A code without a service never equals a string here, so it is passed over. The
            // search goes by service because the account is the value under test.
            if (code.token.issuer == issuer) {
                return code.token.accountName;
            }
        }
        return "<no code>";
    }

    // Declared before the program, and so destroyed after it: the program's library maker calls
    // into the harness.
    LibraryHarness harness;
    std::unique_ptr<AuthenticatorApp> app;
};

// The owner (carol) of a managed vault, "Team", at the test service, with a second vault of hers,
// "Spare", not backed up yet.
struct Owner {
    Owner()
    {
        computer.signIn("carol@example.org");
        const Uuid team = computer.addVault("Team", VaultFixtures::vaultWithCodes(2));
        const Uuid spare = computer.addVault("Spare");
        vault = &computer.vault(team);
        // The backup is run to its end here, so the access screen opens on a vault that is already
        // managed.
        computer.finish(vault->enableBackup(VaultDestination::googleCloud));
        vault->cancelPendingSync();
        spareVault = &computer.vault(spare);
    }

    // The computer is built from the service and the world, so both stand before it and outlive
    // it. The two vault pointers own nothing; they point at vaults reached through the computer.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer computer { service, world, "carol" };
    AuthenticatorVault* vault = nullptr;
    AuthenticatorVault* spareVault = nullptr;
};

// Where a field is, as a person finds it.
struct Scene {
    Program program;
    std::unique_ptr<Owner> owner;

    // Built at the first call and kept, so a scene that needs no managed vault does not pay for
    // one, and a row's save step sees the same vault its open step showed.
    Owner& carol()
    {
        if (!owner) {
            owner = std::make_unique<Owner>();
        }
        return *owner;
    }
};

TEST(OneLineFieldsTest, EveryNameFieldSavesWhatItShowsAndKeysAndLinksKeepTheirLineBreaks)
{
    // Two characters of line break become one space: 18 characters are pasted and 17 are shown.
    const QString pasted = QStringLiteral("Bank of\r\nthe North");
    const QString shown = QStringLiteral("Bank of the North");
    struct Field {
        const char* place;
        QString pasted;
        // What the field shows, and holds.
        QString shown;
        // Brings the field on screen in a new scene and returns it, or null with a failure
        // recorded.
        std::function<QLineEdit*(Scene&)> open;
        // Saves (or searches for) what the field holds, and tells what was saved (or found).
        std::function<std::string(Scene&, QLineEdit*)> save;
        std::string saved;
    };
    const std::vector<Field> fields {
        { "the add-code sheet's service", pasted, shown,
            [](Scene& s) { return fieldOf(s.program.enterSetupKey(), "issuerField"); },
            [](Scene& s, QLineEdit* field) {
                // The sheet needs an account and a key besides the service before it can be saved;
                // "lee" is also what the saved code is looked up by.
                QTest::keyClicks(fieldOf(field->window(), "accountField"), "lee");
                QTest::keyClicks(fieldOf(field->window(), "keyField"), secret);
                click(field->window(), "saveButton");
                return s.program.issuerOf("lee");
            },
            "Bank of the North" },
        { "the add-code sheet's account name", pasted, shown,
            [](Scene& s) { return fieldOf(s.program.enterSetupKey(), "accountField"); },
            [](Scene& s, QLineEdit* field) {
                // Here the service is the plain value to look up by, and the account holds the
                // pasted text.
                QTest::keyClicks(fieldOf(field->window(), "issuerField"), "Lee");
                QTest::keyClicks(fieldOf(field->window(), "keyField"), secret);
                click(field->window(), "saveButton");
                return s.program.accountOf("Lee");
            },
            "Bank of the North" },
        { "the codes search", pasted, shown,
            [](Scene& s) { return fieldOf(s.program.codes(), "searchField"); },
            [](Scene& s, QLineEdit*) {
                auto* list = s.program.codes()->findChild<QListView*>(QStringLiteral("codeList"));
                const auto* model = qobject_cast<const CodeListModel*>(list->model());
                // There is nothing to save: the paste itself filters. The vault holds two codes,
                // so one row means that the search matched "Bank of the North" and left out
                // "Example"; an unfiltered list has two rows and counts as nothing found.
                if (!list->isVisible() || model->rowCount() != 1) {
                    return std::string("<nothing found>");
                }
                return model->code(0).token.issuer.value_or("<no service>");
            },
            "Bank of the North" },
        { "the invitation sheet's vault name", pasted, shown,
            [](Scene& s) {
                // The fragment is "QVI-", 32 encoded bytes, a dot and 32 more. The window's sheet
                // is read straight afterwards, so it has to be there when openURL returns.
                s.program.app->openURL(QStringLiteral("tallykeep://invite/#")
                    + QString::fromStdString("QVI-" + ManagedKeyEncoding::encode(Bytes(32, 0x11))
                        + "." + ManagedKeyEncoding::encode(Bytes(32, 0x22))));
                return fieldOf(s.program.app->vaultWindow()->sheetView(), "nameField");
            },
            [](Scene& s, QLineEdit* field) {
                click(field->window(), "createEmptyVaultButton");
                // The window is asked for its sheet again after the click. If another kind of
                // sheet took its place, the cast gives null and the row fails on "<no vault>"
                // instead of crashing.
                const auto* sheet = qobject_cast<VaultInvitationLinkView*>(
                    s.program.app->vaultWindow()->sheetView());
                return sheet && sheet->target() ? sheet->target()->summary().name
                                                : std::string("<no vault>");
            },
            "Bank of the North" },
        { "the vault picker's new vault", pasted, shown,
            [](Scene& s) {
                s.program.app->vaultWindow()->showVaults();
                return fieldOf(s.program.app->vaultWindow()->sheetView(), "nameField");
            },
            [](Scene& s, QLineEdit* field) {
                click(field->window(), "createButton");
                // Reads the selected vault, so the new vault must also have become the selected
                // one; had none been made, the answer would be "Personal".
                return s.program.app->library().selected()->summary().name;
            },
            "Bank of the North" },
        { "the access screen's recipient", QStringLiteral("dave\nexample"),
            QStringLiteral("dave example"),
            [](Scene& s) {
                Owner& carol = s.carol();
                // The variable has the name of the namespace screen. Before "::" the language
                // looks up namespaces and types alone, so screen::waitUntil still finds the
                // helper.
                auto* screen = &carol.computer.show(
                    new VaultAccessView(*carol.vault, *carol.computer.services));
                // The recipient field need not be there as soon as the screen opens, so the row
                // waits until it is shown.
                screen::waitUntil([&] { return screen::shown(screen, "recipientField"); });
                return fieldOf(screen, "recipientField");
            },
            [](Scene& s, QLineEdit* field) {
                // findChild looks below the window and not at the window itself, so the screen has
                // to be a part of a larger window.
                auto* screen = field->window()->findChild<VaultAccessView*>();
                click(screen, "createButton");
                // Creating the invitation goes on after the click; the membership read before it
                // settles could still lack the invite.
                screen::settle(*screen);
                // Asks the vault for its membership and not the screen, so the name compared is
                // the one that was stored.
                const auto access
                    = TaskRunner::valueOf(s.carol().vault->managedAccess().accessMembership());
                return access.membership.invites.size() == 1
                    ? access.membership.invites.front().account
                    : std::string("<no invitation>");
            },
            "dave example" },
        // Keys and codes: as pasted, for the parsers that read their line breaks.
        { "the add-code sheet's setup key or links, one on each line",
            QString::fromStdString(link("First:one") + "\r\n" + link("Second:two")),
            QString::fromStdString(link("First:one") + "\r\n" + link("Second:two")),
            [](Scene& s) { return fieldOf(s.program.enterSetupKey(), "keyField"); },
            [](Scene& s, QLineEdit* field) {
                // Each link becomes a code of its own, found by its account: "one" gives "First"
                // and "two" gives "Second". With the line break turned into a space, the field
                // would no longer hold one link on each line.
                click(field->window(), "saveButton");
                return s.program.issuerOf("one") + ", " + s.program.issuerOf("two");
            },
            "First, Second" },
        { "the backup screen's recovery key", QStringLiteral("ABCD-EFGH\nIJKL-MNOP\n"),
            QStringLiteral("ABCD-EFGH\nIJKL-MNOP\n"),
            [](Scene& s) {
                // The spare vault is used because it has no backup yet, and the recovery key field
                // appears once restoring is chosen.
                Owner& carol = s.carol();
                auto* screen = &carol.computer.show(new BackupView(*carol.spareVault,
                    carol.computer.library(), *carol.computer.services, std::nullopt, [] {}));
                screen::click(screen, "restoreExistingBackupButton");
                return fieldOf(screen, "recoveryKeyField");
            },
            {}, "" },
    };
    for (const Field& place : fields) {
        SCOPED_TRACE(place.place);
        // A new scene for each row, so no code, vault or invitation of an earlier row can answer
        // for this one.
        Scene scene;
        QLineEdit* field = place.open(scene);
        ASSERT_NE(field, nullptr);
        pasteInto(field, place.pasted);
        // Compared as standard strings, which a failure prints as readable text. For the recovery
        // key the line break at the end counts too.
        EXPECT_EQ(field->text().toStdString(), place.shown.toStdString());
        // An empty function tests as false: the recovery key row checks what the field holds and
        // saves nothing.
        if (place.save) {
            EXPECT_EQ(place.save(scene, field), place.saved);
        }
    }

    // Names that arrive in links are the link's: no field of the person's touched them.
    const std::string northLink
        = link("Bank%20of%0Athe%20North:lee") + "&issuer=Bank%20of%0Athe%20North";
    // In the link above, "%0A" is a line feed, so "Bank%20of%0Athe%20North" reads as "Bank of\nthe
    // North", in the label and in the issuer alike.
    const struct {
        const char* way;
        std::function<void(Program&)> add;
    } links[] = {
        { "an otpauth link opened with the program",
            [&](Program& program) {
                program.app->openURL(QString::fromStdString(northLink));
                click(program.addCodeSheet(), "saveButton");
            } },
        { "an export link opened with the program",
            [](Program& program) {
                using test::MigrationPayloadBuilder;
                // The entry takes its text as it is, with a real line feed where the otpauth link
                // has "%0A".
                program.app->openURL(QString::fromStdString(
                    MigrationPayloadBuilder()
                        .addEntry(MigrationPayloadBuilder::entry(
                            "12345678901234567890", "lee", "Bank of\nthe North"))
                        .link()));
                click(program.addCodeSheet(), "saveButton");
            } },
        { "an otpauth link pasted as the setup key",
            [&](Program& program) {
                AddCodeView* sheet = program.enterSetupKey();
                // The pasted text has no line break of its own, since the link carries it encoded;
                // it appears when the link is read, after the field has done its part.
                pasteInto(fieldOf(sheet, "keyField"), QString::fromStdString(northLink));
                click(sheet, "saveButton");
            } },
    };
    for (const auto& [way, add] : links) {
        SCOPED_TRACE(way);
        // Each way saves a code for "lee", and issuerOf answers with the first it finds, so a
        // shared program would let the first way answer for the others.
        Program program;
        add(program);
        EXPECT_EQ(program.issuerOf("lee"), "Bank of\nthe North");
    }
}

TEST(OneLineFieldsTest, ALineBreakComesInAsTheSpaceItShowsAsByEveryWayIn)
{
    // One program serves all 54 rounds, six ways with nine breaks each; the fields are set back at
    // the start of a round.
    Program program;
    AddCodeView* sheet = program.enterSetupKey();
    // The service takes the text with the line break; the account name, beside it, the same text
    // with the space the field shows for it: what Qt does with that, the service must do.
    QLineEdit* field = fieldOf(sheet, "issuerField");
    QLineEdit* spaced = fieldOf(sheet, "accountField");
    ASSERT_TRUE(field != nullptr && spaced != nullptr);

    // CR LF counts as one break and gives one space, while two LF give two: a pair is joined for
    // CR LF alone.
    const struct {
        const char* kind;
        QString lineBreak;
        QString shown;
    } breaks[] = {
        { "LF", QStringLiteral("\n"), QStringLiteral(" ") },
        { "CR", QStringLiteral("\r"), QStringLiteral(" ") },
        { "CR LF", QStringLiteral("\r\n"), QStringLiteral(" ") },
        { "VT", QStringLiteral("\v"), QStringLiteral(" ") },
        { "FF", QStringLiteral("\f"), QStringLiteral(" ") },
        { "NEL", QStringLiteral("\u0085"), QStringLiteral(" ") },
        { "LS", QStringLiteral("\u2028"), QStringLiteral(" ") },
        { "PS", QStringLiteral("\u2029"), QStringLiteral(" ") },
        { "two LF", QStringLiteral("\n\n"), QStringLiteral("  ") },
    };
    // Pasted from the field's menu, clicked as a person clicks it.
    const auto menuPaste = [](QLineEdit* into) {
        // The menu is opened by an event sent to the field and then found as the active popup, so
        // no other popup may be open at that moment.
        const QPoint inside(4, into->height() / 2);
        QContextMenuEvent open(QContextMenuEvent::Mouse, inside, into->mapToGlobal(inside));
        QApplication::sendEvent(into, &open);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> items = menu->actions();
        const auto paste = std::find_if(items.cbegin(), items.cend(), [](const QAction* item) {
            // An item's text can carry a mnemonic and a shortcut: "&Paste\tCtrl+V" loses the "&",
            // then all from the tab on, and leaves "Paste". The copy is needed because remove()
            // changes its string in place. The labels have to be the English ones.
            return QString(item->text()).remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0)
                == QLatin1String("Paste");
        });
        ASSERT_NE(paste, items.cend());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*paste).center());
        // A menu left open would be the active popup in the next round and take its clicks.
        EXPECT_FALSE(menu->isVisible());
    };
    const struct {
        const char* way;
        std::function<void(QLineEdit*, const QString&)> put;
    } ways[] = {
        { "Ctrl+V", [](QLineEdit* into, const QString& text) { pasteInto(into, text); } },
        { "Ctrl+V over a selection",
            [](QLineEdit* into, const QString& text) {
                // Selects three characters from position 2, the "nk " of "Bank ", so the pasted
                // text leaves "Baof the North".
                into->setSelection(2, 3);
                pasteInto(into, text);
            } },
        { "the field's menu",
            [&](QLineEdit* into, const QString& text) {
                // The clipboard is filled before the menu opens, because the field enables Paste
                // by what the clipboard holds at that time.
                QGuiApplication::clipboard()->setText(text);
                menuPaste(into);
            } },
        { "a drop",
            [](QLineEdit* into, const QString& text) {
                // At the end of the text; a field takes a drop once it took the drag's arrival.
                QMimeData data;
                // The events keep a pointer to this data and do not own it, so it has to live
                // until both are delivered.
                data.setText(text);
                const QPoint end(into->width() - 4, into->height() / 2);
                QDragEnterEvent arrive(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(into, &arrive);
                ASSERT_TRUE(arrive.isAccepted());
                QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(into, &drop);
                EXPECT_TRUE(drop.isAccepted());
            } },
        { "an input method",
            [](QLineEdit* into, const QString& text) {
                QInputMethodEvent commit;
                // Text committed with no composition before it, which reaches the field without a
                // key or the clipboard.
                commit.setCommitString(text);
                QApplication::sendEvent(into, &commit);
            } },
        { "a key",
            [](QLineEdit* into, const QString& text) {
                // The key code means nothing to the field, so the text the event carries is what
                // gets inserted.
                QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, text, Qt::NoModifier);
            } },
    };
    for (const auto& [way, put] : ways) {
        for (const auto& [kind, lineBreak, shownBreak] : breaks) {
            SCOPED_TRACE(std::string(way) + ", " + kind);
            for (QLineEdit* each : { field, spaced }) {
                // setText also clears the undo history, so the steps taken back below belong to
                // this round.
                each->setText(QString());
                QTest::keyClicks(each, "Bank ");
            }
            put(field, QStringLiteral("of") + lineBreak + QStringLiteral("the North"));
            put(spaced, QStringLiteral("of") + shownBreak + QStringLiteral("the North"));
            // For CR LF this looks for the pair; a lone CR or LF left behind shows in the
            // comparison with the spaced text.
            EXPECT_FALSE(field->text().contains(lineBreak));
            EXPECT_EQ(field->text(), spaced->text());
            EXPECT_EQ(field->displayText(), field->text());
            // The cursor has to count the text as it came in: after CR LF in "Bank of the North"
            // it stands at 17, not at 18.
            EXPECT_EQ(field->cursorPosition(), spaced->cursorPosition());
            EXPECT_EQ(field->selectedText(), spaced->selectedText());
            // Taken back and done again, step by step, as the spaced text is.
            for (const QKeySequence::StandardKey step :
                { QKeySequence::Undo, QKeySequence::Undo, QKeySequence::Redo }) {
                // Were the break replaced by an edit of its own after the paste, the first undo
                // would bring the break back in this field and the two would part.
                QTest::keySequence(field, step);
                QTest::keySequence(spaced, step);
                EXPECT_EQ(field->text(), spaced->text());
                EXPECT_EQ(field->cursorPosition(), spaced->cursorPosition());
            }
        }
    }
}

} // namespace
} // namespace tallykeep
