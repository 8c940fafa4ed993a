// The "Vaults" sheet on the real library: the rows and their checkmark, switching, creating and
// copying vaults, and the alert that keeps the sheet open when the library refuses.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "LibraryHarness.h"
#include "SeenColour.h"
#include "SpokenNames.h"
#include "codes/FieldCapacity.h"
#include "common/IsolatedText.h"
#include "common/ScreenColours.h"
#include "kit/ElidedLabel.h"
#include "picker/VaultPickerView.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Builds a vault library through the harness, shows a VaultPickerView over it, and checks both
// what the sheet displays and which vault the library ends up with. open() adds the vaults, makes
// the library, shows the sheet and finds its controls by object name. The tests then click, type
// or press keys, and read the outcome from m_library and from the sheet's visibility, result or
// alert. Tests that need other vaults or a fixed size build a picker of their own instead of
// calling open().
class VaultPickerTest : public ::testing::Test {
protected:
    // The sheet as the window shows it, over a library of Personal (with codes) and Work.
    void open(const LocalVault& personal = VaultFixtures::vaultWithCodes(2))
    {
        m_harness.addVault("Personal", personal);
        m_harness.addVault("Work");
        m_library = m_harness.makeLibrary();
        m_picker = std::make_unique<VaultPickerView>(*m_library);
        // QDialog::open() shows the sheet and returns at once; exec() would hold the test here
        // until the sheet closed.
        m_picker->open();
        // findChild gives null when no child has that type and object name, so renaming a control
        // in the view breaks every test that goes through open().
        m_rows = m_picker->findChild<QListWidget*>(QStringLiteral("vaultRows"));
        m_name = m_picker->findChild<QLineEdit*>(QStringLiteral("nameField"));
        m_create = m_picker->findChild<QPushButton*>(QStringLiteral("createButton"));
        m_copy = m_picker->findChild<QPushButton*>(QStringLiteral("copyButton"));
    }

    // As shown, names isolated.
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < m_rows->count(); ++row) {
            QWidget* widget = m_rows->itemWidget(m_rows->item(row));
            QString name = widget->findChild<QLabel*>(QStringLiteral("vaultName"))->text();
            // The label's presence alone counts as the checkmark, whether or not it is visible. A
            // row that kept a hidden one would be reported as checked.
            if (widget->findChild<QLabel*>(QStringLiteral("checkmark"))) {
                name += QStringLiteral(" \u2713");
            }
            names << name;
        }
        return names;
    }

    void clickRow(int row)
    {
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list itself. The offset puts it 80 pixels right of the row's centre.
        const QRect area = m_rows->visualItemRect(m_rows->item(row));
        QTest::mouseClick(m_rows->viewport(), Qt::LeftButton, {}, area.center() + QPoint(80, 0));
    }

    // Null while no alert is up, so callers check the pointer before reading from it.
    QMessageBox* alert() const
    {
        return m_picker->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    }

    // Members are destroyed in reverse order: the sheet goes before the library it was built over,
    // and the library before its harness. Keep these three in this order.
    LibraryHarness m_harness;
    std::unique_ptr<VaultLibrary> m_library;
    std::unique_ptr<VaultPickerView> m_picker;
    // Owned by the sheet and null until open() runs; a test with its own picker must look its
    // controls up itself.
    QListWidget* m_rows = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_copy = nullptr;
};

TEST_F(VaultPickerTest, ListsTheVaultsInCatalogOrderWithTheSelectedOneChecked)
{
    open();
    EXPECT_EQ(m_picker->windowTitle(), QStringLiteral("Vaults"));
    // open() selects nothing itself, so the check on Personal is the library's own starting
    // selection.
    EXPECT_EQ(rowNames(),
        QStringList({ isolated(QStringLiteral("Personal")) + QStringLiteral(" \u2713"),
            isolated(QStringLiteral("Work")) }));
    EXPECT_TRUE(m_rows->item(0)->isSelected());
}

TEST_F(VaultPickerTest, TheKeyboardStartsOnTheSelectedVaultAndReturnSwitchesVaults)
{
    m_harness.addVault("Personal");
    m_harness.addVault("Work");
    m_harness.addVault("Family");
    m_library = m_harness.makeLibrary();
    // The middle vault of three is selected, so the expected row 1 cannot be mistaken for a list
    // that simply starts on row 0. Down then leads to row 2, Family.
    m_library->select(m_library->catalog()->vaults.at(1));
    VaultPickerView picker(*m_library);
    picker.show();
    // A widget has keyboard focus only in the active window, so without this wait hasFocus() could
    // fail for reasons unrelated to the picker.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    auto* rows = picker.findChild<QListWidget*>(QStringLiteral("vaultRows"));
    EXPECT_TRUE(rows->hasFocus());
    EXPECT_EQ(rows->currentRow(), 1);

    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(m_library->selected()->summary().name, "Family");
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(VaultPickerTest, EveryControlTabReachesHasANameAScreenReaderSays)
{
    open();
    m_picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_picker.get()));
    // Something typed, so that Create is enabled and in the round too.
    m_name->setText(QStringLiteral("Family"));
    m_rows->setFocus();

    // The rows, the name field, Create, Copy and Done.
    const QList<QWidget*> reached = controlsTabReaches(8);
    EXPECT_EQ(reached.size(), 5);
    for (QWidget* control : reached) {
        EXPECT_TRUE(hasSpokenName(control));
    }
}

TEST_F(VaultPickerTest, LongNamesEndInAnEllipsisAndTheCheckmarkStaysInViewWithoutSidewaysScrolling)
{
    // 64 characters, among enough vaults that the list scrolls.
    const std::string longName = "Wide " + std::string(53, 'W') + " Vault";
    // 5 for "Wide ", 53 W's and 6 for " Vault" make 64.
    ASSERT_EQ(longName.size(), 64U);
    m_harness.addVault(longName);
    for (int vault = 1; vault < 30; ++vault) {
        // The first 60 characters end in " V"; a space and a number from 1 to 29 bring the name to
        // 62 or 63, so the names differ and none is longer than the first.
        m_harness.addVault(longName.substr(0, 60) + " " + std::to_string(vault));
    }
    m_library = m_harness.makeLibrary();
    VaultPickerView picker(*m_library);
    picker.resize(VaultPickerView::minimumWidth, VaultPickerView::minimumHeight);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    auto* rows = picker.findChild<QListWidget*>(QStringLiteral("vaultRows"));
    QWidget* viewport = rows->viewport();
    // The widget's whole rectangle must lie inside the viewport, so a row or checkmark cut off at
    // an edge counts as out of view.
    const auto inView = [viewport](const QWidget* widget) {
        return viewport->rect().contains(
            QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    };

    QWidget* row = rows->itemWidget(rows->item(0));
    const auto* check = row->findChild<QLabel*>(QStringLiteral("checkmark"));
    const auto* label = row->findChild<QLabel*>(QStringLiteral("vaultName"));
    ASSERT_NE(check, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(inView(check));
    EXPECT_TRUE(inView(label));
    EXPECT_FALSE(rows->horizontalScrollBar()->isVisible());
    // The cast gives null for a plain QLabel, which fails the check below instead of crashing it.
    const auto* elided = qobject_cast<const ElidedLabel*>(label);
    EXPECT_TRUE(elided && elided->shownText().contains(QChar(0x2026)));
    // The whole name stays with the row: its tooltip and what a screen reader reads.
    const QString name = QString::fromStdString(longName);
    // The tooltip is displayed, so it carries the isolated form; a screen reader gets the bare
    // name.
    EXPECT_EQ(rows->item(0)->toolTip(), isolated(name));
    EXPECT_EQ(rows->item(0)->data(Qt::AccessibleTextRole).toString(), name);
    EXPECT_EQ(label->accessibleName(), name);

    // The arrow keys move through the list, which follows them up and down, never sideways.
    for (int press = 0; press < rows->count(); ++press) {
        // From row 0 of 30, 29 presses reach the last row and the thirtieth must stay there. Right
        // is pressed at every row because it is the key that could scroll the list sideways.
        QTest::keyClick(rows, Qt::Key_Down);
        QTest::keyClick(rows, Qt::Key_Right);
    }
    EXPECT_EQ(rows->currentRow(), rows->count() - 1);
    EXPECT_TRUE(inView(rows->itemWidget(rows->currentItem())));
    EXPECT_EQ(rows->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(rows->horizontalScrollBar()->isVisible());
    QTest::keyClick(rows, Qt::Key_Home);
    EXPECT_TRUE(inView(check));
}

TEST_F(VaultPickerTest, ANameLongerThanTheFieldHoldsIsRefusedWithAMessageUntilTheNextEdit)
{
    open();
    QTest::keyClicks(m_name, QStringLiteral("Family"));
    QApplication::clipboard()->setText(QString(1000 * 1000, QLatin1Char('x')));
    QTest::keyClick(m_name, Qt::Key_V, Qt::ControlModifier);
    // The paste is refused as a whole: no part of it is cut to fit and added to what was typed.
    EXPECT_EQ(m_name->text(), QStringLiteral("Family"));
    const auto* refused = m_picker->findChild<QLabel*>(QStringLiteral("nameRefused"));
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->text(), FieldCapacity::message(QStringLiteral("Vault name")));

    QTest::keyClick(m_name, Qt::Key_Backspace);
    EXPECT_FALSE(refused->isVisible());
    // The clipboard is shared by the whole application, so the million characters would otherwise
    // still be there for later tests.
    QApplication::clipboard()->clear();
}

TEST_F(VaultPickerTest, ClickingARowSelectsThatVaultAndCloses)
{
    open();
    clickRow(1);
    EXPECT_EQ(m_library->selected()->summary().name, "Work");
    EXPECT_FALSE(m_picker->isVisible());
    EXPECT_EQ(m_picker->result(), QDialog::Accepted);
}

TEST_F(VaultPickerTest, ClickingTheSelectedRowClosesAndChangesNothing)
{
    open();
    AuthenticatorVault* selected = m_library->selected();
    clickRow(0);
    // Compares the vault objects, not their names, so replacing the vault by another of the same
    // name would fail too.
    EXPECT_EQ(m_library->selected(), selected);
    EXPECT_FALSE(m_picker->isVisible());
}

TEST_F(VaultPickerTest, ABlankNameCreatesNothingByButtonOrReturn)
{
    open();
    for (const char* typed : { "", "   " }) {
        SCOPED_TRACE(typed);
        m_name->setText(QString::fromUtf8(typed));
        EXPECT_FALSE(m_create->isEnabled());
        EXPECT_FALSE(m_copy->isEnabled());
        // Return is tried separately because it could reach the create action without going
        // through the disabled button.
        QTest::keyClick(m_name, Qt::Key_Return);
        EXPECT_TRUE(m_picker->isVisible());
        EXPECT_EQ(m_library->catalog()->vaults.size(), 2U);
    }
}

TEST_F(VaultPickerTest, ReturnCreatesAVaultUnderTheTrimmedNameAndSelectsIt)
{
    open();
    QTest::keyClicks(m_name, "  Family  ");
    QTest::keyClick(m_name, Qt::Key_Return);

    EXPECT_FALSE(m_picker->isVisible());
    ASSERT_EQ(m_library->catalog()->vaults.size(), 3U);
    EXPECT_EQ(m_library->selected()->summary().name, "Family");
    // No codes may come along from Personal, which was selected when the vault was created; that
    // is what Copy is for.
    EXPECT_TRUE(m_library->selected()->codes().empty());
}

TEST_F(VaultPickerTest, CopyIsOfferedOnlyForAVaultThatMayBeCopied)
{
    open(LocalVault {});
    EXPECT_TRUE(m_copy->isHidden());
    EXPECT_TRUE(m_picker->findChild<QLabel*>(QStringLiteral("copyFooter"))->isHidden());

    // Work holds no codes either; Personal gains some while the sheet is open.
    m_library->selected()->add({ OTPAuthURI::parse(VaultFixtures::codeEntry(1).uri.value()) });
    // Nothing since add() has reopened the sheet or run the event loop, so the change must have
    // reached the sheet by the time add() returned.
    EXPECT_FALSE(m_copy->isHidden());
    EXPECT_FALSE(m_picker->findChild<QLabel*>(QStringLiteral("copyFooter"))->isHidden());
}

TEST_F(VaultPickerTest, TheCopyFooterKeepsTheContrastOfSecondaryText)
{
    open();
    const auto* footer = m_picker->findChild<QLabel*>(QStringLiteral("copyFooter"));
    ASSERT_FALSE(footer->isHidden());
    const QColor text = footer->palette().color(QPalette::Active, footer->foregroundRole());
    for (const auto background : { QPalette::Window, QPalette::Base }) {
        const QColor behind = m_picker->palette().color(QPalette::Active, background);
        // Contrast is measured on the colour seenOver() gives for the text on this background, not
        // on the raw palette colour.
        EXPECT_GE(ScreenColours::contrast(seenOver(text, behind), behind),
            ScreenColours::minimumContrast);
    }
}

TEST_F(VaultPickerTest, CopyMakesASelectedVaultWithTheSameCodes)
{
    open();
    QTest::keyClicks(m_name, "Personal copy");
    QTest::mouseClick(m_copy, Qt::LeftButton);

    EXPECT_FALSE(m_picker->isVisible());
    AuthenticatorVault* copy = m_library->selected();
    EXPECT_EQ(copy->summary().name, "Personal copy");
    // The two codes come from open()'s default for Personal.
    EXPECT_EQ(copy->codes().size(), 2U);
}

TEST_F(VaultPickerTest, AFailedActionShowsTheAlertAndKeepsTheSheetAndSelection)
{
    open();
    AuthenticatorVault* selected = m_library->selected();
    // The catalog can no longer be written: its key cannot be read.
    m_harness.keychain.items.answer(FakeKeychainBackend::Operation::copyData, -25308);

    // The keychain is made to fail only after open(), so the library and sheet start normally and
    // the failure meets the switch to Work.
    clickRow(1);

    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Couldn\u2019t open the vault"));
    // The keychain's message, then what to do about the locked keyring on a line of its own.
    EXPECT_TRUE(box->informativeText().startsWith(
        QStringLiteral("The local vault couldn\u2019t be accessed (Keychain -25308).\n")));
    EXPECT_EQ(m_picker->error(), box->informativeText());

    box->buttons().first()->click();
    // Dismissing the alert must clear the error as well, while the sheet stays open for another
    // try.
    EXPECT_EQ(m_picker->error(), std::nullopt);
    EXPECT_TRUE(m_picker->isVisible());
    EXPECT_EQ(m_library->selected(), selected);
}

} // namespace
} // namespace tallykeep
