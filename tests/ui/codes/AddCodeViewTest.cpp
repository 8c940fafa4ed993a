// The add-code sheet on its own: reading typed setup keys and pasted links, the errors that keep
// it open, and the import form with its footer.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>

#include "codes/AddCodeView.h"
#include "codes/FieldCapacity.h"
#include "errors/VaultError.h"
#include "otp/Base32.h"
#include "storage/VaultFileError.h"

namespace tallykeep {
namespace {

// Drives AddCodeView through its child widgets, found by object name, and compares what reaches
// its save callback with what was typed, pasted or handed over as an import. makeSheet wires that
// callback to the fixture: a save either throws the failure waiting in m_failure or puts its
// accounts in m_saved. The callback holds the fixture's this, so a sheet must not outlive its
// test. m_saved survives from one sheet to the next, so tests that loop over cases reset it before
// each new sheet. The clipboard is shared by the whole process, and the paste test clears it at
// its end.
class AddCodeViewTest : public testing::Test {
protected:
    std::unique_ptr<AddCodeView> makeSheet(AddDraft draft)
    {
        auto sheet = std::make_unique<AddCodeView>(
            std::move(draft), [this](const std::vector<OTPAuthURI>& tokens) {
                // A failure counts for one save only: it is copied out and cleared before the
                // throw, so the next click on Save gets through unless the test sets m_failure
                // again.
                if (m_failure) {
                    const auto failure = *m_failure;
                    m_failure.reset();
                    throw VaultError(failure);
                }
                m_saved = tokens;
            });
        // A child of a hidden window never reports isVisible(), so without this call error() would
        // return an empty string whatever the label holds.
        sheet->show();
        return sheet;
    }

    // Sends key events, so the field's own input handling runs as it does for a user, and the text
    // is added to what the field already holds.
    static void type(AddCodeView& sheet, const char* field, const QString& text)
    {
        QTest::keyClicks(sheet.findChild<QLineEdit*>(QString::fromLatin1(field)), text);
    }

    static QPushButton* saveButton(AddCodeView& sheet)
    {
        return sheet.findChild<QPushButton*>(QStringLiteral("saveButton"));
    }

    // Returns an empty string while the label is hidden, even if it still has text. That is also
    // the result once the sheet has closed, so read the error while the sheet is open.
    static QString error(AddCodeView& sheet)
    {
        const auto* label = sheet.findChild<QLabel*>(QStringLiteral("errorLabel"));
        return label->isVisible() ? label->text() : QString();
    }

    // Empty means that no save got through, which differs from a save of an empty list.
    std::optional<std::vector<OTPAuthURI>> m_saved;
    std::optional<VaultError::Case> m_failure;
};

// The label shows all of its text: as tall as its text needs at its width, inside the sheet,
// and no line wider than the label.
void expectWhollyShown(AddCodeView& sheet)
{
    // Layout changes are delivered as posted events; measured before they run, the label could
    // still have its old size.
    QCoreApplication::processEvents();
    const auto* label = sheet.findChild<QLabel*>(QStringLiteral("errorLabel"));
    // A fatal assertion returns from this helper only, so the calling test goes on after it.
    ASSERT_TRUE(label->isVisible());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    const QRect shown(label->mapTo(&sheet, QPoint(0, 0)), label->size());
    EXPECT_TRUE(sheet.rect().contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    // The rectangle is practically unlimited in height, so only the width constrains the text. A
    // word that cannot be broken makes the result wider than the label, which the width check
    // below then catches.
    const QRect text
        = QFontMetrics(label->font())
              .boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
    EXPECT_LE(text.width(), label->width());
    EXPECT_LE(text.height(), label->height());
}

// Sets only issuer, name and secret. Algorithm, digits and period keep the defaults of OTPAuthURI,
// so expected values built here follow those defaults.
OTPAuthURI manualAccount(std::optional<std::string> issuer, std::string name)
{
    OTPAuthURI token;
    token.issuer = std::move(issuer);
    token.accountName = std::move(name);
    // Dereferenced unchecked because the literal is valid Base32: 16 characters of 5 bits give 80
    // bits, a secret of 10 bytes.
    token.secret = *Base32::decode("JBFHX9CSUMMI2IFV");
    return token;
}

TEST_F(AddCodeViewTest, ATypedSetupKeyBecomesOneSixDigitThirtySecondSHA1Account)
{
    struct Case {
        const char* issuer;
        const char* account;
        const char* key;
        OTPAuthURI expected;
    };
    // The three keys differ in case, spaces, hyphens and padding but stand for one secret: "jbsw
    // y3dp-ehpk 3pxp" without its separators, in capitals, is JBSWY3DPEHPK3PXP. An issuer of
    // blanks must come out as no issuer, not as an empty one.
    const Case cases[] = {
        { "", " alice ", "JBFHX9CSUMMI2IFV", manualAccount(std::nullopt, "alice") },
        { " Example ", "alice", "jbsw y3dp-ehpk 3pxp", manualAccount("Example", "alice") },
        { "  ", "alice", " JBFHX9CSUMMI2IFV==== ", manualAccount(std::nullopt, "alice") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        m_saved.reset();
        auto sheet = makeSheet(AddDraft::manual());
        EXPECT_EQ(sheet->windowTitle(), "Add Code");
        type(*sheet, "issuerField", QString::fromUtf8(testCase.issuer));
        type(*sheet, "accountField", QString::fromUtf8(testCase.account));
        type(*sheet, "keyField", QString::fromUtf8(testCase.key));
        // A spy records only what is emitted after its construction, so it has to exist before the
        // click.
        QSignalSpy accepted(sheet.get(), &QDialog::accepted);
        saveButton(*sheet)->click();

        ASSERT_TRUE(m_saved);
        ASSERT_EQ(m_saved->size(), 1u);
        const OTPAuthURI& token = m_saved->front();
        EXPECT_EQ(token, testCase.expected);
        // The expected account takes these three values from the same defaults, so the comparison
        // above would still pass if a default changed. Only the literal values here would notice.
        EXPECT_EQ(token.algorithm, OTPAlgorithm::sha1);
        EXPECT_EQ(token.digits, 6);
        EXPECT_EQ(token.period, 30);
        EXPECT_EQ(accepted.count(), 1);
    }
}

// A key field that begins with the otpauth scheme, in any case, is read line by line as links. The
// broken second line is dropped without stopping the third, and the first account gets its issuer
// from its own label, "Example:bob", not from the issuer field.
TEST_F(AddCodeViewTest, PastedLinksAreReadAsALinkListWhateverTheOtherFieldsHold)
{
    auto sheet = makeSheet(AddDraft::manual());
    type(*sheet, "issuerField", QStringLiteral("Ignored"));
    // A QLineEdit keeps pasted line breaks out of typing, so the list goes in as text.
    sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))
        ->setText(QStringLiteral("OTPAUTH://totp/Example:bob?secret=JBFHX9CSUMMI2IFV\n"
                                 "otpauth://totp/Broken?secret=!!\n"
                                 "otpauth://totp/carol?secret=JBFHX9CSUMMI2IFV"));
    saveButton(*sheet)->click();

    ASSERT_TRUE(m_saved);
    ASSERT_EQ(m_saved->size(), 2u);
    EXPECT_EQ((*m_saved)[0].accountName, "bob");
    EXPECT_EQ((*m_saved)[0].issuer, "Example");
    EXPECT_EQ((*m_saved)[1].accountName, "carol");
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(AddCodeViewTest, InputThatGivesNoAccountShowsItsErrorAndKeepsTheSheetOpen)
{
    struct Case {
        const char* account;
        const char* key;
        const char* message;
    };
    const char* notALink = "This isn\u2019t a valid otpauth URI.";
    // The second case has two faults, and the missing name is the one reported, so the account is
    // checked before the key. "----====" has nothing left once separators and padding are gone,
    // and the digit 1 is outside the Base32 alphabet of A to Z and 2 to 7.
    const Case cases[] = {
        { "", "JBFHX9CSUMMI2IFV", "The label has no account name." },
        { "", "!!!", "The label has no account name." },
        { "alice", "----====", "The secret isn\u2019t valid Base32." },
        { "alice", "JBSWY3DP1", "The secret isn\u2019t valid Base32." },
        { "alice", "otpauth", notALink },
        { "alice", "otpauth://hotp/alice?secret=JBSWY3DP", notALink },
        // A Base32 key that happens to begin with these letters is taken for a link.
        { "alice", "OtPaUtHAAAAAAAAA", notALink },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        m_saved.reset();
        auto sheet = makeSheet(AddDraft::manual());
        type(*sheet, "accountField", QString::fromUtf8(testCase.account));
        type(*sheet, "keyField", QString::fromUtf8(testCase.key));
        saveButton(*sheet)->click();

        EXPECT_FALSE(m_saved);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(error(*sheet), QString::fromUtf8(testCase.message));
        // The key stays as typed, so it can be corrected without entering it again.
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))->text(),
            QString::fromUtf8(testCase.key));
    }
}

TEST_F(AddCodeViewTest, AFailedSaveShowsTheLatestErrorUntilASaveSucceeds)
{
    auto sheet = makeSheet(AddDraft::manual());
    type(*sheet, "accountField", QStringLiteral("alice"));
    type(*sheet, "keyField", QStringLiteral("JBFHX9CSUMMI2IFV"));

    m_failure = VaultError::Case::readOnlyVault;
    saveButton(*sheet)->click();
    EXPECT_EQ(error(*sheet).toStdString(), VaultError::message(VaultError::Case::readOnlyVault));
    // A different failure from the first, so a label that kept its old message would not pass.
    m_failure = VaultError::Case::invalidVault;
    saveButton(*sheet)->click();
    EXPECT_EQ(error(*sheet).toStdString(), VaultError::message(VaultError::Case::invalidVault));
    EXPECT_TRUE(sheet->isVisible());

    // The callback cleared m_failure during the second click, so this third one saves with no
    // further setup.
    saveButton(*sheet)->click();
    EXPECT_TRUE(m_saved);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(AddCodeViewTest, SaveNeedsAKeyWhenTypingAndAnAccountWhenImporting)
{
    auto manual = makeSheet(AddDraft::manual());
    EXPECT_FALSE(saveButton(*manual)->isEnabled());
    type(*manual, "keyField", QStringLiteral(" \t "));
    EXPECT_FALSE(saveButton(*manual)->isEnabled());
    // One character is enough, although the account is still empty: the button only asks whether
    // there is a key, and the other faults are reported on the click.
    type(*manual, "keyField", QStringLiteral("J"));
    EXPECT_TRUE(saveButton(*manual)->isEnabled());

    // The second argument counts unreadable entries and the third duplicates. Here 0 and 2 give a
    // footer with the duplicates line alone.
    auto empty = makeSheet(AddDraft::importing({}, 0, 2));
    EXPECT_EQ(empty->windowTitle(), "Import Codes");
    EXPECT_FALSE(saveButton(*empty)->isEnabled());
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("importFooter"))->text(),
        "Duplicates skipped (2)");
    empty->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(m_saved);
}

TEST_F(AddCodeViewTest, AnImportListsItsAccountsAndSavesThemAsTheyAre)
{
    const std::vector<OTPAuthURI> tokens
        = { manualAccount("Example", "alice"), manualAccount(std::nullopt, "bob") };
    auto sheet = makeSheet(AddDraft::importing(tokens, 3, 0));
    const auto* list = sheet->findChild<QTreeWidget*>(QStringLiteral("importList"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The names as they came (drawn inside isolates, IsolatingItemDelegate); "Account" is the
    // sheet's own word.
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Example"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("alice"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Account");
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("bob"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importFooter"))->text(),
        "Unreadable entries skipped (3)");

    saveButton(*sheet)->click();
    ASSERT_TRUE(m_saved);
    // Equality with the input also shows that "Account" is only displayed: bob is saved with no
    // issuer.
    EXPECT_EQ(*m_saved, tokens);
}

TEST_F(AddCodeViewTest, APasteLongerThanAFieldHoldsIsRefusedWholeAndSaid)
{
    // A megabyte of a setup key: cut to what the field holds, it would still pass for a key.
    QString key;
    // Adds 16 characters a round and stops at exactly 1,000,000, since 62,500 rounds of 16 make
    // that number.
    while (key.size() < 1000 * 1000) {
        key += QStringLiteral("JBFHX9CSUMMI2IFV");
    }
    const struct {
        const char* field;
        const char* label;
    } fields[] = {
        { "issuerField", "Service" },
        { "accountField", "Account name" },
        { "keyField", "Setup key or otpauth link" },
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.field);
        m_saved.reset();
        auto sheet = makeSheet(AddDraft::manual());
        auto* edit = sheet->findChild<QLineEdit*>(QString::fromLatin1(field.field));
        // Text already in the field shows that a refused paste neither replaces it nor adds to it.
        type(*sheet, field.field, QStringLiteral("ab"));
        QApplication::clipboard()->setText(key);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), QStringLiteral("ab"));
        EXPECT_EQ(error(*sheet), FieldCapacity::message(QString::fromLatin1(field.label)));

        // What fits is taken whole, up to the last character the field holds; one more is not.
        edit->clear();
        QApplication::clipboard()->setText(key.left(FieldCapacity::characters));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text().size(), FieldCapacity::characters);
        // The field is now exactly full, so a typed character has to be turned away just as a
        // paste is.
        QTest::keyClick(edit, Qt::Key_A);
        EXPECT_EQ(edit->text().size(), FieldCapacity::characters);
    }

    // Nothing cut short is ever saved: the refused key leaves nothing to save.
    auto sheet = makeSheet(AddDraft::manual());
    type(*sheet, "accountField", QStringLiteral("alice"));
    QApplication::clipboard()->setText(key);
    QTest::keyClick(
        sheet->findChild<QLineEdit*>(QStringLiteral("keyField")), Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(saveButton(*sheet)->isEnabled());
    // Return triggers a dialog's default button, so the keyboard route to saving is tried as well
    // as the button's state.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(m_saved);
    QApplication::clipboard()->clear();
}

TEST_F(AddCodeViewTest, ALongErrorIsWrappedAndShownWhole)
{
    // A name without a space, which wrapping between words alone cannot break.
    const std::string name(60, 'W');
    // Built from the same arguments as the exception thrown further down, so the label can be
    // compared with the full message.
    const std::string disk = VaultFileError(VaultFileError::Case::diskFull,
        VaultFileError::Subject::vault, VaultFileError::Action::save, ENOSPC, name)
                                 .what();
    const std::string tooLarge = VaultFileError(VaultFileError::Case::tooLarge,
        VaultFileError::Subject::vault, VaultFileError::Action::save, 0, name)
                                     .what();

    // Told with the preview, over a long list of accounts.
    std::vector<OTPAuthURI> tokens(40, manualAccount("Example", "alice"));
    auto preview = makeSheet(AddDraft::importing(tokens, 0, 0, tooLarge));
    expectWhollyShown(*preview);

    // Told after a save failed, in a sheet laid out before the message came.
    auto typing = std::make_unique<AddCodeView>(
        AddDraft::manual(), [&name](const std::vector<OTPAuthURI>&) {
            // Thrown from a callback of its own because the one in makeSheet can only throw
            // VaultError.
            throw VaultFileError(VaultFileError::Case::diskFull, VaultFileError::Subject::vault,
                VaultFileError::Action::save, ENOSPC, name);
        });
    typing->show();
    type(*typing, "accountField", QStringLiteral("alice"));
    type(*typing, "keyField", QStringLiteral("JBFHX9CSUMMI2IFV"));
    saveButton(*typing)->click();
    // Zero-width spaces give a long word places to wrap without being seen. They are taken out
    // before the comparison, as the exception's own text is the reference.
    EXPECT_EQ(error(*typing).remove(QChar(0x200B)).toStdString(), disk);
    expectWhollyShown(*typing);
}

} // namespace
} // namespace tallykeep
