// An in-memory keychain: a map of items plus the statuses a test asked for.
#include "FakeKeychainBackend.h"

namespace tallykeep {

namespace {

// Answers the keychain operations from a map keyed by service and account. Each operation first
// passes through begin(), which logs the call, runs the test's hook and looks for a fixed status;
// only without one does the operation touch the items. put() and item() go straight to the map, so
// a test can prepare and inspect items without logging a call or meeting a fixed status.
std::pair<std::string, std::string> keyOf(std::string_view service, std::string_view account)
{
    return { std::string(service), std::string(account) };
}

} // namespace

std::optional<std::int32_t> FakeKeychainBackend::begin(Operation operation)
{
    m_calls.push_back(operation);
    // The hook runs before the answers and the items are looked up, so its changes already count
    // for this call: a hook that puts the same item during an add makes that add return
    // duplicateItem.
    if (m_beforeCall) {
        m_beforeCall(operation);
    }
    const auto answer = m_answers.find(operation);
    if (answer == m_answers.end()) {
        return std::nullopt;
    }
    return answer->second;
}

KeychainBackend::Match FakeKeychainBackend::copyData(
    std::string_view service, std::string_view account)
{
    if (const auto status = begin(Operation::copyData)) {
        return { *status, std::nullopt };
    }
    const auto found = m_items.find(keyOf(service, account));
    if (found == m_items.end()) {
        return { KeychainStatus::itemNotFound, std::nullopt };
    }
    return { KeychainStatus::success, found->second };
}

KeychainBackend::Status FakeKeychainBackend::add(
    std::string_view service, std::string_view account, ByteView data)
{
    if (const auto status = begin(Operation::add)) {
        return *status;
    }
    // try_emplace leaves an existing item's data as it was, so a duplicate add changes nothing.
    const bool added = m_items.try_emplace(keyOf(service, account), bytesOf(data)).second;
    return added ? KeychainStatus::success : KeychainStatus::duplicateItem;
}

KeychainBackend::Status FakeKeychainBackend::update(
    std::string_view service, std::string_view account, ByteView data)
{
    if (const auto status = begin(Operation::update)) {
        return *status;
    }
    const auto found = m_items.find(keyOf(service, account));
    if (found == m_items.end()) {
        return KeychainStatus::itemNotFound;
    }
    found->second = bytesOf(data);
    return KeychainStatus::success;
}

KeychainBackend::Status FakeKeychainBackend::remove(
    std::string_view service, std::string_view account)
{
    if (const auto status = begin(Operation::remove)) {
        return *status;
    }
    return m_items.erase(keyOf(service, account)) == 1 ? KeychainStatus::success
                                                       : KeychainStatus::itemNotFound;
}

void FakeKeychainBackend::answer(Operation operation, std::int32_t status)
{
    // A second answer for the same operation replaces the first.
    m_answers[operation] = status;
}

void FakeKeychainBackend::put(std::string_view service, std::string_view account, ByteView data)
{
    // Unlike add() and update(), this works whether or not the item exists.
    m_items[keyOf(service, account)] = bytesOf(data);
}

std::optional<Bytes> FakeKeychainBackend::item(
    std::string_view service, std::string_view account) const
{
    const auto found = m_items.find(keyOf(service, account));
    if (found == m_items.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace tallykeep
