// CloudKitError: a failure reported by the cloud database, with the platform's numeric code. A
// partial failure carries one error per record it refused. The message shown to the user is
// fixed per code and never quotes the request.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>

#include "cloudkit/CloudKitRecordID.h"

namespace tallykeep {

class CloudKitError : public std::runtime_error {
public:
    enum class Code {
        internalError = 1,
        partialFailure = 2,
        networkFailure = 4,
        serviceUnavailable = 6,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        batchRequestFailed = 22,
        zoneNotFound = 26,
        limitExceeded = 27,
        alreadyShared = 30,
    };
    using PartialErrors = std::map<CloudKitRecordID, CloudKitError>;

    explicit CloudKitError(Code code);
    // A partial failure with its per-record errors.
    static CloudKitError partial(PartialErrors errors);

    Code code() const noexcept { return m_code; }
    // Empty unless this is a partial failure.
    const PartialErrors& partialErrorsByItemID() const;

    static const char* message(Code code) noexcept;

private:
    std::shared_ptr<const PartialErrors> m_partialErrors;
    Code m_code;
};

} // namespace tallykeep
