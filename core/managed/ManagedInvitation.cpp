// ManagedInvitation: the code's parser, strict about everything but the white space around it.
#include "managed/ManagedInvitation.h"

#include "common/UnicodeText.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/VaultInvitationLink.h"

namespace tallykeep {

namespace {

[[noreturn]] void refuse()
{
    throw VaultError(VaultError::Case::invalidInvite);
}

} // namespace

std::string ManagedInvitation::code() const
{
    return std::string(codePrefix) + vaultID + "." + token;
}

ManagedInvitation ManagedInvitation::parse(std::string_view text)
{
    const std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(text);
    // Counts bytes. A bare code takes 4 + 43 + 1 + 43 = 91 of them, which leaves 69 for the link
    // around it.
    if (trimmed.size() > maximumTextSize) {
        refuse();
    }
    std::string code;
    // The prefix is matched with its case; text that starts any other way, "qvi-" included, goes
    // to the link reader.
    if (trimmed.starts_with(codePrefix)) {
        code = trimmed;
    } else {
        // The link reader's own refusal is invalidInvite too.
        ParsedVaultInvitationLink link = parseVaultInvitationLink(trimmed);
        if (link.route != VaultInvitationLink::invite || !link.code.starts_with(codePrefix)) {
            refuse();
        }
        code = std::move(link.code);
    }
    const std::string_view pieces = std::string_view(code).substr(codePrefix.size());
    const auto dot = pieces.find('.');
    // Exactly one "." may stand in the rest. The base64url alphabet has no ".", so the split
    // cannot fall inside an id or a token.
    if (dot == std::string_view::npos || pieces.find('.', dot + 1) != std::string_view::npos) {
        refuse();
    }
    const std::string_view vaultID = pieces.substr(0, dot);
    const std::string_view token = pieces.substr(dot + 1);
    // Decoding serves only as a check, and the texts themselves are kept. It accepts nothing but
    // the 43 characters encode would write, so empty pieces fail here and code() gives back the
    // same code that was parsed.
    if (!ManagedKeyEncoding::decode(vaultID) || !ManagedKeyEncoding::decode(token)) {
        refuse();
    }
    return { std::string(vaultID), std::string(token) };
}

ManagedInvitation ManagedInvitation::make(std::string_view vaultID)
{
    // Checked first so that make never returns an invitation whose code parse would refuse.
    if (!ManagedKeyEncoding::decode(vaultID)) {
        refuse();
    }
    return { std::string(vaultID),
        ManagedKeyEncoding::encode(VaultCipher::randomBytes(ManagedKeyEncoding::byteCount)) };
}

} // namespace tallykeep
