// CheckForUpdatesCommand: see the header. The check runs detached from the menu: its result is
// shown only while the window that asked still exists.
#include "update/CheckForUpdatesCommand.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "info/InfoDictionary.h"
#include "runtime/CancellationToken.h"
#include "runtime/TaskHandle.h"

namespace tallykeep {
namespace {

// Puts an update command into a Help menu and turns the result of a check into a message box. The
// updater drives the action: canCheck decides whether it is enabled, and a trigger starts a task
// that awaits the updater's check and passes the result to showOutcome. That task holds the
// updater and the window only as QPointers, since either may be destroyed while it is suspended.
// The box can outlast the task, so it reaches the updater through a QPointer of its own.
void showOutcome(Updater& controller, const UpdateCheck& check, QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("updateOutcome"));
    // open() below returns at once and no pointer to the box is kept, so it frees itself on
    // closing; if the window is destroyed first, the box goes with it as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString::fromUtf8(CheckForUpdatesCommand::checkTitle));
    switch (check.outcome) {
    case UpdateCheck::Outcome::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You\u2019re up to date."));
        box->setInformativeText(QStringLiteral("Tallykeep %1 is the newest version.")
                                    .arg(QCoreApplication::applicationVersion()));
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        break;
    case UpdateCheck::Outcome::available: {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Tallykeep %1 is available.").arg(check.version));
        box->setInformativeText(
            QStringLiteral("You have %1.").arg(QCoreApplication::applicationVersion()));
        QPushButton* download
            = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        // The click comes after this function has returned, so the handler owns a copy of the
        // check and tests whether the updater still exists.
        QPointer<Updater> guarded(&controller);
        QObject::connect(download, &QPushButton::clicked, box, [guarded, check] {
            if (guarded) {
                guarded->openDownloadPage(check);
            }
        });
        break;
    }
    case UpdateCheck::Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Couldn\u2019t check for updates."));
        box->setInformativeText(
            QStringLiteral("The update information could not be read or verified."));
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        break;
    }
    box->open();
}

} // namespace

std::unique_ptr<Updater> CheckForUpdatesCommand::configured(const InfoDictionary& info,
    std::shared_ptr<HTTPSTransport> transport, const QString& currentVersion,
    Updater::URLOpener openURL)
{
    return Updater::configured(info, std::move(transport), currentVersion, std::move(openURL));
}

CheckForUpdatesCommand::CheckForUpdatesCommand(
    Updater& controller, QMenuBar& menuBar, QWidget* window)
    : QObject(&menuBar)
    , m_controller(controller)
    , m_window(window)
{
    QMenu* help = menuBar.addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    m_action = help->addAction(QString::fromUtf8(checkTitle));
    m_action->setObjectName(QStringLiteral("checkForUpdatesAction"));
    // The signal reports only later changes, so the present state has to be read once here.
    m_action->setEnabled(m_controller.canCheck());
    connect(&m_controller, &Updater::canCheckChanged, m_action, &QAction::setEnabled);
    connect(m_action, &QAction::triggered, this, &CheckForUpdatesCommand::checkForUpdates);
}

void CheckForUpdatesCommand::checkForUpdates()
{
    if (!m_controller.canCheck()) {
        return;
    }
    // The task receives copies of the pointers and not this command, so it does not depend on the
    // command's lifetime.
    TaskHandle::start(
        &CheckForUpdatesCommand::runCheck, QPointer<Updater>(&m_controller), m_window);
}

QCoro::Task<void> CheckForUpdatesCommand::runCheck(
    CancellationToken cancellation, QPointer<Updater> controller, QPointer<QWidget> window)
{
    static_cast<void>(cancellation);
    if (!controller) {
        co_return;
    }
    const UpdateCheck check = co_await controller->checkForUpdates();
    // Both are tested again after the await: if the window was destroyed meanwhile, the result is
    // dropped without a box.
    if (controller && window) {
        showOutcome(*controller, check, window);
    }
}

} // namespace tallykeep
