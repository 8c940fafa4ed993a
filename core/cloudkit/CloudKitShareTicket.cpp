// Share tickets: their code, the checks on their fields, and matching one to its request.
#include "cloudkit/CloudKitShareTicket.h"

#include <algorithm>
#include <limits>

#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "common/Base64.h"
#include "common/URIComponents.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "vault/VaultInvitationLink.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Turns text a recipient pastes in into a checked ticket, and ties that ticket to the request it
// answers. Text flows from parse through parseCode, where decoding restores the fields and the
// rules on URL, vault id, key, generation and request id are applied; check then compares the
// ticket with a stored request and its age. The JSON functions carry the fields without those
// rules, so a ticket built by fromJson alone is not yet validated.
constexpr std::size_t keySize = 32;
// The field is unsigned but its limit is the largest signed 64-bit value, so 2^63 is refused
// although it fits the type.
constexpr auto maximumGeneration
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A port written with leading zeros is still that port.
bool isHttpsPort(std::string_view digits)
{
    // "0443" is cut to "443" and passes; "000" has no other digit and is not empty, so it fails;
    // an empty port, as in "host:/", counts as no port.
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.empty() : digits.substr(first) == "443";
}

} // namespace

CloudKitShareTicket CloudKitShareTicket::parse(std::string_view text)
{
    const std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(text);
    if (trimmed.starts_with(CloudKitShareCode::ticketPrefix)) {
        return parseCode(trimmed);
    }
    // Text without the ticket prefix has to be an invitation link; one for another route is
    // refused before its code is decoded.
    const ParsedVaultInvitationLink link = parseVaultInvitationLink(trimmed);
    if (link.route != VaultInvitationLink::iCloudInvite) {
        throw VaultError(VaultError::Case::invalidInvite);
    }
    return parseCode(link.code);
}

CloudKitShareTicket CloudKitShareTicket::parseCode(std::string_view code)
{
    auto ticket
        = CloudKitShareCode::decode<CloudKitShareTicket>(code, CloudKitShareCode::ticketPrefix);
    // One error covers every failed field, so the caller can't tell which rule was broken.
    const bool valid = isShareURL(ticket.url) && validVaultID(ticket.vaultID)
        && ticket.ownerPublicKey.size() == keySize && ticket.generation >= 1
        && ticket.generation <= maximumGeneration && ticket.requestID.size() == keySize;
    if (!valid) {
        throw VaultError(VaultError::Case::invalidInvite);
    }
    return ticket;
}

void CloudKitShareTicket::check(
    const CloudKitShareRequest& request, RequestWindow::TimePoint now) const
{
    // The id is compared before validation, so a ticket for some other request is reported as such
    // even when the stored request is also invalid or expired.
    if (request.id() != requestID) {
        throw VaultError(VaultError::Case::cloudKitInvitationNeedsRequest);
    }
    request.validate();
    RequestWindow::check(request.createdAt, now);
}

bool CloudKitShareTicket::validVaultID(std::string_view vaultID)
{
    constexpr std::string_view prefix = "vault-";
    constexpr std::size_t digitCount = 64;
    // The length test (6 + 64 = 70 characters) comes first, which keeps the iterator offset below
    // within the text.
    if (vaultID.size() != prefix.size() + digitCount || !vaultID.starts_with(prefix)) {
        return false;
    }
    return std::all_of(vaultID.begin() + prefix.size(), vaultID.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool CloudKitShareTicket::isShareURL(std::string_view url)
{
    const auto components = URIComponents::parse(url);
    if (!components || components->scheme != "https" || !components->host || components->userInfo) {
        return false;
    }
    // The whole host must match, so a longer name that merely ends in a listed host is refused.
    if (std::find(shareHosts.begin(), shareHosts.end(), *components->host) == shareHosts.end()) {
        return false;
    }
    if (components->port && !isHttpsPort(*components->port)) {
        return false;
    }
    // The prefix is tested on the decoded path, so "/%73hare/x" counts as "/share/x"; a path that
    // gives no decoded text is refused.
    const auto path = percentDecoded(components->percentEncodedPath);
    return path && path->starts_with("/share/");
}

nlohmann::json CloudKitShareTicket::toJson() const
{
    return {
        { "url", url },
        { "vaultID", vaultID },
        { "ownerPublicKey", Base64::encode(ownerPublicKey) },
        { "generation", generation },
        { "requestID", Base64::encode(requestID) },
    };
}

CloudKitShareTicket CloudKitShareTicket::fromJson(const nlohmann::json& json)
{
    CloudKitShareTicket ticket {
        .url = Json::requiredText(json, "url"),
        .vaultID = Json::requiredText(json, "vaultID"),
        .ownerPublicKey = Json::requiredBytes(json, "ownerPublicKey"),
        .generation = Json::requiredUInt64(json, "generation"),
        .requestID = Json::requiredBytes(json, "requestID"),
    };
    if (!URIComponents::parse(ticket.url)) {
        throw JsonDecodeError();
    }
    return ticket;
}

} // namespace tallykeep
