// The fixed messages of cloud database failures.
#include "cloudkit/CloudKitError.h"

namespace tallykeep {

// Builds exceptions whose text is looked up from the code alone, so nothing of the failed request
// can slip into what(). partial attaches the per-record errors, and partialErrorsByItemID reads
// them back. An error constructed directly with partialFailure has no map and reads as empty.
CloudKitError::CloudKitError(Code code)
    : std::runtime_error(message(code))
    , m_code(code)
{
}

CloudKitError CloudKitError::partial(PartialErrors errors)
{
    CloudKitError error(Code::partialFailure);
    // Copies of the error share this one immutable map, so throwing and copying stay cheap.
    error.m_partialErrors = std::make_shared<const PartialErrors>(std::move(errors));
    return error;
}

const CloudKitError::PartialErrors& CloudKitError::partialErrorsByItemID() const
{
    // Static, so the returned reference stays valid after the call.
    static const PartialErrors none;
    return m_partialErrors ? *m_partialErrors : none;
}

const char* CloudKitError::message(Code code) noexcept
{
    switch (code) {
    case Code::internalError:
        return "iCloud failed unexpectedly. Try again later.";
    case Code::partialFailure:
        return "Some iCloud changes couldn’t be saved.";
    case Code::networkFailure:
        return "The iCloud database couldn’t be reached.";
    case Code::serviceUnavailable:
        return "The iCloud database is unavailable. Try again later.";
    case Code::notAuthenticated:
        return "No iCloud account is set up on this computer.";
    case Code::permissionFailure:
        return "This iCloud account isn’t allowed to make this change.";
    case Code::unknownItem:
        return "The iCloud record doesn’t exist.";
    case Code::invalidArguments:
        return "iCloud refused an invalid request.";
    case Code::serverRecordChanged:
        return "The iCloud record changed on another device.";
    case Code::batchRequestFailed:
        return "Another change in the same iCloud request failed.";
    case Code::zoneNotFound:
        return "The iCloud record zone doesn’t exist.";
    case Code::limitExceeded:
        return "The iCloud request is too large.";
    case Code::alreadyShared:
        return "The iCloud record is already shared.";
    }
    // Reached only by a value outside the enumerators, such as a code cast from an unknown number;
    // it reads like internalError.
    return "iCloud failed unexpectedly. Try again later.";
}

} // namespace tallykeep
