// ServiceSupport: small helpers every interface of the test service shares: random tokens,
// base64url and Base64, SHA-256 and HMAC, form bodies, JSON replies and the service's clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace testservice {

// Unpadded base64url of that many random bytes.
std::string randomToken(std::size_t bytes = 32);
std::string base64URL(std::string_view bytes);
std::optional<std::string> fromBase64URL(std::string_view text);
// Padded standard Base64, strict: the reader refuses anything its writer would not produce.
std::string base64(std::string_view bytes);
std::optional<std::string> fromBase64(std::string_view text);
std::string sha256(std::string_view bytes);
std::string hmacSHA256(std::string_view key, std::string_view message);
std::string hex(std::string_view bytes);
bool equalInConstantTime(std::string_view a, std::string_view b);

// application/x-www-form-urlencoded: "+" is a space, %XX escapes; a repeated name keeps its
// first value.
std::map<std::string, std::string> formFields(std::string_view body);
std::string percentEncode(std::string_view text);

void replyJSON(httplib::Response& response, int status, const nlohmann::json& body);
// {"error": {"code": status, "message": message}} as the identity platform writes errors.
void replyPlatformError(httplib::Response& response, int status, const std::string& message);

// The service's own time, which the control interface can move forward.
class ServiceClock {
public:
    std::int64_t now() const;
    void advance(std::int64_t seconds) { m_offset += seconds; }

private:
    std::atomic<std::int64_t> m_offset = 0;
};

} // namespace testservice
