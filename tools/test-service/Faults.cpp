// Faults: the list of pending faults, the held requests and the counts, under one lock.
#include "Faults.h"

namespace testservice {
namespace {

const std::map<std::string, Faults::Action> actionNames = {
    { "status", Faults::Action::status },
    { "hold", Faults::Action::hold },
    { "apply-then-hold", Faults::Action::applyThenHold },
    { "apply-then-drop", Faults::Action::applyThenDrop },
    { "apply-then-close", Faults::Action::applyThenClose },
    { "truncate", Faults::Action::truncate },
    { "oversize", Faults::Action::oversize },
    { "trickle", Faults::Action::trickle },
};

} // namespace

// Needs the three string fields and a known action. Status defaults to 500 and times to 1; either
// one with a wrong type throws a JSON exception instead of giving no fault.
std::optional<Faults::Fault> Faults::parse(const nlohmann::json& body)
{
    // contains must come before []: on a const object, [] with a missing key is undefined
    // behaviour.
    if (!body.is_object() || !body.contains("method") || !body.contains("path")
        || !body.contains("action") || !body["method"].is_string() || !body["path"].is_string()
        || !body["action"].is_string()) {
        return std::nullopt;
    }
    const auto action = actionNames.find(body["action"].get<std::string>());
    if (action == actionNames.end()) {
        return std::nullopt;
    }
    if (body.contains("request_action") && !body["request_action"].is_string()) {
        return std::nullopt;
    }
    // Filled by position, so the order must follow the struct's fields; "times" becomes remaining.
    Fault fault { body["method"].get<std::string>(), body["path"].get<std::string>(),
        action->second, body.value("status", 500), body.value("times", 1),
        body.value("request_action", std::string()) };
    return fault;
}

bool Faults::Fault::matches(const std::string& requestMethod, const std::string& requestPath,
    const std::string& action) const
{
    if (requestMethod != method || (!requestAction.empty() && requestAction != action)) {
        return false;
    }
    if (path.ends_with('*')) {
        return requestPath.starts_with(std::string_view(path).substr(0, path.size() - 1));
    }
    return requestPath == path;
}

void Faults::add(Fault fault)
{
    const std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

// The earliest added match wins. With times 2, the first call leaves 1 and the second reaches 0
// and removes the fault.
std::optional<Faults::Fault> Faults::take(
    const std::string& method, const std::string& path, const std::string& action)
{
    const std::lock_guard lock(m_mutex);
    for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault) {
        if (fault->matches(method, path, action)) {
            // Copied before the countdown, because erase destroys the element and invalidates the
            // iterator; the loop must not go on after it.
            Fault taken = *fault;
            if (--fault->remaining <= 0) {
                m_faults.erase(fault);
            }
            return taken;
        }
    }
    return std::nullopt;
}

void Faults::hold()
{
    std::unique_lock lock(m_mutex);
    // Remembers the release number at entry and waits for a different one. Spurious wakes are
    // ignored, an earlier release does not free a later hold, and waiting gives up the mutex so
    // other requests proceed.
    const std::uint64_t releases = m_releases;
    ++m_held;
    m_released.wait(lock, [this, releases] { return m_releases != releases; });
    --m_held;
}

void Faults::releaseAll()
{
    {
        const std::lock_guard lock(m_mutex);
        // Changed under the lock, so a thread between testing the number and falling asleep cannot
        // miss the release.
        ++m_releases;
    }
    m_released.notify_all();
}

int Faults::held() const
{
    const std::lock_guard lock(m_mutex);
    // May stay above zero briefly after a release, since each waiter lowers it only once it has
    // woken.
    return m_held;
}

void Faults::count(const std::string& method, const std::string& path, const std::string& action)
{
    const std::lock_guard lock(m_mutex);
    ++m_counts[method + " " + path];
    if (!action.empty()) {
        ++m_counts[method + " " + path + " " + action];
    }
}

nlohmann::json Faults::counts() const
{
    const std::lock_guard lock(m_mutex);
    // Starts as an object so that no counts give {} rather than null.
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [key, value] : m_counts) {
        counts[key] = value;
    }
    return counts;
}

void Faults::reset()
{
    {
        const std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_counts.clear();
    }
    // Called after the block has given up the lock: releaseAll takes the same mutex, which is not
    // recursive, and would deadlock inside it.
    releaseAll();
}

} // namespace testservice
