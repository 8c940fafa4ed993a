// FakeVaultRemote: an in-memory snapshot backend with compare-and-save revisions. A test can
// script what another device saves just before this device's save, fail calls, and hold fetches
// or saves at a gate; every call is recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CallGate.h"
#include "errors/VaultError.h"
#include "remote/VaultRemote.h"

namespace tallykeep {

class FakeVaultRemote : public VaultRemote {
public:
    struct Call {
        std::string token;
        VaultRemoteAccess access;
    };

    bool requiresAccount() const override { return m_requiresAccount; }
    QCoro::Task<std::optional<std::string>> providerAccountID() override;
    QCoro::Task<std::optional<VaultSnapshot>> fetch(
        std::string token, VaultRemoteAccess access) override;
    QCoro::Task<std::uint64_t> save(Bytes ciphertext, std::uint64_t expected, std::string token,
        VaultRemoteAccess access) override;

    void setRequiresAccount(bool value) { m_requiresAccount = value; }
    void setProviderAccount(std::optional<std::string> value) { m_provider = std::move(value); }

    // The stored snapshot; a test seals its own to play another device.
    std::optional<VaultSnapshot> snapshot;
    // Runs when a save arrives, before its revision is compared: another device saving first.
    std::function<void()> beforeSave;
    std::optional<VaultError> fetchError;
    std::optional<VaultError> saveError;
    std::optional<VaultError> providerError;

    CallGate fetchGate;
    CallGate saveGate;

    const std::vector<Call>& fetches() const noexcept { return m_fetches; }
    const std::vector<Call>& saves() const noexcept { return m_saves; }
    int providerRequests() const noexcept { return m_providerRequests; }

private:
    bool m_requiresAccount = true;
    std::optional<std::string> m_provider;
    std::vector<Call> m_fetches;
    std::vector<Call> m_saves;
    int m_providerRequests = 0;
};

} // namespace tallykeep
