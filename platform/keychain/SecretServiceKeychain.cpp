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
// Opening every vault reads every key at once (copyAll): one search of the service, one call for
// all its secrets and one property read per item, sent together instead of one after another.
// That read vouches only for what it found unlocked in an unlocked keyring; everything else is
// left to the lookup of one item, which keeps the rules above.
//
// libsecret stays in this file: its headers do not survive Qt's "signals" macro. The calls by
// object path that the bulk read needs are in libsecret's "subject to change" part; the build
// pins Debian 12's libsecret 0.20.
#include "keychain/SecretServiceKeychain.h"

#define SECRET_API_SUBJECT_TO_CHANGE

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct StringListFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};

template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using StringListPtr = std::unique_ptr<gchar*, StringListFree>;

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

// Calls sent together, whose replies are kept until all have come: they travel on a main context
// of our own, so the caller waits for the slowest round trip rather than for their sum, and
// nothing of the window's event loop runs meanwhile.
class CallsInFlight {
public:
    struct Reply {
        CallsInFlight* calls = nullptr;
        GObjectPtr<GAsyncResult> result;
    };

    CallsInFlight()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
    }
    // Every reply refers to its slot here, so none may be outstanding when the slots go.
    ~CallsInFlight()
    {
        waitForAll();
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    CallsInFlight(const CallsInFlight&) = delete;
    CallsInFlight& operator=(const CallsInFlight&) = delete;

    // The slot of one more call; pass arrived and the slot as its callback and user data.
    Reply* expect()
    {
        m_replies.push_back(std::make_unique<Reply>());
        m_replies.back()->calls = this;
        ++m_outstanding;
        return m_replies.back().get();
    }

    static void arrived(GObject*, GAsyncResult* result, gpointer slot)
    {
        auto* reply = static_cast<Reply*>(slot);
        reply->result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
        --reply->calls->m_outstanding;
    }

    void waitForAll()
    {
        while (m_outstanding > 0) {
            g_main_context_iteration(m_context, TRUE);
        }
    }

private:
    GMainContext* m_context;
    std::vector<std::unique_ptr<Reply>> m_replies;
    int m_outstanding = 0;
};

// A D-Bus method call to the Secret Service daemon, through the service's own connection.
void callDaemon(SecretService* service, const gchar* objectPath, const gchar* interface,
    const gchar* method, GVariant* parameters, const GVariantType* replyType,
    CallsInFlight::Reply* reply)
{
    auto* proxy = G_DBUS_PROXY(service);
    g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
        objectPath, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
        nullptr, &CallsInFlight::arrived, reply);
}

VariantPtr daemonReply(SecretService* service, const CallsInFlight::Reply* reply)
{
    ErrorSlot error;
    return VariantPtr(g_dbus_connection_call_finish(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), reply->result.get(), error.out()));
}

constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
// The default collection under its alias path, part of the Secret Service API: one call tells
// whether it exists and is unlocked, without first asking where it is.
constexpr const char* defaultCollectionPath = "/org/freedesktop/secrets/aliases/default";

// Asks for one property; the reply is its value in a variant.
void getProperty(SecretService* service, const gchar* objectPath, const gchar* interface,
    const gchar* name, CallsInFlight::Reply* reply)
{
    callDaemon(service, objectPath, propertiesInterface, "Get",
        g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), reply);
}

VariantPtr propertyValue(SecretService* service, const CallsInFlight::Reply* reply)
{
    const auto answer = daemonReply(service, reply);
    if (!answer) {
        return nullptr;
    }
    const VariantPtr boxed(g_variant_get_child_value(answer.get(), 0));
    return VariantPtr(g_variant_get_variant(boxed.get()));
}

// The account of an item of the service, from its attributes; absent for an item without one,
// which no lookup by account finds either.
std::optional<std::string> accountOf(GVariant* attributes, std::string_view serviceName)
{
    const gchar* service = nullptr;
    const gchar* account = nullptr;
    if (attributes == nullptr || !g_variant_is_of_type(attributes, G_VARIANT_TYPE("a{ss}"))
        || !g_variant_lookup(attributes, "service", "&s", &service)
        || !g_variant_lookup(attributes, "account", "&s", &account) || serviceName != service) {
        return std::nullopt;
    }
    return std::string(account);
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

std::optional<KeychainBackend::Items> SecretServiceKeychain::copyAll(std::string_view service)
{
    const GObjectPtr<SecretService> secretService(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, ErrorSlot().out()));
    if (!secretService) {
        return std::nullopt;
    }
    auto* proxy = secretService.get();
    const std::string serviceName(service);
    const auto schema = itemSchema();
    const AttributesPtr attributes(
        secret_attributes_build(&schema, "service", serviceName.c_str(), nullptr));

    // Whether the default collection is unlocked, and the items of the service.
    CallsInFlight keyringAndItems;
    auto* collectionLocked = keyringAndItems.expect();
    getProperty(proxy, defaultCollectionPath, "org.freedesktop.Secret.Collection", "Locked",
        collectionLocked);
    auto* search = keyringAndItems.expect();
    secret_service_search_for_dbus_paths(
        proxy, &schema, attributes.get(), nullptr, &CallsInFlight::arrived, search);
    keyringAndItems.waitForAll();

    const auto locked = propertyValue(proxy, collectionLocked);
    gchar** unlockedPaths = nullptr;
    gchar** lockedPaths = nullptr;
    const bool searched = secret_service_search_for_dbus_paths_finish(proxy, search->result.get(),
                              &unlockedPaths, &lockedPaths, ErrorSlot().out())
        != FALSE;
    const StringListPtr unlockedItems(unlockedPaths);
    const StringListPtr lockedItems(lockedPaths);
    // A locked item cannot say which account it is, and the lookup of that account must report
    // it rather than pass it over.
    if (!locked || !g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN)
        || g_variant_get_boolean(locked.get()) || !searched
        || (lockedItems && lockedItems.get()[0] != nullptr)) {
        return std::nullopt;
    }
    std::vector<const gchar*> paths;
    for (gchar** path = unlockedItems.get(); path != nullptr && *path != nullptr; ++path) {
        paths.push_back(*path);
    }
    if (paths.empty()) {
        return Items {};
    }
    paths.push_back(nullptr);
    const std::size_t itemCount = paths.size() - 1;

    // Every secret in one call, and each item's attributes.
    CallsInFlight secretsAndAttributes;
    auto* secrets = secretsAndAttributes.expect();
    secret_service_get_secrets_for_dbus_paths(
        proxy, paths.data(), nullptr, &CallsInFlight::arrived, secrets);
    std::vector<CallsInFlight::Reply*> attributeReplies;
    for (std::size_t index = 0; index < itemCount; ++index) {
        attributeReplies.push_back(secretsAndAttributes.expect());
        getProperty(proxy, paths[index], itemInterface, "Attributes", attributeReplies.back());
    }
    secretsAndAttributes.waitForAll();

    const std::unique_ptr<GHashTable, GHashTableUnref> values(
        secret_service_get_secrets_for_dbus_paths_finish(
            proxy, secrets->result.get(), ErrorSlot().out()));
    if (!values) {
        return std::nullopt;
    }
    std::multimap<std::string, const gchar*, std::less<>> itemsByAccount;
    for (std::size_t index = 0; index < itemCount; ++index) {
        const auto itemAttributes = propertyValue(proxy, attributeReplies[index]);
        if (!itemAttributes) {
            return std::nullopt;
        }
        if (auto account = accountOf(itemAttributes.get(), serviceName)) {
            itemsByAccount.emplace(std::move(*account), paths[index]);
        }
    }

    // Duplicates are chosen among by creation time, as chosenItem does; only they need it.
    CallsInFlight creationTimes;
    std::map<const gchar*, CallsInFlight::Reply*> creationReplies;
    for (const auto& [account, path] : itemsByAccount) {
        if (itemsByAccount.count(account) > 1) {
            creationReplies[path] = creationTimes.expect();
            getProperty(proxy, path, itemInterface, "Created", creationReplies[path]);
        }
    }
    creationTimes.waitForAll();
    std::map<const gchar*, std::uint64_t> creation;
    for (const auto& [path, reply] : creationReplies) {
        const auto created = propertyValue(proxy, reply);
        if (!created || !g_variant_is_of_type(created.get(), G_VARIANT_TYPE_UINT64)) {
            return std::nullopt;
        }
        creation[path] = g_variant_get_uint64(created.get());
    }

    Items items;
    for (auto group = itemsByAccount.begin(); group != itemsByAccount.end();) {
        const auto end = itemsByAccount.upper_bound(group->first);
        const gchar* chosen = group->second;
        const auto order
            = [&](const gchar* path) { return std::pair(creation[path], std::string_view(path)); };
        for (auto other = std::next(group); other != end; ++other) {
            if (order(other->second) < order(chosen)) {
                chosen = other->second;
            }
        }
        // An item whose secret did not come (locked since the search) is left to the lookup of
        // that one account, which reports it.
        if (auto* value = static_cast<SecretValue*>(g_hash_table_lookup(values.get(), chosen))) {
            gsize length = 0;
            const auto* bytes
                = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            items.emplace(group->first, Bytes(bytes, bytes + length));
        }
        group = end;
    }
    return items;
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
