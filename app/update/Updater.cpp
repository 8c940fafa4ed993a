// The update check: one https request, an Ed25519 signature check, a version comparison.
#include "update/Updater.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStringList>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <qcoro/qcoronetworkreply.h>

#include "common/Base64.h"
#include "common/URIComponents.h"
#include "info/InfoDictionary.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

bool isHTTPS(const std::string& text, bool needsHost)
{
    const auto components = URIComponents::parse(text);
    // Compared as written: QUrl would lower-case the scheme first.
    return components && components->scheme == "https" && (!needsHost || components->host);
}

bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature)
{
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        EVP_PKEY_free);
    const Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool valid = signature.size() == 64 && key && context
        && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(
               context.get(), signature.data(), signature.size(), message.data(), message.size())
            == 1;
    // A failed verification leaves entries that would confuse the next OpenSSL caller.
    ERR_clear_error();
    return valid;
}

// One to four dot-separated decimal numbers of at most nine digits each.
std::optional<std::array<std::uint32_t, 4>> versionNumbers(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> numbers {};
    for (qsizetype index = 0; index < parts.size(); ++index) {
        const QString& part = parts[index];
        if (part.isEmpty() || part.size() > 9) {
            return std::nullopt;
        }
        for (const QChar character : part) {
            if (character < QLatin1Char('0') || character > QLatin1Char('9')) {
                return std::nullopt;
            }
        }
        numbers[static_cast<std::size_t>(index)] = part.toUInt();
    }
    return numbers;
}

} // namespace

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
    try {
        const auto envelope = Json::parse(std::string_view(feed.constData(), feed.size()));
        const auto item = Base64::decode(Json::requiredText(envelope, "item"));
        const auto signature = Base64::decode(Json::requiredText(envelope, "signature"));
        if (!item || !signature || !verifyEd25519(m_configuration.publicKey, *item, *signature)) {
            return {};
        }
        const auto fields = Json::parse(textOf(*item));
        const auto version = QString::fromStdString(Json::requiredText(fields, "version"));
        const auto page = Json::requiredText(fields, "downloadPage");
        const auto offered = versionNumbers(version);
        const auto current = versionNumbers(m_currentVersion);
        const QUrl pageURL(QString::fromStdString(page), QUrl::StrictMode);
        if (!offered || !current || !isHTTPS(page, true) || !pageURL.isValid()) {
            return {};
        }
        if (*offered <= *current) {
            return { UpdateCheck::Outcome::upToDate, {}, {} };
        }
        return { UpdateCheck::Outcome::available, version, pageURL };
    } catch (const JsonDecodeError&) {
        return {};
    }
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
