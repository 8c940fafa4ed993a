// CheckForUpdatesCommand: the "Check for Updates…" menu command. It exists only when the Info
// dictionary configures an https update feed and its 32-byte signing key; the check itself and
// what it reports belong to the updater, this command only starts it and shows the outcome.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"
#include "update/Updater.h"

class QAction;
class QMenuBar;
class QWidget;

namespace tallykeep {

class InfoDictionary;

class CheckForUpdatesCommand : public QObject {
    Q_OBJECT

public:
    static constexpr const char* checkTitle = "Check for Updates\u2026";

    // The updater, started, or null when updates are not configured: no feed, a feed whose
    // scheme is not exactly "https", or a key that is not Base64 of 32 bytes. Decided once.
    static std::unique_ptr<Updater> configured(const InfoDictionary& info,
        std::shared_ptr<HTTPSTransport> transport, const QString& currentVersion,
        Updater::URLOpener openURL);

    // Adds the command to the menu bar's "Help" menu; the outcome of a check is shown over
    // window. The controller must outlive this object.
    CheckForUpdatesCommand(Updater& controller, QMenuBar& menuBar, QWidget* window);

    QAction* action() const noexcept { return m_action; }

private:
    void checkForUpdates();
    static QCoro::Task<void> runCheck(
        CancellationToken cancellation, QPointer<Updater> controller, QPointer<QWidget> window);

    Updater& m_controller;
    QPointer<QWidget> m_window;
    QAction* m_action = nullptr;
};

} // namespace tallykeep
