// OTPAuthURIList: finds the otpauth:// and otpauth-migration:// links in free text and reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "otp/OTPAuthURI.h"

namespace tallykeep::OTPAuthURIList {

struct ImportReport {
    std::vector<OTPAuthURI> tokens;
    int unreadable = 0;

    bool operator==(const ImportReport&) const = default;
};

std::vector<std::string> tokens(std::string_view text);
ImportReport importReport(std::string_view text);

} // namespace tallykeep::OTPAuthURIList
