// Faults: what the control interface asks the service to do wrong, and the request counts the
// tests read. A fault names a method and a path (a path ending in "*" matches every path that
// starts with the rest) and, optionally, the "action" a POST body names, and applies to that many
// of the next matching requests: answer a scripted status (302 redirects to the counting target),
// hold the reply until released (before or after applying the request), apply the request and
// drop the reply after its headers, apply it and close the connection without a byte of reply,
// cut the reply's body short, answer an oversized body, or answer a body that trickles in one
// byte at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testservice {

class Faults {
public:
    enum class Action {
        status,
        hold,
        applyThenHold,
        applyThenDrop,
        applyThenClose,
        truncate,
        oversize,
        trickle,
    };

    struct Fault {
        std::string method;
        std::string path;
        Action action = Action::status;
        int status = 500;
        int remaining = 1;
        // The body's "action" ("write", "revoke", ...); empty for any request.
        std::string requestAction;

        bool matches(
            const std::string& method, const std::string& path, const std::string& action) const;
    };

    // A fault from the control interface's JSON; none for a shape it does not know.
    static std::optional<Fault> parse(const nlohmann::json& body);

    void add(Fault fault);
    // The fault for this request, counted down; none when no fault matches. action is the
    // body's "action", or empty.
    std::optional<Fault> take(
        const std::string& method, const std::string& path, const std::string& action);

    // Blocks the calling request until release (or releaseAll at shutdown).
    void hold();
    void releaseAll();
    int held() const;

    // Counts "METHOD path" and, for a body that names an action, "METHOD path action" too.
    void count(const std::string& method, const std::string& path, const std::string& action);
    // {"GET /v1/vault": 2, "POST /v2/vaults/ID write": 1, ...}.
    nlohmann::json counts() const;
    // Forgets faults and counts and lets every held request go.
    void reset();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<Fault> m_faults;
    std::map<std::string, int> m_counts;
    int m_held = 0;
    std::uint64_t m_releases = 0;
};

} // namespace testservice
