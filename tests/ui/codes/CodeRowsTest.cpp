// The code rows: what they show at the list's tick, copying with its "Copied" feedback, the
// remove action and its confirmation, the current row after a removal and an addition, and the
// search that filters them. The rows keep time by the harness's clock, which only the tests move.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

#include "CodesHarness.h"
#include "codes/CodeListModel.h"
#include "common/IsolatedText.h"
#include "common/MessagePage.h"
#include "errors/VaultError.h"

namespace tallykeep {
namespace {

using namespace CodesTesting;
using namespace std::chrono_literals;

void clickRow(QListView* list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Whether the last character of the text is drawn after everything before it, as it would be
// if nothing in the text reordered it.
bool lastCharacterStaysLast(const QString& text)
{
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    const int last = static_cast<int>(text.size()) - 1;
    const qreal lastX = line.cursorToX(last);
    for (int position = 0; position < last; ++position) {
        if (line.cursorToX(position) > lastX) {
            return false;
        }
    }
    return true;
}

QMenu* openRowMenu(const CodesHarness& harness, int row)
{
    QListView* list = harness.list();
    const QPoint position = list->visualRect(list->model()->index(row, 0)).center();
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position));
    QApplication::sendEvent(list->viewport(), &event);
    for (QMenu* menu : harness.view().findChildren<QMenu*>(QStringLiteral("rowMenu"))) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

TEST(CodeRowsTest, RowsShowTheAccountTheCodeAndTheSecondsLeftOfTheLatestTick)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice"), link("bob") }), 59s);

    auto rows = harness.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].headline, isolated(QStringLiteral("bob")));
    EXPECT_FALSE(rows[0].subheadline);
    EXPECT_EQ(rows[1].headline, isolated(QStringLiteral("GitHub")));
    EXPECT_EQ(rows[1].subheadline, isolated(QStringLiteral("alice")));
    for (const auto& row : rows) {
        EXPECT_EQ(row.code, "287082");
        EXPECT_EQ(row.status, "1s");
    }

    // The next period begins; the rows follow at the next tick of the timeline, not before.
    harness.clock().advance(999ms);
    EXPECT_EQ(harness.rows()[0].code, "287082");
    harness.clock().advance(1ms);
    EXPECT_EQ(harness.rows()[0].code, "359152");
    EXPECT_EQ(harness.rows()[1].status, "30s");
    harness.clock().advance(10s);
    EXPECT_EQ(harness.rows()[1].status, "20s");
}

TEST(CodeRowsTest, ANewCodeShowsAsItsPeriodBeginsWhenTheRowsWereBuiltMidSecond)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice") }), 59400ms);
    ASSERT_EQ(harness.rows()[0].code, "287082");

    harness.clock().advance(599ms);
    EXPECT_EQ(harness.rows()[0].code, "287082");
    EXPECT_EQ(harness.rows()[0].status, "1s");
    harness.clock().advance(1ms);
    EXPECT_EQ(harness.rows()[0].code, "359152");
    EXPECT_EQ(harness.rows()[0].status, "30s");
    harness.clock().advance(1s);
    EXPECT_EQ(harness.rows()[0].status, "29s");
}

TEST(CodeRowsTest, EveryCodeAndItsSecondsStayInsideTheListAtTheDefaultAndTheMinimumSize)
{
    std::vector<std::string> links;
    for (int index = 0; index < 20; ++index) {
        links.push_back(link("Example%20Corporation%20Worldwide:someone" + std::to_string(index)
            + "%40example.com"));
    }
    CodesHarness harness(vaultWith(links));
    struct Case {
        QSize size;
    };
    // The window's default and minimum sizes.
    const Case cases[] = { { { 540, 620 } }, { { 460, 480 } } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.size.width());
        harness.view().resize(testCase.size);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
        QApplication::processEvents();
        QListView* list = harness.list();
        ASSERT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // The row draws its code against its right edge, which must be in the visible viewport.
        const int viewportWidth = list->viewport()->width();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            EXPECT_GE(rect.left(), 0);
            EXPECT_LE(rect.right(), viewportWidth - 1) << "row " << row;
        }
    }
}

// The regions of the viewport's paints since the last take.
class PaintRecorder : public QObject {
public:
    QRegion take() { return std::exchange(m_painted, {}); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            m_painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QRegion m_painted;
};

qint64 area(const QRegion& region)
{
    qint64 total = 0;
    for (const QRect& rect : region) {
        total += qint64(rect.width()) * rect.height();
    }
    return total;
}

TEST(CodeRowsTest, ATickRepaintsOnlyTheSecondsAndOnceAPeriodTheCodesLeavingTheRowsAsDrawnWhole)
{
    std::vector<std::string> links;
    for (int index = 0; index < 6; ++index) {
        links.push_back(link("Issuer" + std::to_string(index) + ":someone"));
    }
    CodesHarness harness(vaultWith(links), 58s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    QWidget* viewport = harness.list()->viewport();
    QScreen* screen = harness.view().screen();
    const auto pixels = [&] {
        QApplication::processEvents();
        return screen->grabWindow(harness.view().winId()).toImage();
    };
    PaintRecorder recorder;
    viewport->installEventFilter(&recorder);
    pixels();
    recorder.take();
    const qint64 rowsArea = qint64(viewport->width())
        * harness.list()->visualRect(harness.list()->model()->index(0, 0)).height() * 6;

    // Second 59: the seconds change; second 60: a new period, the codes too.
    for (const bool newPeriod : { false, true }) {
        SCOPED_TRACE(newPeriod);
        harness.clock().advance(1s);
        const QImage ticked = pixels();
        ASSERT_FALSE(ticked.isNull());
        const QRegion painted = recorder.take();
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_LT(area(painted), rowsArea / (newPeriod ? 4 : 8));
        // What the tick left on screen is what painting the rows whole gives.
        viewport->repaint();
        EXPECT_TRUE(pixels() == ticked) << "the tick left pixels that a whole repaint changes";
        recorder.take();
    }
    EXPECT_EQ(harness.rows()[0].code, "359152");
}

TEST(CodeRowsTest, ClickingARowCopiesTheCodeOfTheClickAndShowsCopiedUntilTheFeedbackEnds)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice"), link("bob") }), 59s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));

    // A period has ended since the rows were drawn: the click copies the new code.
    harness.clock().setWallTime(std::chrono::system_clock::time_point(60s));
    EXPECT_EQ(harness.rows()[1].code, "287082");
    clickRow(harness.list(), 1);
    EXPECT_EQ(harness.pasteboard().contents(), QStringLiteral("359152"));
    // What is copied is what the rows show from the click on.
    EXPECT_EQ(harness.rows()[0].code, "359152");
    EXPECT_EQ(harness.rows()[1].status, "Copied");
    EXPECT_NE(harness.rows()[0].status, "Copied");

    harness.clock().advance(500ms);
    clickRow(harness.list(), 0);
    EXPECT_EQ(harness.rows()[0].status, "Copied");
    EXPECT_NE(harness.rows()[1].status, "Copied");

    // The second click started the feedback afresh: 1.6 seconds from it, not from the first.
    harness.clock().advance(CodesView::copiedFeedback - 1ms);
    EXPECT_EQ(harness.rows()[0].status, "Copied");
    harness.clock().advance(1ms);
    // The latest tick, two seconds after the rows were built, showed second 62.
    EXPECT_EQ(harness.rows()[0].status, "28s");
    // The feedback ends long before the clipboard is cleared.
    EXPECT_EQ(harness.pasteboard().contents(), QStringLiteral("359152"));
}

TEST(CodeRowsTest, RemovingACodeAsksFirstInTheWordsOfTheVaultsDestination)
{
    struct Case {
        const char* vault;
        const char* message;
    };
    const Case cases[] = {
        { "onDevice", "The code will be removed from this vault." },
        { "googleCloud",
            "The code will also be removed from devices connected to this vault when they "
            "sync." },
        { "managedEditor",
            "The code will also be removed from devices connected to this vault when they "
            "sync." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.vault);
        CodesHarness harness(VaultFixtures::validVault(testCase.vault));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
        ASSERT_EQ(harness.rows().size(), 1u);

        QMenu* menu = openRowMenu(harness, 0);
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Remove Code");
        menu->actions()[0]->trigger();
        menu->close();

        QMessageBox* confirmation = waitForMessage(harness, "removeConfirmation");
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->text(), "Remove verification code?");
        EXPECT_EQ(confirmation->informativeText(), testCase.message);
        confirmation->findChild<QPushButton*>(QStringLiteral("removeCodeButton"))->click();
        EXPECT_TRUE(harness.vault().codes().empty());
        EXPECT_EQ(harness.page(), "emptyPage");
    }
}

TEST(CodeRowsTest, ARemovalTheVaultRefusesShowsItsErrorInTheAlert)
{
    CodesHarness harness(VaultFixtures::validVault("onDevice"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    QMenu* menu = openRowMenu(harness, 0);
    ASSERT_TRUE(menu);
    menu->actions()[0]->trigger();
    menu->close();
    QMessageBox* confirmation = waitForMessage(harness, "removeConfirmation");
    ASSERT_TRUE(confirmation);

    // Meanwhile the vault became a share this device may only read.
    harness.rewriteVault(VaultFixtures::validVault("participant"));
    harness.vault().reload();
    confirmation->findChild<QPushButton*>(QStringLiteral("removeCodeButton"))->click();

    QMessageBox* alert = waitForMessage(harness, "errorAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn\u2019t complete the operation"));
    EXPECT_EQ(alert->informativeText().toStdString(),
        VaultError::message(VaultError::Case::readOnlyVault));
    EXPECT_EQ(harness.rows().size(), 1u);
}

TEST(CodeRowsTest, AfterARemovalTheRowInItsPlaceIsCurrentWithTheFocusStillInTheList)
{
    struct Case {
        const char* name;
        const char* query;
        int removed;
        const char* current;
    };
    const Case cases[] = {
        { "a row in the middle", "", 1, "charlie" },
        { "the first row", "", 0, "bravo" },
        { "the last row", "", 3, "charlie" },
        // alpha, charlie and delta match.
        { "a row of a search", "l", 1, "delta" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CodesHarness harness(
            vaultWith({ link("alpha"), link("bravo"), link("charlie"), link("delta") }));
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
        QTest::keyClicks(harness.view().findChild<QLineEdit*>(QStringLiteral("searchField")),
            QString::fromLatin1(testCase.query));
        QListView* list = harness.list();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(testCase.removed, 0));

        QMenu* menu = openRowMenu(harness, testCase.removed);
        ASSERT_TRUE(menu);
        menu->actions()[0]->trigger();
        menu->close();
        const QPointer<QMessageBox> confirmation = waitForMessage(harness, "removeConfirmation");
        ASSERT_TRUE(confirmation);
        confirmation->findChild<QPushButton*>(QStringLiteral("removeCodeButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation.isNull(); }));
        // The desktop gives the window back its keys once the dialog is gone.
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));

        EXPECT_TRUE(list->hasFocus());
        const QModelIndex current = list->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(harness.delegate()->texts(current).headline,
            isolated(QString::fromLatin1(testCase.current)));
        EXPECT_TRUE(list->selectionModel()->isSelected(current));
    }
}

TEST(CodeRowsTest, AnAddedCodeBecomesCurrentAndIsScrolledIntoView)
{
    // Twenty accounts of one issuer, more than the list shows at once; the new ones sort last.
    std::vector<std::string> links;
    for (int index = 0; index < 20; ++index) {
        links.push_back(link("Alpha:someone" + std::to_string(index)));
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString twoLinks = folder.filePath(QStringLiteral("links.txt"));
    {
        QFile file(twoLinks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(link("Zulu:erin") + "\n" + link("Yankee:frank")));
    }

    enum class Way { typed, imported };
    struct Case {
        const char* name;
        Way way;
        const char* query;
        // The headline of the current row after the sheet saved.
        const char* current;
    };
    const Case cases[] = {
        { "one typed setup key", Way::typed, "", "Zulu" },
        // The first of those added, in the list's order.
        { "several imported", Way::imported, "", "Yankee" },
        // Hidden by the search, the new code leaves the current row where it was.
        { "one the search hides", Way::typed, "someone", "Alpha" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CodesHarness harness(vaultWith(links));
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
        QTest::keyClicks(harness.view().findChild<QLineEdit*>(QStringLiteral("searchField")),
            QString::fromLatin1(testCase.query));
        QListView* list = harness.list();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(3, 0));
        const QModelIndex before = list->currentIndex();
        const CodeRowDelegate::RowTexts beforeTexts = harness.delegate()->texts(before);

        if (testCase.way == Way::typed) {
            QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
        } else {
            harness.intake().importFile(twoLinks);
        }
        AddCodeView* sheet = waitForSheet(harness);
        ASSERT_TRUE(sheet);
        if (testCase.way == Way::typed) {
            QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("issuerField")), "Zulu");
            QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("accountField")), "erin");
            QTest::keyClicks(
                sheet->findChild<QLineEdit*>(QStringLiteral("keyField")), "JBSWY3DPEHPK3PXP");
        }
        sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        ASSERT_FALSE(harness.sheet());
        QApplication::processEvents();

        const QModelIndex current = list->currentIndex();
        ASSERT_TRUE(current.isValid());
        const CodeRowDelegate::RowTexts texts = harness.delegate()->texts(current);
        EXPECT_EQ(texts.headline, isolated(QString::fromLatin1(testCase.current)));
        if (*testCase.query != '\0') {
            EXPECT_EQ(texts.subheadline, beforeTexts.subheadline);
        }
        EXPECT_TRUE(list->selectionModel()->isSelected(current));
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(current)));
    }
}

TEST(CodeRowsTest, AReaderSeesTheCodesButCannotRemoveAddOrImport)
{
    CodesHarness harness(VaultFixtures::validVault("participant"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    ASSERT_EQ(harness.rows().size(), 1u);

    EXPECT_FALSE(openRowMenu(harness, 0));
    EXPECT_FALSE(harness.view().findChild<QToolButton*>(QStringLiteral("addButton"))->isEnabled());
    harness.intake().openURL(QString::fromStdString(link("Example:new")));
    EXPECT_FALSE(harness.sheet());
    // Refused with a word, never dropped.
    EXPECT_TRUE(harness.messageBox("errorAlert"));
}

TEST(CodeRowsTest, NamesAreShownIsolatedButSearchedAndCopiedAsStored)
{
    // An issuer that begins with a right-to-left override, an account name that ends with one.
    CodesHarness harness(vaultWith({ link("%E2%80%AEGitHub:alice%E2%80%AE") }), 59s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    const QString override(QChar(0x202E));
    ASSERT_EQ(harness.vault().codes()[0].token.issuer, "\u202EGitHub");
    const auto rows = harness.rows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].subheadline);
    for (const QString& shown : { rows[0].headline, *rows[0].subheadline }) {
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(lastCharacterStaysLast(QLatin1Char('a') + shown + QLatin1Char('z')));
    }

    auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
    // Typed as a user would paste it: QTest types only ASCII.
    search->insert(override + QStringLiteral("git"));
    EXPECT_EQ(harness.rows().size(), 1u);
    clickRow(harness.list(), 0);
    EXPECT_EQ(harness.pasteboard().contents(), QStringLiteral("287082"));

    // The query a search found nothing for, shown between quotes.
    search->clear();
    search->insert(override + QStringLiteral("zzz"));
    ASSERT_EQ(harness.page(), "noResultsPage");
    const QString shown = harness.view()
                              .findChild<MessagePage*>(QStringLiteral("noResultsPage"))
                              ->titleLabel()
                              ->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x201D)));
    EXPECT_TRUE(lastCharacterStaysLast(shown)) << shown.toStdString();
}

// The row as the delegate paints it whole at the list's width, neither selected nor current.
QImage paintedRow(const CodesHarness& harness, int row)
{
    QListView* list = harness.list();
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.widget = list;
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(option.palette.color(QPalette::Base));
    QPainter painter(&image);
    harness.delegate()->paint(&painter, option, index);
    return image;
}

TEST(CodeRowsTest, NamesWithLineBreaksArePaintedOnOneLineAsWithSpacesAndKeptAsStored)
{
    // Each line break as a link or another computer's vault brings it, in the issuer and in an
    // account name too long for the row, which is elided.
    const char* const breaks[]
        = { "%0A", "%0D%0A", "%0D", "%0B", "%0C", "%C2%85", "%E2%80%A8", "%E2%80%A9" };
    const auto linkWith = [](const std::string& lineBreak) {
        return link("Bank%20of" + lineBreak + "the%20North:someone" + lineBreak
            + "with%20a%20name%20far%20too%20long%20for%20one%20row%20of%20the%20list%20at%20any"
              "%20width%20the%20window%20may%20have%40example.com");
    };
    std::vector<std::string> links { linkWith("%20") };
    for (const char* lineBreak : breaks) {
        links.push_back(linkWith(lineBreak));
    }
    CodesHarness harness(vaultWith(links));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    const QString issuer = QStringLiteral("Bank of the North");
    const QString account = QStringLiteral("someone with a name far too long for one row of the "
                                           "list at any width the window may have@example.com");
    const auto* model = qobject_cast<const CodeListModel*>(harness.list()->model());
    ASSERT_EQ(model->rowCount(), int(links.size()));
    int spacedRow = 0;
    while (model->code(spacedRow).token.issuer != issuer.toStdString()) {
        ASSERT_LT(++spacedRow, model->rowCount());
    }
    const QImage spaced = paintedRow(harness, spacedRow);
    const auto rows = harness.rows();
    for (int row = 0; row < model->rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rows[row].headline, isolated(issuer));
        EXPECT_EQ(rows[row].subheadline, isolated(account));
        EXPECT_EQ(model->index(row).data(Qt::AccessibleTextRole).toString(),
            issuer + QStringLiteral(", ") + account);
        EXPECT_TRUE(paintedRow(harness, row) == spaced) << "not painted as with spaces";
    }
    std::vector<std::string> stored;
    for (const CodeEntry& entry : harness.vault().local().document.entries) {
        stored.emplace_back(*entry.uri);
    }
    std::sort(stored.begin(), stored.end());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(stored, links);
}

// The headlines of the codes listed, as stored: the rows show them isolated.
QStringList searchHeadlines(CodesHarness& harness)
{
    QStringList texts;
    for (const auto& row : harness.rows()) {
        texts << row.headline.mid(1, row.headline.size() - 2);
    }
    return texts;
}

// A query typed into the search field, and the codes it lists (none: "No Results").
struct SearchCase {
    const char* query;
    QStringList headlines;
};

void expectSearches(CodesHarness& harness, const std::vector<SearchCase>& cases)
{
    auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
    for (const SearchCase& testCase : cases) {
        SCOPED_TRACE(testCase.query);
        search->clear();
        QTest::keyClicks(search, QString::fromUtf8(testCase.query));
        EXPECT_EQ(harness.page().toStdString(),
            testCase.headlines.isEmpty() ? "noResultsPage" : "codeList");
        EXPECT_EQ(searchHeadlines(harness).join(u'|').toStdString(),
            testCase.headlines.join(u'|').toStdString());
    }
}

TEST(CodeRowsTest, SearchKeepsAccountsWhoseNameOrIssuerContainsTheQueryInAnyCaseOrAccent)
{
    CodesHarness harness(vaultWith({ link("Soci%C3%A9t%C3%A9%20G%C3%A9n%C3%A9rale:%C3%A9mile"),
        link("GitHub:alice"), link("bob") }));
    expectSearches(harness,
        {
            { "SOCIETE", { QStringLiteral("Soci\u00E9t\u00E9 G\u00E9n\u00E9rale") } },
            { "emi", { QStringLiteral("Soci\u00E9t\u00E9 G\u00E9n\u00E9rale") } },
            { "gIt", { QStringLiteral("GitHub") } },
            // A space is a query like any other, not an empty one.
            { " ", { QStringLiteral("Soci\u00E9t\u00E9 G\u00E9n\u00E9rale") } },
            { "b", { QStringLiteral("bob"), QStringLiteral("GitHub") } },
            { "",
                { QStringLiteral("bob"), QStringLiteral("GitHub"),
                    QStringLiteral("Soci\u00E9t\u00E9 G\u00E9n\u00E9rale") } },
            { "zzz", {} },
        });
}

TEST(CodeRowsTest, SearchFindsNamesWithLineBreaksByTheOneLineTextTheirRowsShow)
{
    CodesHarness harness(vaultWith({ link("Bank%20of%0Athe%20North:alice"),
        link("Credit%0D%0AUnion%20East:carol"), link("Savings%E2%80%A9and%20Loans:dave"),
        link("Trust%0BFund:ivan"), link("erin%0Aat%20work"), link("Mail:frank%0D%0Aat%20home"),
        link("grace%E2%80%A8on%20call"), link("heidi%E2%80%A9in%20the%20lab") }));
    expectSearches(harness,
        {
            // In the issuer: LF, CR LF, U+2029 and VT.
            { "Bank of the North", { QStringLiteral("Bank of the North") } },
            { "credit union", { QStringLiteral("Credit Union East") } },
            { "savings and loans", { QStringLiteral("Savings and Loans") } },
            { "trust fund", { QStringLiteral("Trust Fund") } },
            // In the account name: LF, CR LF, U+2028 and U+2029.
            { "erin at work", { QStringLiteral("erin at work") } },
            { "frank at home", { QStringLiteral("Mail") } },
            { "grace on call", { QStringLiteral("grace on call") } },
            { "heidi in the", { QStringLiteral("heidi in the lab") } },
            // The break is one space between its neighbours, a CR LF too, and joins nothing else.
            { "credit  union", {} },
            { "bank the", {} },
            { "of north", {} },
        });

    // A break in the query, as a field keeps a pasted one when nothing makes it a space, is the
    // space the field draws, whichever break the name holds.
    auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
    search->clear();
    search->insert(QStringLiteral("credit\nunion"));
    EXPECT_EQ(harness.page().toStdString(), "codeList");
    EXPECT_EQ(searchHeadlines(harness).join(u'|').toStdString(), "Credit Union East");
}

} // namespace
} // namespace tallykeep
