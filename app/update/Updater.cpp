// The update check: one https request, an Ed25519 signature check, a version comparison.
#include "update/Updater.h"

#include <QPointer>

#include "common/Base64.h"
#include "common/URIComponents.h"
#include "info/InfoDictionary.h"
#include "transport/HTTPSTransport.h"
#include "transport/HTTPStatus.h"
#include "update/UpdateFeed.h"

namespace tallykeep {

namespace {

// With needsHost false, a text without a host still passes. The feed address is checked that way,
// the download page with a host required.
bool isHTTPS(const std::string& text, bool needsHost)
{
    const auto components = URIComponents::parse(text);
    // Compared as written: QUrl would lower-case the scheme first.
    return components && components->scheme == "https" && (!needsHost || components->host);
}

} // namespace

// Ties the cap on the reply to the parser's own limit, so that changing one without the other does
// not compile.
static_assert(Updater::maxFeedSize == UpdateFeed::maxSize);

std::optional<UpdateConfiguration> UpdateConfiguration::fromInfo(const InfoDictionary& info)
{
    const auto feedURL = info.text(InfoKey::updateFeedURL);
    if (!feedURL || !isHTTPS(*feedURL, false)) {
        return std::nullopt;
    }
    const auto keyText = info.text(InfoKey::updatePublicKey);
    // A missing key and one that does not decode both end up as nullopt, so the next check handles
    // them together.
    const auto key = keyText ? Base64::decode(*keyText) : std::nullopt;
    UpdateConfiguration configuration;
    // The length must match exactly before the copy below, which does no bounds check of its own.
    if (!key || key->size() != configuration.publicKey.size()) {
        return std::nullopt;
    }
    configuration.feedURL = QString::fromStdString(*feedURL);
    std::copy(key->begin(), key->end(), configuration.publicKey.begin());
    return configuration;
}

std::unique_ptr<Updater> Updater::configured(const InfoDictionary& info,
    std::shared_ptr<HTTPSTransport> transport, QString currentVersion, URLOpener openURL,
    QObject* parent)
{
    // Null means that update checks are not available: the configuration was refused or there is
    // no transport. Callers must test for it.
    auto configuration = UpdateConfiguration::fromInfo(info);
    if (!configuration || !transport) {
        return nullptr;
    }
    return std::make_unique<Updater>(std::move(*configuration), std::move(transport),
        std::move(currentVersion), std::move(openURL), parent);
}

Updater::Updater(UpdateConfiguration configuration, std::shared_ptr<HTTPSTransport> transport,
    QString currentVersion, URLOpener openURL, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_transport(std::move(transport))
    , m_currentVersion(std::move(currentVersion))
    , m_openURL(std::move(openURL))
{
}

Updater::~Updater()
{
    // Cancels the token a running request was given. Its coroutine may resume after this object is
    // gone, which is why both coroutines watch it through a QPointer.
    m_lifetime.cancel();
}

QCoro::Task<UpdateCheck> Updater::checkForUpdates()
{
    // A second call during a check gets an empty result at once; it starts no request and leaves
    // the flag to the first.
    if (m_checking) {
        co_return UpdateCheck {};
    }
    QPointer<Updater> self(this);
    setChecking(true);
    UpdateCheck check;
    try {
        check = co_await fetchAndVerify();
    } catch (...) {
        // Nothing of a check may escape into the menu's slot: a transport error, a cancellation.
        check = UpdateCheck {};
    }
    // The updater may have been destroyed during the await, so members are touched only if it
    // still exists. The result lives in the coroutine's own frame and can be returned either way.
    if (self) {
        setChecking(false);
    }
    co_return check;
}

QCoro::Task<UpdateCheck> Updater::fetchAndVerify()
{
    HTTPSRequest request;
    request.url = m_configuration.feedURL.toStdString();
    // A feed is small; a larger body is not read to its end.
    request.maxReplySize = maxFeedSize;
    const QPointer<Updater> self(this);
    // This copy keeps the transport alive until the request ends, even if the updater goes first.
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    auto pending = transport->send(std::move(request), m_lifetime.token());
    const HTTPSReply reply = co_await std::move(pending);
    // Any redirect is refused: the feed must answer at the configured address itself.
    if (!self || reply.status != HTTPStatus::ok || reply.oversized) {
        co_return UpdateCheck {};
    }
    // The text is a view into reply, which stays in this frame for the whole call.
    co_return verdictOn(reply.text());
}

UpdateCheck Updater::verdictOn(std::string_view feed) const
{
    // The version and the page are taken only from an item that passed verification against the
    // configured key.
    const auto item = UpdateFeed::verifiedItem(feed, m_configuration.publicKey);
    if (!item) {
        return {};
    }
    const auto offered = UpdateFeed::versionNumbers(item->version);
    const auto current = UpdateFeed::versionNumbers(m_currentVersion.toStdString());
    const QUrl pageURL(QString::fromStdString(item->downloadPage), QUrl::StrictMode);
    // An unreadable version on either side gives the empty result, not "up to date", since nothing
    // could be compared.
    if (!offered || !current || !isHTTPS(item->downloadPage, true) || !pageURL.isValid()) {
        return {};
    }
    // An equal or older version counts as up to date, so a correctly signed old feed never offers
    // a downgrade: 1.4 offered to a running 1.5 ends here.
    if (*offered <= *current) {
        return { UpdateCheck::Outcome::upToDate, {}, {} };
    }
    return { UpdateCheck::Outcome::available, QString::fromStdString(item->version), pageURL };
}

bool Updater::openDownloadPage(const UpdateCheck& check) const
{
    // The result comes back from the caller, so its outcome and scheme are tested again before the
    // address reaches the opener.
    if (check.outcome != UpdateCheck::Outcome::available || !m_openURL
        || check.downloadPage.scheme() != QLatin1String("https")) {
        return false;
    }
    return m_openURL(check.downloadPage);
}

void Updater::setChecking(bool checking)
{
    // Emits only on a real change, after the flag is set. The signal carries the opposite value:
    // starting a check emits false.
    if (m_checking != checking) {
        m_checking = checking;
        emit canCheckChanged(!checking);
    }
}

} // namespace tallykeep
