// ShareFixtures: values for the tests of iCloud sharing: counting bytes, times around a request's
// creation, valid requests, tickets and manifests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cloudkit/CloudKitShareManifest.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "common/Bytes.h"
#include "managed/ManagedDevice.h"

namespace tallykeep::ShareFixtures {

// 0, 1, 2, ... as bytes.
Bytes counting(std::size_t count = 32);

// The creation time of the fixtures' requests, and a time that many seconds after it.
inline constexpr std::int64_t createdAt = 1700000000;
std::chrono::system_clock::time_point secondsAfterCreation(double seconds);

// "vault-" and 64 hexadecimal digits; each digit d gives another id.
std::string vaultID(char digit = 'a');

// A valid request of the accounts "app" and "icloud".
CloudKitShareRequest shareRequest();
// A valid ticket answering shareRequest().
CloudKitShareTicket ticket();

// A device whose private key is 32 times the byte n.
ManagedDevice device(std::uint8_t n);
// A valid request of that device and those accounts, created at createdAt; each variant gives
// another challenge, so another request id.
CloudKitShareRequest shareRequest(const ManagedDevice& device, const std::string& appAccount,
    const std::string& iCloudAccount, std::uint8_t variant = 0);

// A state as the owner makes it when first sharing vaultID(): fixed signing and share keys,
// epoch 1, generation 1, no grants, members or receipts.
CloudKitShareOwnerState newOwnerState();

} // namespace tallykeep::ShareFixtures
