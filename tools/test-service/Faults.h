// Faults: what the control interface asks the service to do wrong, and the request counts the
// tests read. A fault names a method and a path and applies to that many of the next matching
// requests: answer a scripted status (302 redirects to the counting target), hold the reply until
// released (before or after applying the request), apply the request and drop the reply, cut the
// reply's body short, or answer an oversized body.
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
        truncate,
        oversize,
    };

    struct Fault {
        std::string method;
        std::string path;
        Action action = Action::status;
        int status = 500;
        int remaining = 1;
    };

    // A fault from the control interface's JSON; none for a shape it does not know.
    static std::optional<Fault> parse(const nlohmann::json& body);

    void add(Fault fault);
    // The fault for this request, counted down; none when no fault matches.
    std::optional<Fault> take(const std::string& method, const std::string& path);

    // Blocks the calling request until release (or releaseAll at shutdown).
    void hold();
    void releaseAll();
    int held() const;

    void count(const std::string& method, const std::string& path);
    // {"GET /v1/vault": 2, ...}.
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
