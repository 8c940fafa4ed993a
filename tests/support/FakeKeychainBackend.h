// FakeKeychainBackend: an in-memory keychain for tests of LocalKeychain and the layers above it.
// Each operation can be made to answer a fixed status, and a hook runs before every call so that
// a test can play another process changing the items in between.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/KeychainBackend.h"

namespace tallykeep {

class FakeKeychainBackend : public KeychainBackend {
public:
    enum class Operation { copyData, add, update, remove };

    Match copyData(std::string_view service, std::string_view account) override;
    Status add(std::string_view service, std::string_view account, ByteView data) override;
    Status update(std::string_view service, std::string_view account, ByteView data) override;
    Status remove(std::string_view service, std::string_view account) override;

    // From now on the operation answers this status and leaves the items alone; a copyData
    // answering success then returns no data.
    void answer(Operation operation, std::int32_t status);
    void setBeforeCall(std::function<void(Operation)> hook) { m_beforeCall = std::move(hook); }

    void put(std::string_view service, std::string_view account, ByteView data);
    std::optional<Bytes> item(std::string_view service, std::string_view account) const;
    const std::vector<Operation>& calls() const noexcept { return m_calls; }

private:
    using Key = std::pair<std::string, std::string>;

    std::optional<std::int32_t> begin(Operation operation);

    std::map<Key, Bytes> m_items;
    std::map<Operation, std::int32_t> m_answers;
    std::function<void(Operation)> m_beforeCall;
    std::vector<Operation> m_calls;
};

} // namespace tallykeep
