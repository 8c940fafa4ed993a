// The cloud account's records: typed readers over the one JSON codec.
#include "account/CloudAccountRecords.h"

#include <charconv>
#include <cmath>

#include "json/Json.h"

namespace tallykeep {
namespace {

// A saved session is small; a larger keychain item is not ours.
constexpr std::size_t maxSavedSessionSize = 64 * 1024;

// Reads from a reference into the parsed tree, so the only new copy of the token is the
// SecureString returned. A value that is not a string is refused, but an empty string passes.
SecureString secureText(const nlohmann::json& record, std::string_view key)
{
    const auto& value = Json::requiredField(record, key);
    if (!value.is_string()) {
        throw JsonDecodeError();
    }
    const auto& text = value.get_ref<const std::string&>();
    return SecureString(text.begin(), text.end());
}

// Shared frame of the four decoders: parse within maxSize, require an object at the root, then let
// read pick the fields. The result must own its data, because the tree dies on return.
template <class Read> auto readRecord(std::string_view text, std::size_t maxSize, Read read)
{
    // The parsed tree holds the tokens too: it is dropped as soon as the record is read.
    const auto json = Json::parse(text, maxSize);
    // Parsing stays outside this block, so only exceptions of the JSON library thrown while fields
    // are read are translated here.
    try {
        return read(Json::object(json));
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
}

} // namespace

CloudAccountSavedSession CloudAccountSavedSession::decode(std::string_view text)
{
    return readRecord(text, maxSavedSessionSize, [](const nlohmann::json& record) {
        return CloudAccountSavedSession { Json::requiredText(record, "uid"),
            secureText(record, "refreshToken") };
    });
}

SecureString CloudAccountSavedSession::encode() const
{
    // Both keys must stay as decode reads them, or a session saved earlier could no longer be
    // read.
    return Json::writeSecure(nlohmann::json { { "uid", uid },
        { "refreshToken", std::string(refreshToken.begin(), refreshToken.end()) } });
}

CloudAccountSignInResponse CloudAccountSignInResponse::decode(
    std::string_view text, std::size_t maxSize)
{
    return readRecord(text, maxSize, [](const nlohmann::json& record) {
        // The fields are filled by position, so this order must follow the struct. Swapping two
        // std::string fields would still compile.
        return CloudAccountSignInResponse { Json::requiredText(record, "localId"),
            Json::requiredText(record, "idToken"), secureText(record, "refreshToken"),
            Json::requiredText(record, "expiresIn") };
    });
}

CloudAccountRefreshResponse CloudAccountRefreshResponse::decode(
    std::string_view text, std::size_t maxSize)
{
    return readRecord(text, maxSize, [](const nlohmann::json& record) {
        return CloudAccountRefreshResponse { Json::requiredText(record, "user_id"),
            Json::requiredText(record, "id_token"), secureText(record, "refresh_token"),
            Json::requiredText(record, "expires_in") };
    });
}

CloudAccountServerError CloudAccountServerError::decode(std::string_view text, std::size_t maxSize)
{
    return readRecord(text, maxSize, [](const nlohmann::json& record) {
        const auto& detail = Json::object(Json::requiredField(record, "error"));
        return CloudAccountServerError { { Json::requiredText(detail, "message") } };
    });
}

std::optional<double> cloudAccountLifetime(std::string_view text)
{
    double seconds = 0;
    const auto* const end = text.data() + text.size();
    // from_chars stops at the first character that does not fit, hence the comparison with end:
    // "3600s" yields 3600 but stops at the "s" and is refused. "inf" and "-5" parse as numbers and
    // fall to the finite and positive tests.
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(seconds)
        || seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

} // namespace tallykeep
