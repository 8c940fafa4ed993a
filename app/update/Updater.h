// Updater: "Check for Updates…" without a platform update framework. It is offered only when the
// Info dictionary names an https feed and the feed's 32-byte Ed25519 public key. A check reads
// the feed over https through the program's one transport (sent once, no redirect followed, its
// reply bounded, aborted after 20 seconds of silence and 60 seconds in all), trusts it only when
// its signature verifies under that key, and tells whether a newer version exists; the download
// page then opens in the browser. The updater never downloads or runs code itself.
//
// The feed and its signature are read by UpdateFeed (core/update/); "version" is one to four
// dot-separated decimal numbers, "downloadPage" an https URL with a host.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class HTTPSTransport;
class InfoDictionary;

struct UpdateConfiguration {
    // The feed URL exactly as configured.
    QString feedURL;
    std::array<std::uint8_t, 32> publicKey {};

    // Absent unless the feed URL's scheme, as written, is exactly "https" and the key is padded
    // standard Base64 of exactly 32 bytes.
    static std::optional<UpdateConfiguration> fromInfo(const InfoDictionary& info);
};

struct UpdateCheck {
    enum class Outcome {
        upToDate,
        available,
        // The feed could not be read, was not signed by the configured key, or made no sense.
        failed,
    };

    Outcome outcome = Outcome::failed;
    // The newest version and where to get it, when one is available.
    QString version;
    QUrl downloadPage;

    bool operator==(const UpdateCheck&) const = default;
};

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

public:
    // Opens a URL in the user's browser (QDesktopServices::openUrl in the application).
    using URLOpener = std::function<bool(const QUrl&)>;

    static constexpr std::size_t maxFeedSize = 64 * 1024;

    // Null when updates are not configured (or there is no transport); the menu then has no
    // update command. transport is the program's one transport.
    static std::unique_ptr<Updater> configured(const InfoDictionary& info,
        std::shared_ptr<HTTPSTransport> transport, QString currentVersion, URLOpener openURL,
        QObject* parent = nullptr);

    // transport must not be null.
    Updater(UpdateConfiguration configuration, std::shared_ptr<HTTPSTransport> transport,
        QString currentVersion, URLOpener openURL, QObject* parent = nullptr);
    // Aborts a check in flight, which then ends as failed.
    ~Updater() override;

    // False while a check runs.
    bool canCheck() const noexcept { return !m_checking; }

    // Never throws. A call while another check runs fails at once.
    QCoro::Task<UpdateCheck> checkForUpdates();

    // Opens the download page of an available update in the browser; false when there is none
    // or the browser could not be started.
    bool openDownloadPage(const UpdateCheck& check) const;

signals:
    void canCheckChanged(bool canCheck);

private:
    QCoro::Task<UpdateCheck> fetchAndVerify();
    UpdateCheck verdictOn(std::string_view feed) const;
    void setChecking(bool checking);

    UpdateConfiguration m_configuration;
    std::shared_ptr<HTTPSTransport> m_transport;
    QString m_currentVersion;
    URLOpener m_openURL;
    // Cancelled as the updater goes, so that its request does not run on without it.
    CancellationSource m_lifetime;
    bool m_checking = false;
};

} // namespace tallykeep
