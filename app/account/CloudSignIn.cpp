// CloudSignIn: the provider flows in front of the account's sign-in.
#include "account/CloudSignIn.h"

#include <utility>

#include "account/AppleSignInProvider.h"
#include "account/CloudAccount.h"
#include "account/GoogleSignInClient.h"
#include "errors/VaultError.h"
#include "runtime/OperationCancelled.h"

namespace tallykeep {

// Obtains an identity token from Google or Apple and passes it to CloudAccount::signIn, which
// creates the session. Each flow first asks its offers method and throws signInUnavailable when
// the provider is missing or not configured. A null provider pointer therefore switches its flow
// off.
CloudSignIn::CloudSignIn(
    CloudAccount& account, GoogleSignInClient* google, AppleSignInProvider* apple)
    : m_account(account)
    , m_google(google)
    , m_apple(apple)
{
}

bool CloudSignIn::offersGoogle() const
{
    return m_google != nullptr && m_account.config() && m_account.config()->googleClientID;
}

bool CloudSignIn::offersApple() const
{
    return m_apple != nullptr && m_account.config() && m_account.config()->appleEnabled;
}

QCoro::Task<void> CloudSignIn::signInWithGoogle(CancellationToken cancellation)
{
    if (!offersGoogle()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    using Outcome = GoogleSignInClient::Outcome;
    const auto& config = *m_account.config();
    auto pendingToken
        = m_google->idToken(*config.googleClientID, config.googleServerClientID, cancellation);
    GoogleSignInClient::Token token = co_await std::move(pendingToken);
    // Whatever ends this sign-in, its own page hears it, not that of another one running beside.
    const auto tell = [&token](Outcome outcome) {
        // The exchange empties the callback before calling it, so the page is told at most once.
        if (auto signInEnded = std::exchange(token.signInEnded, nullptr)) {
            signInEnded(outcome);
        }
    };
    try {
        // The user may have cancelled while the page was open. The check sits inside the try so
        // that the page hears of it too.
        cancellation.throwIfCancelled();
        if (token.idToken.empty()) {
            throw VaultError(VaultError::Case::signInFailed);
        }
        auto signedIn = m_account.signIn(CloudAccount::Provider::google, std::move(token.idToken),
            std::nullopt, std::move(cancellation));
        co_await std::move(signedIn);
    } catch (const OperationCancelled&) {
        tell(Outcome::cancelled);
        throw;
    } catch (...) {
        tell(Outcome::failed);
        throw;
    }
    tell(Outcome::signedIn);
}

QCoro::Task<void> CloudSignIn::signInWithApple(CancellationToken cancellation)
{
    if (!offersApple()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    // Both halves must come from one call: the digest goes into the Apple request and the raw text
    // to the account, where the platform matches them.
    const CloudAccount::AppleNonce nonce = CloudAccount::appleNonce();
    auto pendingToken = m_apple->identityToken(nonce.hashed, cancellation);
    std::string token = co_await std::move(pendingToken);
    cancellation.throwIfCancelled();
    if (token.empty()) {
        throw VaultError(VaultError::Case::signInFailed);
    }
    auto signedIn = m_account.signIn(CloudAccount::Provider::apple, std::move(token),
        std::string(nonce.raw.begin(), nonce.raw.end()), std::move(cancellation));
    co_await std::move(signedIn);
}

// Leaves the account's own session alone; CloudAccount::signOut ends that one. The Apple provider
// has no sign-out to call.
void CloudSignIn::signOutProviders()
{
    if (m_google != nullptr) {
        m_google->signOut();
    }
}

} // namespace tallykeep
