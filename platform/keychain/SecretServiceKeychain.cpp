// The Secret Service keyring behind the keychain items. Two rules keep a vault's key from being
// lost. A lookup's "not found" counts only once the default collection was seen to exist and be
// unlocked: with no keyring set up, the service answers every lookup with "not found", and the
// caller would then make a new key beside a vault file it can no longer open. And an add never
// creates a second item: the service stores duplicates without complaint, so search-then-create
// runs under an exclusive file lock shared by every process of this user.
//
// Nothing here prompts the user. A locked keyring is reported (interactionNotAllowed), not
// unlocked, and a missing default collection is not created (notAvailable): both would need a
// prompt, and the synchronous API would block the window's event loop while it shows.
//
// libsecret stays in this file: its headers do not survive Qt's "signals" macro.
#include "keychain/SecretServiceKeychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tallykeep {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

constexpr const char* lockFileName = "tallykeep-keychain.lock";
constexpr const char* contentType = "application/octet-stream";

// Collects a GError through its out-parameter and frees it, whatever the call did.
class ErrorSlot {
public:
    ~ErrorSlot()
    {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }
    GError** out() noexcept { return &m_error; }
    const GError* get() const noexcept { return m_error; }

private:
    GError* m_error = nullptr;
};

// The same schema as the command-line tools' generic one, and without its name as an extra
// attribute, so the items hold exactly "service" and "account".
SecretSchema itemSchema()
{
    SecretSchema schema {};
    schema.name = "org.freedesktop.Secret.Generic";
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
    schema.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
    return schema;
}

AttributesPtr itemAttributes(const std::string& service, const std::string& account)
{
    const auto schema = itemSchema();
    return AttributesPtr(secret_attributes_build(
        &schema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

std::int32_t statusOf(const GError* error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        return KeychainStatus::interactionNotAllowed;
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        return KeychainStatus::itemNotFound;
    }
    // Everything else is a service that is missing, gone or misbehaving.
    return KeychainStatus::notAvailable;
}

// The service and its default collection, once both answered and the collection is unlocked.
struct Keyring {
    std::int32_t status = KeychainStatus::notAvailable;
    GObjectPtr<SecretService> service;
    GObjectPtr<SecretCollection> collection;
};

Keyring openKeyring()
{
    Keyring keyring;
    ErrorSlot serviceError;
    keyring.service.reset(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, serviceError.out()));
    if (!keyring.service) {
        return keyring;
    }
    // A fresh proxy each time (collections are never loaded into the service), so its locked
    // state is the daemon's current one even without a running GLib main loop.
    ErrorSlot aliasError;
    keyring.collection.reset(secret_collection_for_alias_sync(keyring.service.get(),
        SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, aliasError.out()));
    if (!keyring.collection) {
        const auto status = aliasError.get() != nullptr ? statusOf(aliasError.get())
                                                        : KeychainStatus::notAvailable;
        keyring.status = status == KeychainStatus::interactionNotAllowed
            ? status
            : KeychainStatus::notAvailable;
        return keyring;
    }
    keyring.status = secret_collection_get_locked(keyring.collection.get())
        ? KeychainStatus::interactionNotAllowed
        : KeychainStatus::success;
    return keyring;
}

struct Search {
    std::int32_t status = KeychainStatus::success;
    ItemListPtr items;
};

// Every matching item in every collection, locked ones included: an item the default collection
// does not hold still exists, and must neither be shadowed nor duplicated.
Search searchItems(
    SecretService* service, const std::string& serviceName, const std::string& account)
{
    const auto schema = itemSchema();
    const auto attributes = itemAttributes(serviceName, account);
    ErrorSlot error;
    Search search;
    search.items.reset(secret_service_search_sync(
        service, &schema, attributes.get(), SECRET_SEARCH_ALL, nullptr, error.out()));
    if (error.get() != nullptr) {
        search.status = statusOf(error.get());
    }
    return search;
}

// The matching items in the open keyring, which is kept beside them for as long as they are used.
struct Found {
    std::int32_t status = KeychainStatus::success;
    Keyring keyring;
    ItemListPtr items;
};

Found findItems(std::string_view service, std::string_view account)
{
    Found found;
    found.keyring = openKeyring();
    if (found.keyring.status != KeychainStatus::success) {
        found.status = found.keyring.status;
        return found;
    }
    auto search
        = searchItems(found.keyring.service.get(), std::string(service), std::string(account));
    found.status = search.status;
    found.items = std::move(search.items);
    return found;
}

// Duplicates left by writers that do not take our lock are read the same way by every process:
// the oldest item, then the smallest object path.
SecretItem* chosenItem(GList* items)
{
    const auto order = [](SecretItem* item) {
        return std::pair(secret_item_get_created(item),
            std::string_view(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))));
    };
    SecretItem* chosen = nullptr;
    for (GList* link = items; link != nullptr; link = link->next) {
        auto* item = static_cast<SecretItem*>(link->data);
        if (chosen == nullptr || order(item) < order(chosen)) {
            chosen = item;
        }
    }
    return chosen;
}

ValuePtr secretValue(ByteView data)
{
    return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
        static_cast<gssize>(data.size()), contentType));
}

// An exclusive flock held for the object's life; the file itself is never removed, so every
// process locks the same inode. Only a regular file serves: opening a FIFO in its place without
// O_NONBLOCK could wait for good.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
    {
        m_fd = ::open(
            path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (m_fd < 0) {
            return;
        }
        struct stat status { };
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const noexcept { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::filesystem::path absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return {};
    }
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::filesystem::path lockFile)
    : m_lockFile(std::move(lockFile))
{
}

std::filesystem::path SecretServiceKeychain::defaultLockFile()
{
    // The runtime folder is private to the user and lives as long as the keyring's session.
    auto folder = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        folder = absoluteEnvironmentPath("XDG_DATA_HOME");
    }
    if (folder.empty()) {
        const auto home = absoluteEnvironmentPath("HOME");
        folder = home.empty() ? std::filesystem::path() : home / ".local" / "share";
    }
    return folder / lockFileName;
}

KeychainBackend::Match SecretServiceKeychain::copyData(
    std::string_view service, std::string_view account)
{
    const auto found = findItems(service, account);
    if (found.status != KeychainStatus::success) {
        return { found.status, std::nullopt };
    }
    auto* item = chosenItem(found.items.get());
    if (item == nullptr) {
        return { KeychainStatus::itemNotFound, std::nullopt };
    }
    if (secret_item_get_locked(item)) {
        return { KeychainStatus::interactionNotAllowed, std::nullopt };
    }
    ErrorSlot error;
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) {
        return { statusOf(error.get()), std::nullopt };
    }
    // Any content type is accepted: some daemons report every secret as text/plain.
    const ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        return { KeychainStatus::success, std::nullopt };
    }
    gsize length = 0;
    const auto* bytes
        = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    return { KeychainStatus::success, Bytes(bytes, bytes + length) };
}

KeychainBackend::Status SecretServiceKeychain::add(
    std::string_view service, std::string_view account, ByteView data)
{
    const auto keyring = openKeyring();
    if (keyring.status != KeychainStatus::success) {
        return keyring.status;
    }
    std::error_code ignored;
    std::filesystem::create_directories(m_lockFile.parent_path(), ignored);
    const FileLock lock(m_lockFile);
    if (!lock.held()) {
        return KeychainStatus::ioError;
    }
    const std::string serviceName(service);
    const std::string accountName(account);
    const auto search = searchItems(keyring.service.get(), serviceName, accountName);
    if (search.status != KeychainStatus::success) {
        return search.status;
    }
    if (search.items) {
        return KeychainStatus::duplicateItem;
    }
    const auto schema = itemSchema();
    const auto attributes = itemAttributes(serviceName, accountName);
    const auto label = "Tallykeep key: " + accountName;
    const auto value = secretValue(data);
    ErrorSlot error;
    const GObjectPtr<SecretItem> created(
        secret_item_create_sync(keyring.collection.get(), &schema, attributes.get(), label.c_str(),
            value.get(), SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
    return created ? KeychainStatus::success : statusOf(error.get());
}

KeychainBackend::Status SecretServiceKeychain::update(
    std::string_view service, std::string_view account, ByteView data)
{
    const auto found = findItems(service, account);
    if (found.status != KeychainStatus::success) {
        return found.status;
    }
    auto* item = chosenItem(found.items.get());
    if (item == nullptr) {
        return KeychainStatus::itemNotFound;
    }
    if (secret_item_get_locked(item)) {
        return KeychainStatus::interactionNotAllowed;
    }
    const auto value = secretValue(data);
    ErrorSlot error;
    return secret_item_set_secret_sync(item, value.get(), nullptr, error.out())
        ? KeychainStatus::success
        : statusOf(error.get());
}

KeychainBackend::Status SecretServiceKeychain::remove(
    std::string_view service, std::string_view account)
{
    const auto found = findItems(service, account);
    if (found.status != KeychainStatus::success) {
        return found.status;
    }
    if (!found.items) {
        return KeychainStatus::itemNotFound;
    }
    // Every copy goes, so that no older duplicate comes back on the next read; a locked copy
    // stops the removal before anything is deleted.
    for (GList* link = found.items.get(); link != nullptr; link = link->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(link->data))) {
            return KeychainStatus::interactionNotAllowed;
        }
    }
    for (GList* link = found.items.get(); link != nullptr; link = link->next) {
        ErrorSlot error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(link->data), nullptr, error.out())) {
            const auto status = statusOf(error.get());
            if (status != KeychainStatus::itemNotFound) {
                return status;
            }
        }
    }
    return KeychainStatus::success;
}

} // namespace tallykeep
