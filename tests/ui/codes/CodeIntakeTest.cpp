// How codes come in besides typing: picked files and opened links, through the codes view's
// intake: the size limit of text files, text that is not UTF-8, images with several QR codes, the
// preview's counts, which links are taken, and the links held for a sheet with typed text.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "CodesHarness.h"
#include "MigrationPayloadBuilder.h"
#include "QRFixtures.h"
#include "codes/CodeFileImport.h"

namespace tallykeep {
namespace {

using namespace CodesTesting;

// Feeds picked files and opened links to the intake of a CodesHarness and reads what comes up: an
// AddCodeView listing the accounts to import, or an error alert. The fixture's vault starts with
// inVault alone, so that link counts as a duplicate while newOne and newTwo count as new. Files
// are written to a temporary folder that lasts as long as the fixture. Cases that share the
// harness close their sheet or alert before the next one, so that each wait finds its own result.
const std::string inVault = link("GitHub:alice");
const std::string newOne = link("Example:bob");
const std::string newTwo = link("Example:carol");

class CodeIntakeTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // The file is closed when the QFile goes out of scope, so all bytes are on disk before a
    // caller can import the path.
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // A fatal assertion needs a function that returns void, so a failure here is recorded and
        // the helper carries on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString writeQRCodes(const QString& name, const std::vector<std::string>& texts) const
    {
        constexpr int side = 300;
        // Each code gets a square of 300 pixels in one row: three texts make a picture of 900 by
        // 300, the third starting at x = 600. With no texts the minimum of one square leaves a
        // blank 300 by 300 picture instead of one without width.
        QRFixtures::GrayPicture picture(side * std::max<int>(1, texts.size()), side);
        for (std::size_t index = 0; index < texts.size(); ++index) {
            QRFixtures::drawQRCode(picture, texts[index], side * static_cast<int>(index), 0, side);
        }
        // QImage uses these pixels without copying them, so the picture must live until the image
        // is saved. The fourth argument gives the bytes per row, one per pixel; without it QImage
        // would expect rows padded to four bytes.
        const QImage image(picture.pixels.data(), picture.width, picture.height, picture.width,
            QImage::Format_Grayscale8);
        const QString path = m_folder.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // isVisibleTo asks whether the label would show if the sheet did, so the result doesn't depend
    // on the sheet being on screen. A hidden footer reads as an empty string.
    static QString footer(AddCodeView* sheet)
    {
        const auto* label = sheet->findChild<QLabel*>(QStringLiteral("importFooter"));
        return label->isVisibleTo(sheet) ? label->text() : QString();
    }

    // Declared before the harness and so destroyed after it: the files stay in place while the
    // harness exists.
    QTemporaryDir m_folder;
    CodesHarness m_harness { vaultWith({ inVault }) };
};

// An export link of one account, its scheme written in capitals.
std::string upperCaseExportLink()
{
    using test::MigrationPayloadBuilder;
    const std::string link
        = MigrationPayloadBuilder().addEntry(MigrationPayloadBuilder::entry("s1", "dave")).link();
    // Only the scheme is exchanged, for one of equal length; everything after it keeps its case.
    return "OTPAUTH-MIGRATION" + link.substr(std::string_view("otpauth-migration").size());
}

// Lines of links, then as many line breaks as make up the size.
QByteArray textOfSize(const std::vector<std::string>& lines, qsizetype size)
{
    QByteArray bytes;
    for (const std::string& line : lines) {
        bytes += QByteArray::fromStdString(line) + '\n';
    }
    // Line breaks add no links, so the file reaches the wanted size with the same accounts in it.
    // The lines, with one break each, must not already be longer than the size.
    bytes += QByteArray(size - bytes.size(), '\n');
    return bytes;
}

TEST_F(CodeIntakeTest, ATextFileIsReadUpToTheSizeLimitAndRefusedOneByteBeyond)
{
    const QString fits = writeFile(
        QStringLiteral("fits.txt"), textOfSize({ newOne }, CodeFileImport::textSizeLimit));
    m_harness.intake().importFile(fits);
    AddCodeView* sheet = waitForSheet(m_harness);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->draft().tokens.size(), 1u);
    sheet->close();

    // One line break more than the file above is the only difference, so the refusal can come from
    // the size alone.
    const QString tooLarge = writeFile(
        QStringLiteral("large.txt"), textOfSize({ newOne }, CodeFileImport::textSizeLimit + 1));
    m_harness.intake().importFile(tooLarge);
    QMessageBox* alert = waitForMessage(m_harness, "errorAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), "This file is too large to import.");
}

TEST_F(CodeIntakeTest, ATextFileThatIsNotUTF8GivesTheReadingError)
{
    const QString text = QString::fromStdString(newOne);
    // FF FE is the byte order mark of little-endian UTF-16. Neither byte can occur in UTF-8, so
    // the text is invalid from its first byte.
    QByteArray utf16("\xFF\xFE", 2);
    // The size counts 16-bit units, hence two bytes for each.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    m_harness.intake().importFile(writeFile(QStringLiteral("links.txt"), utf16));

    QMessageBox* alert = waitForMessage(m_harness, "errorAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("The file \u201Clinks.txt\u201D couldn\u2019t be opened because it "
                       "isn\u2019t UTF-8 text."));
    EXPECT_FALSE(m_harness.sheet());
}

TEST_F(CodeIntakeTest, ThePreviewListsTheNewAccountsAndCountsDuplicatesAndUnreadableOnes)
{
    struct Case {
        const char* name;
        QString path;
        std::size_t newTokens;
        QString footer;
    };
    // In the second case five lines give two new accounts: inVault and the repeated newOne are the
    // two duplicates, and the broken link is counted as unreadable. The last case shows that a
    // file with nothing new still opens the preview, with an empty list and a footer, and not an
    // alert.
    const Case cases[] = {
        { "image with three QR codes",
            writeQRCodes(QStringLiteral("three.png"), { newOne, inVault, newTwo }), 2,
            QStringLiteral("Duplicates skipped (1)") },
        { "text with a malformed link and a repeat",
            writeFile(QStringLiteral("links.txt"),
                QByteArray::fromStdString(newOne + "\n" + inVault + "\n" + newTwo + "\n"
                    + "otpauth://totp/Broken?secret=not-base32!\n" + newOne + "\n")),
            2, QStringLiteral("Duplicates skipped (2)\nUnreadable entries skipped (1)") },
        { "only accounts the vault holds",
            writeFile(QStringLiteral("known.txt"), QByteArray::fromStdString(inVault)), 0,
            QStringLiteral("Duplicates skipped (1)") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_harness.intake().importFile(testCase.path);
        AddCodeView* sheet = waitForSheet(m_harness);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowTitle(), "Import Codes");
        EXPECT_EQ(sheet->draft().tokens.size(), testCase.newTokens);
        EXPECT_EQ(footer(sheet), testCase.footer);
        sheet->close();
    }
}

TEST_F(CodeIntakeTest, AnImportTheVaultCouldNotOpenAgainIsRefusedInThePreview)
{
    // A vault of 15 MB, and a text file of two links of 1 MB: over what a vault may hold.
    CodesHarness harness(VaultFixtures::vaultOfSize(15 * 1000 * 1000));
    std::string text;
    // Two different account numbers make two different links, so neither is dropped as a repeat of
    // the other.
    for (std::size_t account = 100; account < 102; ++account) {
        text += *VaultFixtures::longCodeEntry(account, 1000 * 1000).uri + "\n";
    }
    harness.intake().importFile(
        writeFile(QStringLiteral("large.txt"), QByteArray::fromStdString(text)));
    AddCodeView* sheet = waitForSheet(harness);
    ASSERT_TRUE(sheet);
    // The accounts are still listed: the refusal appears beside them in the preview and doesn't
    // replace it.
    EXPECT_EQ(sheet->draft().tokens.size(), 2u);
    const auto* error = sheet->findChild<QLabel*>(QStringLiteral("errorLabel"));
    EXPECT_TRUE(error->isVisibleTo(sheet));
    EXPECT_TRUE(error->text().contains(QStringLiteral("can\u2019t take this change")))
        << error->text().toStdString();
    // The refusal is known before any save is tried, so Save is off although there are two
    // accounts to add.
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
    sheet->close();
}

TEST_F(CodeIntakeTest, FilesWithoutSupportedCodesExplainWhy)
{
    const QString noCodes = QStringLiteral(
        "The QR code, link, or file doesn\u2019t contain supported verification codes.");
    struct Case {
        const char* name;
        QString path;
        QString message;
    };
    // The first two cases tell an image without a code from one whose code was read but holds no
    // account. The bytes in noise.bin get the error for images, while the text file with a broken
    // link gets the general one.
    const Case cases[] = {
        { "image without a QR code", writeQRCodes(QStringLiteral("blank.png"), {}),
            QStringLiteral("No QR code found in the image.") },
        { "QR code of a web address",
            writeQRCodes(QStringLiteral("web.png"), { "https://example.com/" }), noCodes },
        { "text of malformed links",
            writeFile(QStringLiteral("broken.txt"), "otpauth://hotp/A?secret=JBSWY3DP\n"),
            noCodes },
        { "bytes that are no image", writeFile(QStringLiteral("noise.bin"), "\x01\x02\x03"),
            QStringLiteral("The image can\u2019t be read.") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_harness.intake().importFile(testCase.path);
        QMessageBox* alert = waitForMessage(m_harness, "errorAlert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->informativeText(), testCase.message);
        // Left open, this alert could be taken for the next case's.
        alert->close();
    }
}

TEST_F(CodeIntakeTest, SavingThePreviewAddsItsNewAccountsToTheVault)
{
    const QByteArray links = QByteArray::fromStdString(newOne + "\n" + inVault);
    m_harness.intake().importFile(writeFile(QStringLiteral("links.txt"), links));
    AddCodeView* sheet = waitForSheet(m_harness);
    ASSERT_TRUE(sheet);
    sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();

    EXPECT_FALSE(m_harness.sheet());
    // One account from the start and one from the file; the link the vault already held adds
    // nothing.
    EXPECT_EQ(m_harness.vault().codes().size(), 2u);
    EXPECT_EQ(m_harness.rows().size(), 2u);
}

TEST_F(CodeIntakeTest, ALinkWaitsForASheetWithTypedTextAndReplacesAnEmptyOne)
{
    auto* menu = m_harness.view().findChild<QMenu*>(QStringLiteral("addMenu"));
    // Opens the sheet for typing and enters the account name, if there is one. With an empty name
    // the sheet stays untouched, which is the state a link may replace.
    const auto typingSheet = [&](const char* account) {
        // The action is picked by its position, so a change in the order of the menu breaks this
        // test.
        menu->actions()[1]->trigger();
        AddCodeView* sheet = waitForSheet(m_harness);
        if (sheet && *account) {
            QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("accountField")), account);
        }
        return sheet;
    };

    // Nothing typed yet: the link's sheet takes its place at once.
    QPointer<AddCodeView> empty = typingSheet("");
    ASSERT_TRUE(empty);
    m_harness.intake().openURL(QString::fromStdString(newOne));
    // Both halves are needed: there may be no sheet for a moment during the exchange, or still the
    // old one. The QPointer turns null if the old sheet is deleted, so it is never compared as a
    // dangling pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness.sheet() && m_harness.sheet() != empty; }));
    EXPECT_TRUE(m_harness.sheet()->draft().isImport);
    m_harness.sheet()->reject();
    // The sheet has to be gone before the menu is used again, or the next wait could find this
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.sheet(); }));

    QPointer<AddCodeView> typing = typingSheet("erin");
    ASSERT_TRUE(typing);
    m_harness.intake().openURL(QString::fromStdString(newOne));
    m_harness.intake().openURL(QString::fromStdString(newTwo));
    // Gives a wrongly timed replacement the chance to happen before the checks that the typed text
    // is still there.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_harness.sheet(), typing.data());
    EXPECT_EQ(typing->findChild<QLineEdit*>(QStringLiteral("accountField"))->text(), "erin");

    // Each link is offered in turn once the sheet before it closes.
    typing->reject();
    for (const std::string account : { "bob", "carol" }) {
        SCOPED_TRACE(account);
        // Called again and again while waiting, at times with no sheet open, so the pointer is
        // tested first. Exactly one account is required: the two held links must not be merged
        // into one import.
        const auto offered = [&] {
            AddCodeView* sheet = m_harness.sheet();
            return sheet && sheet->draft().isImport && sheet->draft().tokens.size() == 1
                && sheet->draft().tokens[0].accountName == account;
        };
        ASSERT_TRUE(QTest::qWaitFor(offered));
        m_harness.sheet()->reject();
    }
    // After carol no link is left; a sheet offered once too often would come up here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_harness.sheet());
}

TEST_F(CodeIntakeTest, OnlyOtpauthLinksOfAnyCaseThatTheSignInClientLeavesAreImported)
{
    std::vector<QString> offered;
    // Returning true claims the link. The handler records each link it is asked about, so the test
    // can see that otpauth links pass through it too before they are imported.
    m_harness.intake().setSignInURLHandler([&offered](const QString& url) {
        offered.push_back(url);
        return url.startsWith(QStringLiteral("com.example.signin:"));
    });
    struct Case {
        std::string url;
        bool opensSheet;
    };
    // The third and fifth links contain "otpauth" but don't begin with it, so a search anywhere in
    // the text would wrongly let them through. The fourth belongs to neither side and is dropped
    // without an alert.
    const Case cases[] = {
        { "OTPAUTH://totp/Example:bob?secret=" + std::string(rfcSecret), true },
        { upperCaseExportLink(), true },
        { "https://example.com/otpauth://totp/x?secret=JBSWY3DP", false },
        { "tallykeep://invite/#code", false },
        { "com.example.signin:/oauth?otpauth", false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        const QString url = QString::fromStdString(testCase.url);
        m_harness.intake().openURL(url);
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.back(), url);
        // Checked straight after openURL with no wait, so the sheet for a link must be there when
        // the call returns.
        EXPECT_EQ(m_harness.sheet() != nullptr, testCase.opensSheet);
        EXPECT_FALSE(m_harness.messageBox("errorAlert"));
        if (AddCodeView* sheet = m_harness.sheet()) {
            EXPECT_EQ(sheet->draft().tokens.size(), 1u);
            sheet->close();
        }
    }
}

} // namespace
} // namespace tallykeep
