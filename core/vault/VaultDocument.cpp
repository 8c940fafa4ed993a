// VaultDocument: validation, the views of its accounts, and the edits add, remove and merging.
// Canonical order is the order of the ids' upper-case text, which is the order of their bytes.
#include "vault/VaultDocument.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

bool idsInOrder(const CodeEntry& a, const CodeEntry& b)
{
    return a.id < b.id;
}

// Stored documents are already in canonical order, which needs no sorting buffer.
void sortCanonically(std::vector<CodeEntry>& entries)
{
    if (!std::is_sorted(entries.begin(), entries.end(), idsInOrder)) {
        std::stable_sort(entries.begin(), entries.end(), idsInOrder);
    }
}

std::optional<OTPAuthURI> parsedAccount(const CodeEntry& entry)
{
    if (entry.isRemovalMarker()) {
        return std::nullopt;
    }
    try {
        return OTPAuthURI::parse(*entry.uri);
    } catch (const OTPAuthURIError&) {
        return std::nullopt;
    }
}

} // namespace

VaultDocument VaultDocument::validated() const
{
    if (version != 1) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    VaultDocument result { 1, entries };
    sortCanonically(result.entries);
    // Sorted, equal ids stand side by side: no set of ids is needed to find them.
    const auto sameID = [](const CodeEntry& a, const CodeEntry& b) { return a.id == b.id; };
    if (std::adjacent_find(result.entries.begin(), result.entries.end(), sameID)
        != result.entries.end()) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    for (const auto& entry : result.entries) {
        if (!entry.isRemovalMarker() && !parsedAccount(entry)) {
            throw VaultError(VaultError::Case::invalidVault);
        }
    }
    return result;
}

std::vector<VerificationCode> VaultDocument::verificationCodes() const
{
    std::vector<VerificationCode> result;
    std::unordered_set<OTPAuthURI, OTPAuthURIHash> seen;
    for (const auto& entry : entries) {
        auto account = parsedAccount(entry);
        if (!account || seen.contains(*account)) {
            continue;
        }
        seen.insert(*account);
        result.push_back({ entry, std::move(*account) });
    }
    return result;
}

std::vector<CodeEntry> VaultDocument::codes() const
{
    std::vector<CodeEntry> result;
    for (auto& code : verificationCodes()) {
        result.push_back(std::move(code.entry));
    }
    return result;
}

void VaultDocument::add(const std::vector<OTPAuthURI>& accounts)
{
    // An account is stored only as its link, so what counts is the account that link reads back
    // as. A link that does not read back at all would make every later load of the vault fail;
    // it is refused before anything changes.
    std::vector<std::pair<SecureString, OTPAuthURI>> stored;
    stored.reserve(accounts.size());
    for (const auto& account : accounts) {
        auto link = account.uriString();
        auto readBack = OTPAuthURI::parse(link);
        stored.emplace_back(std::move(link), std::move(readBack));
    }

    std::unordered_set<OTPAuthURI, OTPAuthURIHash> present;
    for (auto& code : verificationCodes()) {
        present.insert(std::move(code.token));
    }
    for (auto& [link, readBack] : stored) {
        if (present.insert(std::move(readBack)).second) {
            entries.push_back({ Uuid::random(), std::move(link) });
        }
    }
    sortCanonically(entries);
}

void VaultDocument::remove(const Uuid& id)
{
    const auto found = std::find_if(
        entries.begin(), entries.end(), [&](const CodeEntry& entry) { return entry.id == id; });
    if (found == entries.end()) {
        return;
    }
    const auto removed = parsedAccount(*found);
    if (!removed) {
        return;
    }
    for (auto& entry : entries) {
        const auto account = parsedAccount(entry);
        if (account && *account == *removed) {
            entry.uri.reset();
        }
    }
}

VaultDocument VaultDocument::merging(const VaultDocument& other) const
{
    // std::map keeps the ids in byte order, which is canonical order.
    std::map<Uuid, CodeEntry> merged;
    for (const auto& entry : entries) {
        merged.emplace(entry.id, entry);
    }
    for (const auto& incoming : other.entries) {
        const auto [position, inserted] = merged.emplace(incoming.id, incoming);
        if (inserted) {
            continue;
        }
        auto& local = position->second;
        if (local.isRemovalMarker()) {
            continue;
        }
        if (incoming.isRemovalMarker()
            || UnicodeText::compareCanonical(*incoming.uri, *local.uri) < 0) {
            local = incoming;
        }
    }
    VaultDocument result;
    result.entries.reserve(merged.size());
    for (auto& [id, entry] : merged) {
        result.entries.push_back(std::move(entry));
    }
    return result;
}

nlohmann::json VaultDocument::toJson() const
{
    auto list = nlohmann::json::array();
    for (const auto& entry : entries) {
        list.push_back(entry.toJson());
    }
    auto json = nlohmann::json::object();
    json["version"] = version;
    json["entries"] = std::move(list);
    return json;
}

VaultDocument VaultDocument::fromJson(const nlohmann::json& json)
{
    VaultDocument document;
    document.version = Json::requiredInt64(json, "version");
    for (const auto& entry : Json::array(Json::requiredField(json, "entries"))) {
        document.entries.push_back(CodeEntry::fromJson(entry));
    }
    return document;
}

} // namespace tallykeep
