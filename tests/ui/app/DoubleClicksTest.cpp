// A double click presses a button once, and its second click acts on nothing the first click put
// under the pointer: a button that stays, one that took the place of the one clicked, a button or
// a list row of the window below a sheet the first click closed, a check box; and the new
// computer of an iCloud vault, whose "Restore Vault" gives way to "Show Recovery Key". Each
// double click is a person's: the window system's press and release, then, once the first click
// has done what it does, the second press and release at the same place within the double-click
// time, each to the window that stands under the pointer by then. The program's rules are the
// ones its application object installs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "FakeHTTPSTransport.h"
#include "LibraryHarness.h"
#include "SharingHarness.h"
#include "app/AuthenticatorApp.h"
#include "backup/BackupView.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "codes/CodesView.h"
#include "vault/AuthenticatorVault.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

// The first of the windows, front to back, that is on screen at the point.
QWidget* windowAt(const QPoint& global, const std::vector<QWidget*>& frontToBack)
{
    for (QWidget* window : frontToBack) {
        if (window->isVisible() && window->frameGeometry().contains(global)) {
            return window;
        }
    }
    return nullptr;
}

// A person's double click at the point: the second click once the first has done what it does.
void doubleClick(const QPoint& global, const std::vector<QWidget*>& windowsFrontToBack,
    const std::function<bool()>& firstClickDone)
{
    // Far enough from any earlier click that they make no double click together.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    const int time = QTest::lastMouseTimestamp;
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons, int at) {
        QWidget* window = windowAt(global, windowsFrontToBack);
        ASSERT_NE(window, nullptr) << "nothing under the pointer";
        QWindow* handle = window->windowHandle();
        qt_handleMouseEvent(handle, handle->mapFromGlobal(global), global, buttons, Qt::LeftButton,
            type, Qt::NoModifier, at);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, time);
    send(QEvent::MouseButtonRelease, Qt::NoButton, time + 10);
    ASSERT_TRUE(QTest::qWaitFor(firstClickDone, 20000)) << "the first click did nothing";
    send(QEvent::MouseButtonPress, Qt::LeftButton, time + 20);
    send(QEvent::MouseButtonRelease, Qt::NoButton, time + 30);
    QTest::lastMouseTimestamp = time + 30 + QTest::mouseDoubleClickInterval;
    QApplication::processEvents();
}

QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A window of its own, away from the program's, with the control at its own size: a check box
// takes a click only on its box and its text.
std::unique_ptr<QWidget> windowWith(QWidget* content)
{
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(content, 0, Qt::AlignCenter);
    window->setGeometry(700, 100, 300, 200);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

class DoubleClicksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
        m_app = std::make_unique<AuthenticatorApp>(
            InfoDictionary(nlohmann::json::object()), [this] { return m_harness.makeLibrary(); },
            m_harness.pasteboard, m_harness.clock, std::make_shared<FakeHTTPSTransport>(),
            [](const QUrl&) { return true; });
        m_app->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_app->vaultWindow()->codesView(); }));
    }

    // The vault picker's row of the vault shown, over the second code row of the window; a click
    // on a code row copies it.
    void doubleClickAVaultOverACode(bool codeClickedBefore)
    {
        VaultWindow* vaults = m_app->vaultWindow();
        auto* list = vaults->codesView()->findChild<QListView*>(QStringLiteral("codeList"));
        const QModelIndex code = list->model()->index(1, 0);
        if (codeClickedBefore) {
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, {}, list->visualRect(code).center());
        }
        const std::int64_t copies = m_harness.clipboard.changeCount();

        vaults->showVaults();
        QDialog* picker = vaults->sheetView();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        auto* rows = picker->findChild<QListWidget*>(QStringLiteral("vaultRows"));
        const QPoint vaultRow
            = rows->viewport()->mapToGlobal(rows->visualItemRect(rows->item(0)).center());
        const QPoint codeRow = list->viewport()->mapToGlobal(list->visualRect(code).center());
        picker->move(picker->pos() + codeRow - vaultRow);
        doubleClick(codeRow, { picker, m_app->window() },
            [vaults] { return vaults->sheetView() == nullptr; });
        EXPECT_EQ(m_harness.clipboard.changeCount(), copies);
    }

    LibraryHarness m_harness;
    std::unique_ptr<AuthenticatorApp> m_app;
};

TEST_F(DoubleClicksTest, TheSecondClickPressesNothingTheFirstPutUnderThePointer)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "a button that stays",
            [] {
                auto* button = new QPushButton(QStringLiteral("Add"));
                int clicks = 0;
                QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
                const auto window = windowWith(button);
                doubleClick(centreOf(button), { window.get() }, [&] { return clicks == 1; });
                EXPECT_EQ(clicks, 1);
            } },
        { "a check box",
            [] {
                auto* box = new QCheckBox(QStringLiteral("Keep on this device"));
                const auto window = windowWith(box);
                doubleClick(centreOf(box), { window.get() }, [box] { return box->isChecked(); });
                EXPECT_TRUE(box->isChecked());
            } },
        { "a button that took the place of the one clicked",
            [] {
                auto* pages = new QStackedWidget;
                auto* restore = new QPushButton(QStringLiteral("Restore Vault"));
                auto* show = new QPushButton(QStringLiteral("Show Recovery Key"));
                pages->addWidget(restore);
                pages->addWidget(show);
                QObject::connect(restore, &QPushButton::clicked,
                    [pages, show] { pages->setCurrentWidget(show); });
                int shown = 0;
                QObject::connect(show, &QPushButton::clicked, [&shown] { ++shown; });
                const auto window = windowWith(pages);
                const QPoint pointer = centreOf(restore);
                doubleClick(pointer, { window.get() }, [&] {
                    return show->isVisible() && show->rect().contains(show->mapFromGlobal(pointer));
                });
                EXPECT_EQ(shown, 0);
            } },
        { "a button of the window below a sheet the first click closed",
            [] {
                auto* remove = new QPushButton(QStringLiteral("Remove Code"));
                int removed = 0;
                QObject::connect(remove, &QPushButton::clicked, [&removed] { ++removed; });
                const auto window = windowWith(remove);
                QDialog sheet(window.get());
                sheet.setWindowModality(Qt::WindowModal);
                auto* done = new QPushButton(QStringLiteral("Done"), &sheet);
                QObject::connect(done, &QPushButton::clicked, &sheet, &QDialog::accept);
                sheet.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
                sheet.move(sheet.pos() + centreOf(remove) - centreOf(done));
                doubleClick(centreOf(done), { &sheet, window.get() },
                    [&sheet] { return !sheet.isVisible(); });
                EXPECT_EQ(removed, 0);
            } },
        { "a code row below the vault picker's row the first click chose",
            [this] { doubleClickAVaultOverACode(false); } },
        // The list would take the second release alone for a click on the row it last pressed.
        { "the code row clicked last, below the vault picker's row",
            [this] { doubleClickAVaultOverACode(true); } },
    };
    for (const auto& [place, doubleClickThere] : cases) {
        SCOPED_TRACE(place);
        doubleClickThere();
    }
}

// The new computer of an iCloud vault restores it: "Restore Vault", clicked twice, restores once,
// and the recovery key that "Show Recovery Key" in its place would show stays hidden.
TEST_F(DoubleClicksTest, RestoringTheVaultOnAnotherComputerShowsNoRecoveryKey)
{
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer added { service, world, "alice" };
    owner.signIn("alice@example.org");
    AuthenticatorVault& ownerVault
        = owner.vault(owner.addVault("Personal", VaultFixtures::vaultWithCodes(2)));
    owner.finish(ownerVault.enableBackup(VaultDestination::cloudKit));
    ownerVault.cancelPendingSync();
    added.signIn("alice@example.org");
    AuthenticatorVault& addedVault = added.vault(added.addVault("Personal"));

    // The new computer's backup screen, and "Add This Device" on it.
    auto& backup = added.show(
        new BackupView(addedVault, added.library(), *added.services, std::nullopt, [] {}));
    auto* destination = screen::find<QComboBox>(&backup, "destinationPicker");
    ASSERT_NE(destination, nullptr);
    const int iCloud = destination->findText(QStringLiteral("iCloud"));
    ASSERT_GE(iCloud, 0);
    destination->setCurrentIndex(iCloud);
    emit destination->activated(iCloud);
    screen::click(&backup, "addThisDeviceLink");
    CloudKitAddDeviceView* adding = nullptr;
    screen::waitUntil([&] {
        adding = added.stack()->findChild<CloudKitAddDeviceView*>();
        return adding != nullptr && adding->isVisible();
    });
    ASSERT_NE(adding, nullptr);
    screen::click(adding, "requestButton");
    screen::settle(*adding);
    screen::click(adding, "copyRequestButton");
    const QString request = added.clipboard.contents().value_or(QString());

    auto& approve = owner.show(new CloudKitApproveDeviceView(ownerVault, *owner.services));
    screen::paste(&approve, "pastedCode", request);
    screen::click(&approve, "reviewButton");
    screen::settle(approve);
    screen::click(&approve, "approveButton");
    screen::settle(approve);
    ASSERT_TRUE(approve.approvalCode().has_value());

    screen::paste(adding, "pastedCode", QString::fromStdString(*approve.approvalCode()));
    screen::layOut();
    auto* restore = screen::find<QPushButton>(adding, "restoreButton");
    const QPoint pointer = centreOf(restore);
    QPushButton* toggle = nullptr;
    doubleClick(pointer, { added.stack() }, [&] {
        toggle = screen::find<QPushButton>(&backup, "toggleRecoveryKeyButton");
        return added.stack()->findChild<CloudKitAddDeviceView*>() == nullptr && toggle
            && toggle->isVisible() && toggle->rect().contains(toggle->mapFromGlobal(pointer));
    });
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(addedVault.local().document, ownerVault.local().document);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Recovery Key"));
    EXPECT_FALSE(screen::shown(&backup, "recoveryKeyLabel"));
}

} // namespace
} // namespace tallykeep
