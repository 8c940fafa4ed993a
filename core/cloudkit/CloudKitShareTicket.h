// CloudKitShareTicket: the owner's answer to one share request, passed to the recipient as a
// "QVS1." code inside an invitation link: where the share is, which vault, the key that signs its
// manifest, the manifest generation at approval and the id of the request it answers. A shared
// vault's id is also the name of its CloudKit zone: "vault-" and 64 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "cloudkit/RequestWindow.h"
#include "common/Bytes.h"

namespace tallykeep {

struct CloudKitShareRequest;

struct CloudKitShareTicket {
    // The CloudKit share's URL, as its absolute text.
    std::string url;
    std::string vaultID;
    // Ed25519 public key that signs the share manifest; 32 bytes.
    Bytes ownerPublicKey;
    // The recipient accepts no manifest older than this; 1 to 2^63 - 1.
    std::uint64_t generation = 0;
    // The id of the share request this ticket answers; 32 bytes.
    Bytes requestID;

    bool operator==(const CloudKitShareTicket&) const = default;

    // The two web hosts whose https URLs the share database mints for its shares; no other host
    // is ever a share's address.
    static constexpr std::array<std::string_view, 2> shareHosts
        = { "www.icloud.com", "www.icloud.com.cn" };

    // Reads a ticket code or an invitation link of the iCloud route carrying one, trimmed of white
    // space and line breaks, and checks its fields. Throws VaultError.invalidInvite, or the
    // encoder's JsonEncodeError.
    static CloudKitShareTicket parse(std::string_view text);

    // The ticket must answer this request (else VaultError.cloudKitInvitationNeedsRequest), the
    // request be valid (VaultError.invalidInvite) and young enough at now
    // (VaultError.expiredDeviceApproval), checked in that order.
    void check(const CloudKitShareRequest& request, RequestWindow::TimePoint now) const;

    // "vault-" followed by exactly 64 of "0"-"9" and "a"-"f"; upper-case digits are refused.
    static bool validVaultID(std::string_view vaultID);

    // Scheme exactly "https", a host of shareHosts, a path beginning "/share/", no user
    // information, and no port or port 443; the query and the fragment are not examined.
    static bool isShareURL(std::string_view url);

    nlohmann::json toJson() const;
    // Checks only the JSON shape, and that the URL is a URI; throws JsonDecodeError.
    static CloudKitShareTicket fromJson(const nlohmann::json& json);

private:
    static CloudKitShareTicket parseCode(std::string_view code);
};

} // namespace tallykeep
