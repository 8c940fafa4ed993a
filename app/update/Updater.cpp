// The update check: one https request, an Ed25519 signature check, a version comparison.
#include "update/Updater.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

#include "common/Base64.h"
#include "common/URIComponents.h"
#include "info/InfoDictionary.h"
#include "update/UpdateFeed.h"

namespace tallykeep {

namespace {

bool isHTTPS(const std::string& text, bool needsHost)
{
    const auto components = URIComponents::parse(text);
    // Compared as written: QUrl would lower-case the scheme first.
    return components && components->scheme == "https" && (!needsHost || components->host);
}

} // namespace

static_assert(Updater::maxFeedSize == static_cast<qint64>(UpdateFeed::maxSize));

std::optional<UpdateConfiguration> UpdateConfiguration::fromInfo(const InfoDictionary& info)
{
    const auto feedURL = info.text(InfoKey::updateFeedURL);
    if (!feedURL || !isHTTPS(*feedURL, false)) {
        return std::nullopt;
    }
    const auto keyText = info.text(InfoKey::updatePublicKey);
    const auto key = keyText ? Base64::decode(*keyText) : std::nullopt;
    UpdateConfiguration configuration;
    if (!key || key->size() != configuration.publicKey.size()) {
        return std::nullopt;
    }
    configuration.feedURL = QString::fromStdString(*feedURL);
    std::copy(key->begin(), key->end(), configuration.publicKey.begin());
    return configuration;
}

std::unique_ptr<Updater> Updater::configured(
    const InfoDictionary& info, QString currentVersion, URLOpener openURL, QObject* parent)
{
    auto configuration = UpdateConfiguration::fromInfo(info);
    if (!configuration) {
        return nullptr;
    }
    return std::make_unique<Updater>(
        std::move(*configuration), std::move(currentVersion), std::move(openURL), parent);
}

Updater::Updater(
    UpdateConfiguration configuration, QString currentVersion, URLOpener openURL, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_currentVersion(std::move(currentVersion))
    , m_openURL(std::move(openURL))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Updater::~Updater() = default;

void Updater::trustCertificatesForTesting(QList<QSslCertificate> certificates)
{
    m_extraCertificates = std::move(certificates);
}

QCoro::Task<UpdateCheck> Updater::checkForUpdates()
{
    if (m_checking) {
        co_return UpdateCheck {};
    }
    QPointer<Updater> self(this);
    setChecking(true);
    UpdateCheck check;
    try {
        check = co_await fetchAndVerify();
    } catch (...) {
        // Nothing of a check may escape into the menu's slot.
        check = UpdateCheck {};
    }
    if (self) {
        setChecking(false);
    }
    co_return check;
}

QCoro::Task<UpdateCheck> Updater::fetchAndVerify()
{
    QNetworkRequest request(QUrl(m_configuration.feedURL, QUrl::StrictMode));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(timeoutMilliseconds);
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_extraCertificates.isEmpty()) {
        tls.addCaCertificates(m_extraCertificates);
    }
    request.setSslConfiguration(tls);

    QPointer<Updater> self(this);
    const QPointer<QNetworkReply> reply = m_network.get(request);
    const auto release = qScopeGuard([&reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    // A feed is small; a larger body is not read to its end.
    connect(reply, &QNetworkReply::downloadProgress, reply,
        [reply = reply.data()](qint64 received, qint64 total) {
            if (received > maxFeedSize || total > maxFeedSize) {
                reply->abort();
            }
        });
    co_await reply.data();
    if (!self || !reply || reply->error() != QNetworkReply::NoError) {
        co_return UpdateCheck {};
    }
    // Any redirect is refused: the feed must answer at the configured address itself.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        co_return UpdateCheck {};
    }
    const QByteArray feed = reply->read(maxFeedSize + 1);
    if (feed.size() > maxFeedSize) {
        co_return UpdateCheck {};
    }
    co_return verdictOn(feed);
}

UpdateCheck Updater::verdictOn(const QByteArray& feed) const
{
    const auto item = UpdateFeed::verifiedItem(
        std::string_view(feed.constData(), static_cast<std::size_t>(feed.size())),
        m_configuration.publicKey);
    if (!item) {
        return {};
    }
    const auto offered = UpdateFeed::versionNumbers(item->version);
    const auto current = UpdateFeed::versionNumbers(m_currentVersion.toStdString());
    const QUrl pageURL(QString::fromStdString(item->downloadPage), QUrl::StrictMode);
    if (!offered || !current || !isHTTPS(item->downloadPage, true) || !pageURL.isValid()) {
        return {};
    }
    if (*offered <= *current) {
        return { UpdateCheck::Outcome::upToDate, {}, {} };
    }
    return { UpdateCheck::Outcome::available, QString::fromStdString(item->version), pageURL };
}

bool Updater::openDownloadPage(const UpdateCheck& check) const
{
    if (check.outcome != UpdateCheck::Outcome::available || !m_openURL
        || check.downloadPage.scheme() != QLatin1String("https")) {
        return false;
    }
    return m_openURL(check.downloadPage);
}

void Updater::setChecking(bool checking)
{
    if (m_checking != checking) {
        m_checking = checking;
        emit canCheckChanged(!checking);
    }
}

} // namespace tallykeep
