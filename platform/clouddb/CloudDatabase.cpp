// The cloud database's container and databases, and the worker thread their requests run on.
#include "clouddb/CloudDatabase.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <map>
#include <mutex>
#include <type_traits>

#include "clouddb/CloudDatabaseConnection.h"
#include "clouddb/CloudDatabaseRecords.h"
#include "clouddb/CloudDatabaseShares.h"

namespace tallykeep {

// Carries each cloud request from the awaiting coroutine to one worker thread and back. Containers
// and database views pack a call's arguments into a function and hand it to the core, which reads
// the current setting, queues the function on a single-thread pool and resumes the caller with the
// result or the exception. The core is shared by every container, view and running request, so it
// lives until the last of them lets go. Connections are touched on the worker thread alone, while
// the remembered user record names are read on the awaiting threads under a mutex.
class CloudDatabase::Core {
public:
    Core(SettingSource setting, std::filesystem::path dataFolder,
        std::chrono::milliseconds requestTimeout)
        : m_setting(std::move(setting))
        , m_dataFolder(std::move(dataFolder))
        , m_requestTimeout(requestTimeout)
    {
        // One thread that never ends: it owns the connections, and requests queue on it.
        m_pool.setMaxThreadCount(1);
        // Negative means the thread never expires when idle. Were it replaced, later requests
        // would run on a thread that did not open the connections, which Qt SQL does not allow.
        m_pool.setExpiryTimeout(-1);
    }

    ~Core()
    {
        // Closing is queued as a task because the connections must be closed on the thread that
        // opened them. With one thread it runs after the requests queued before it, and the wait
        // below keeps the members alive until then.
        m_pool.start([this] { m_connections.clear(); });
        m_pool.waitForDone();
    }

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    CloudDatabaseFaults& faults() noexcept { return m_faults; }

    // The setting of the signed-in user; throws CloudDatabaseSettingError.
    std::optional<CloudDatabaseSetting> currentSetting() const
    {
        // A setting switched in through the faults wins, and the source is then not called.
        if (auto switched = m_faults.switchedSetting()) {
            return *switched;
        }
        // An empty source function counts as having no account; calling it would throw
        // std::bad_function_call.
        return m_setting ? m_setting() : std::nullopt;
    }

    // The setting a request runs under; notAuthenticated without one, and the setting's own error
    // for one that cannot be read.
    CloudDatabaseSetting requiredSetting() const
    {
        if (auto setting = currentSetting()) {
            return *setting;
        }
        throw CloudKitError(CloudKitError::Code::notAuthenticated);
    }

    std::optional<std::string> knownRecordName(const CloudDatabaseSetting& setting) const
    {
        // Lookups come from whichever threads await, not from the worker, hence the lock. The name
        // is returned as a copy, so nothing refers into the map once the lock is gone.
        const std::lock_guard lock(m_mutex);
        const auto known = m_recordNames.find(setting.text());
        return known == m_recordNames.end() ? std::nullopt : std::optional(known->second);
    }

    void rememberRecordName(const CloudDatabaseSetting& setting, const std::string& name)
    {
        const std::lock_guard lock(m_mutex);
        // Two first lookups under one setting can both miss and both reach the worker; the later
        // one simply overwrites the entry.
        m_recordNames.insert_or_assign(setting.text(), name);
    }

    // Awaits work on the worker thread with the connection of a setting: its result, or its
    // exception rethrown. The awaiting coroutine resumes on its own thread, through one queued
    // call to that thread's event dispatcher.
    template <class Result> class WorkerCall {
    public:
        WorkerCall(Core& core, CloudDatabaseSetting setting,
            std::function<Result(CloudDatabaseConnection&)> work)
            : m_core(core)
            , m_setting(std::move(setting))
            , m_work(std::move(work))
        {
        }

        // Suspends every time, so the work never runs on the awaiting thread.
        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> awaiting)
        {
            // Taken before the task starts, since inside it the current thread is the worker. The
            // awaiting thread needs an event dispatcher and a running event loop, or the queued
            // resume is never delivered.
            QObject* home = QAbstractEventDispatcher::instance(QThread::currentThread());
            // Capturing this works because the awaiter sits in the suspended coroutine's frame,
            // which stays put until the resume queued at the end.
            m_core.m_pool.start([this, awaiting, home] {
                try {
                    CloudDatabaseConnection& connection = m_core.connectionFor(m_setting);
                    if constexpr (std::is_void_v<Result>) {
                        m_work(connection);
                    } else {
                        m_result.emplace(m_work(connection));
                    }
                } catch (...) {
                    // Done here, still on the worker, so that the next queued request already
                    // finds a broken connection gone and opens a new one. If opening itself threw,
                    // the map has no entry and nothing happens.
                    m_core.dropIfBroken(m_setting);
                    m_failure = std::current_exception();
                }
                // Must stay the last step: once the resume is queued, the coroutine may finish on
                // its own thread and destroy this awaiter, so no member may be used after it.
                QMetaObject::invokeMethod(
                    home, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
            });
        }

        Result await_resume()
        {
            if (m_failure) {
                std::rethrow_exception(m_failure);
            }
            if constexpr (!std::is_void_v<Result>) {
                // Without a failure the worker has filled the result. Moving it out is fine as an
                // awaiter is resumed once.
                return std::move(*m_result);
            }
        }

    private:
        using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

        Core& m_core;
        CloudDatabaseSetting m_setting;
        std::function<Result(CloudDatabaseConnection&)> m_work;
        // For void work the stored type is bool, as std::optional<void> is ill-formed, and it
        // stays empty.
        std::optional<Stored> m_result;
        std::exception_ptr m_failure;
    };

    // Runs the work on the worker thread with the connection of the current setting. A static
    // coroutine that holds the core, so that the worker's task never outlives it; callers build
    // the work outside any coroutine.
    template <class Result>
    static QCoro::Task<Result> run(
        std::shared_ptr<Core> core, std::function<Result(CloudDatabaseConnection&)> work)
    {
        // Read on the calling thread, before anything is queued: without an account the task fails
        // with notAuthenticated and the worker is not involved.
        CloudDatabaseSetting setting = core->requiredSetting();
        if constexpr (std::is_void_v<Result>) {
            co_await WorkerCall<void>(*core, std::move(setting), std::move(work));
        } else {
            Result result = co_await WorkerCall<Result>(*core, std::move(setting), std::move(work));
            co_return result;
        }
    }

private:
    CloudDatabaseConnection& connectionFor(const CloudDatabaseSetting& setting)
    {
        // The setting's text is the key, so a changed setting opens a second connection while the
        // earlier one stays in the map.
        const std::string key = setting.text();
        auto connection = m_connections.find(key);
        if (connection == m_connections.end()) {
            connection = m_connections
                             .emplace(key,
                                 std::make_unique<CloudDatabaseConnection>(
                                     setting, m_dataFolder, m_requestTimeout))
                             .first;
        }
        return *connection->second;
    }

    // For example, PostgreSQL state 57P01 marks the connection broken, so it is erased and the
    // next request reconnects. A lock timeout, 55P03, also reports networkFailure but keeps the
    // connection.
    void dropIfBroken(const CloudDatabaseSetting& setting)
    {
        const auto connection = m_connections.find(setting.text());
        if (connection != m_connections.end() && connection->second->isBroken()) {
            m_connections.erase(connection);
        }
    }

    SettingSource m_setting;
    std::filesystem::path m_dataFolder;
    std::chrono::milliseconds m_requestTimeout;
    CloudDatabaseFaults m_faults;
    // Guards the record names only; the connections need no lock because one thread uses them.
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_recordNames;
    // Used on the worker thread only.
    std::map<std::string, std::unique_ptr<CloudDatabaseConnection>> m_connections;
    // Last, so that it stops before the members its tasks use go away.
    QThreadPool m_pool;
};

namespace {

using Core = CloudDatabase::Core;
using Scope = CloudKitDatabase::Scope;

// One scope of one container. Each call copies what it needs into the work instead of capturing
// the view, which may be gone before the worker gets to it.
class CloudDatabaseView final : public CloudKitDatabase {
public:
    CloudDatabaseView(std::shared_ptr<Core> core, std::string container, Scope scope)
        : m_core(std::move(core))
        , m_container(std::move(container))
        , m_scope(scope)
    {
    }

    Scope scope() const override { return m_scope; }

    QCoro::Task<CloudKitRecord> fetchRecord(CloudKitRecordID recordID) override
    {
        return Core::run<CloudKitRecord>(m_core,
            [container = m_container, scope = m_scope, recordID = std::move(recordID)](
                CloudDatabaseConnection& connection) {
                return CloudDatabaseRecords::fetch(connection, container, scope, recordID);
            });
    }

    QCoro::Task<std::map<CloudKitZoneID, std::optional<CloudKitError>>> saveZones(
        std::vector<CloudKitZoneID> zones) override
    {
        using Results = std::map<CloudKitZoneID, std::optional<CloudKitError>>;
        return Core::run<Results>(m_core,
            [container = m_container, scope = m_scope, zones = std::move(zones)](
                CloudDatabaseConnection& connection) {
                return CloudDatabaseRecords::saveZones(connection, container, scope, zones);
            });
    }

    QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> modifyRecords(
        std::vector<CloudKitRecord> records) override
    {
        using Results = std::map<CloudKitRecordID, CloudKitRecordResult>;
        // A plain pointer is enough: the faults live in the core, which the running coroutine
        // holds until the work is done.
        CloudDatabaseFaults* faults = &m_core->faults();
        // Mutable so that the records can be moved on to the save. That empties the closure, so it
        // must run no more than once.
        return Core::run<Results>(m_core,
            [container = m_container, scope = m_scope, records = std::move(records), faults](
                CloudDatabaseConnection& connection) mutable {
                return CloudDatabaseRecords::modify(
                    connection, container, scope, std::move(records), *faults);
            });
    }

private:
    std::shared_ptr<Core> m_core;
    std::string m_container;
    Scope m_scope;
};

class CloudDatabaseContainer final : public CloudKitContainer {
public:
    CloudDatabaseContainer(std::shared_ptr<Core> core, std::string identifier)
        : m_core(std::move(core))
        , m_identifier(std::move(identifier))
    {
    }

    std::string containerIdentifier() const override { return m_identifier; }

    // No setting is no account; a setting that cannot be read fails the call with its own error,
    // which names what the user can fix, instead of a status that reads as "not signed in".
    QCoro::Task<CloudKitAccountStatus> accountStatus() override
    {
        // Only tells whether a setting exists. No connection is opened, so an unreachable server
        // still reads as available.
        const bool signedIn = m_core->currentSetting().has_value();
        co_return signedIn ? CloudKitAccountStatus::available : CloudKitAccountStatus::noAccount;
    }

    QCoro::Task<std::string> userRecordName() override { return recordNameOf(m_core); }

    std::shared_ptr<CloudKitDatabase> privateCloudDatabase() override
    {
        // Every call makes a new view; what views have in common is in the core.
        return std::make_shared<CloudDatabaseView>(m_core, m_identifier, Scope::privateDatabase);
    }

    std::shared_ptr<CloudKitDatabase> sharedCloudDatabase() override
    {
        return std::make_shared<CloudDatabaseView>(m_core, m_identifier, Scope::sharedDatabase);
    }

    QCoro::Task<CloudKitShareParticipant> shareParticipant(std::string userRecordName) override
    {
        return Core::run<CloudKitShareParticipant>(
            m_core, [name = std::move(userRecordName)](CloudDatabaseConnection& connection) {
                return CloudDatabaseShares::participant(connection, name);
            });
    }

    QCoro::Task<CloudKitShareMetadata> shareMetadata(std::string url) override
    {
        return Core::run<CloudKitShareMetadata>(
            m_core, [url = std::move(url)](CloudDatabaseConnection& connection) {
                return CloudDatabaseShares::metadata(connection, url);
            });
    }

    QCoro::Task<void> accept(CloudKitShareMetadata metadata) override
    {
        return Core::run<void>(
            m_core, [metadata = std::move(metadata)](CloudDatabaseConnection& connection) {
                CloudDatabaseShares::accept(connection, metadata);
            });
    }

private:
    // Looked up once per setting; a later lookup answers without the worker.
    static QCoro::Task<std::string> recordNameOf(std::shared_ptr<Core> core)
    {
        // Kept for the whole lookup, so the name is remembered under the setting it was looked up
        // with, even if the current setting changes during the wait.
        const CloudDatabaseSetting setting = core->requiredSetting();
        std::optional<std::string> name = core->knownRecordName(setting);
        if (!name) {
            std::function<std::string(CloudDatabaseConnection&)> lookup
                = [](CloudDatabaseConnection& connection) { return connection.userRecordName(); };
            // Awaits the worker directly because run would read the setting a second time and
            // might get another one.
            name = co_await Core::WorkerCall<std::string>(*core, setting, std::move(lookup));
            core->rememberRecordName(setting, *name);
        }
        // Remembered answers count too; a lookup that throws does not get here.
        core->faults().countUserLookup();
        co_return std::string(*name);
    }

    std::shared_ptr<Core> m_core;
    std::string m_identifier;
};

} // namespace

// Opens nothing yet: the first request that needs a connection creates it on the worker.
CloudDatabase::CloudDatabase(SettingSource setting, std::filesystem::path dataFolder,
    std::chrono::milliseconds requestTimeout)
    : m_core(std::make_shared<Core>(std::move(setting), std::move(dataFolder), requestTimeout))
{
}

CloudDatabase::SettingSource CloudDatabase::settingFile(std::filesystem::path path)
{
    // The path is held by value, since the returned source outlives this call.
    return [path = std::move(path)] { return CloudDatabaseSetting::load(path); };
}

// Gives up this object's share of the core; containers and views still held elsewhere keep it, and
// its connections, alive.
CloudDatabase::~CloudDatabase() = default;

std::shared_ptr<CloudKitContainer> CloudDatabase::container(const std::string& identifier)
{
    return std::make_shared<CloudDatabaseContainer>(m_core, identifier);
}

CloudDatabaseFaults& CloudDatabase::faults()
{
    return m_core->faults();
}

} // namespace tallykeep
