// Share requests.
#include "clouddb/CloudDatabaseShares.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "clouddb/CloudDatabaseConnection.h"
#include "clouddb/CloudDatabaseRecords.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "common/URIComponents.h"

namespace tallykeep::CloudDatabaseShares {
namespace {

using Code = CloudKitError::Code;

constexpr std::size_t maximumURLSize = 2048;
constexpr std::size_t tokenSize = 32;

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

bool isTokenText(std::string_view token)
{
    return token.size() == tokenSize && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The user this metadata's share belongs to, as a login.
std::string ownerLogin(CloudDatabaseConnection& connection, const std::string& ownerName)
{
    if (ownerName == CloudKitZoneID::currentUserDefaultName
        || ownerName == connection.userRecordName()) {
        return connection.login();
    }
    const std::optional<std::string> login = connection.loginOf(ownerName);
    if (!login) {
        throw CloudKitError(Code::unknownItem);
    }
    return *login;
}

} // namespace

std::optional<std::string> tokenOf(const std::string& url)
{
    constexpr std::string_view sharePath = "/share/";
    if (url.size() > maximumURLSize || !CloudKitShareTicket::isShareURL(url)) {
        return std::nullopt;
    }
    const std::optional<URIComponents> components = URIComponents::parse(url);
    if (!components || !components->percentEncodedPath.starts_with(sharePath)) {
        return std::nullopt;
    }
    const std::string_view afterPrefix
        = std::string_view(components->percentEncodedPath).substr(sharePath.size());
    const std::string_view token = afterPrefix.substr(0, afterPrefix.find('/'));
    if (!isTokenText(token)) {
        return std::nullopt;
    }
    return std::string(token);
}

CloudKitShareParticipant participant(
    CloudDatabaseConnection& connection, const std::string& userRecordName)
{
    QSqlQuery& query = connection.run(
        "SELECT record_name FROM ck_users WHERE record_name = ?", { text(userRecordName) });
    const bool known = query.next();
    query.finish();
    if (!known) {
        throw CloudKitError(Code::unknownItem);
    }
    return CloudKitShareParticipant { userRecordName, CloudKitShareRole::privateUser,
        CloudKitSharePermission::unknown, CloudKitShareAcceptance::unknown };
}

CloudKitShareMetadata metadata(CloudDatabaseConnection& connection, const std::string& url)
{
    const std::optional<std::string> token = tokenOf(url);
    if (!token) {
        throw CloudKitError(Code::invalidArguments);
    }
    const std::string me = connection.login();
    std::string container;
    std::string owner;
    std::string zoneName;
    std::string shareName;
    std::string rootName;
    std::string title;
    std::int64_t tag = 0;
    {
        QSqlQuery& query = connection.run(
            "SELECT container, owner, zone_name, record_name, share_root, share_title, "
            "change_tag FROM ck_records WHERE share_token = ? AND share_root IS NOT NULL",
            { text(*token) });
        if (!query.next()) {
            query.finish();
            throw CloudKitError(Code::unknownItem);
        }
        container = query.value(0).toString().toStdString();
        owner = query.value(1).toString().toStdString();
        zoneName = query.value(2).toString().toStdString();
        shareName = query.value(3).toString().toStdString();
        rootName = query.value(4).toString().toStdString();
        title = query.value(5).toString().toStdString();
        tag = query.value(6).toLongLong();
        query.finish();
    }

    CloudKitShareMetadata result;
    CloudKitShareParticipant self { connection.userRecordName(), CloudKitShareRole::owner,
        CloudKitSharePermission::readWrite, CloudKitShareAcceptance::accepted };
    std::string ownerName(CloudKitZoneID::currentUserDefaultName);
    if (owner != me) {
        QSqlQuery& query = connection.run(
            "SELECT role, permission, acceptance FROM ck_participants WHERE container = ? "
            "AND owner = ? AND zone_name = ? AND share_name = ? AND login = ? AND role = 3 "
            "AND acceptance IN (1, 2)",
            { text(container), text(owner), text(zoneName), text(shareName), text(me) });
        if (!query.next()) {
            query.finish();
            throw CloudKitError(Code::unknownItem);
        }
        self.role = static_cast<CloudKitShareRole>(query.value(0).toInt());
        self.permission = static_cast<CloudKitSharePermission>(query.value(1).toInt());
        self.acceptanceStatus = static_cast<CloudKitShareAcceptance>(query.value(2).toInt());
        query.finish();
        QSqlQuery& names
            = connection.run("SELECT record_name FROM ck_users WHERE login = ?", { text(owner) });
        if (!names.next()) {
            names.finish();
            throw CloudKitError(Code::internalError);
        }
        ownerName = names.value(0).toString().toStdString();
        names.finish();
    }

    const CloudKitZoneID zone { zoneName, ownerName };
    result.containerIdentifier = container;
    result.share = CloudKitRecord::make(
        std::string(CloudKitRecord::shareRecordType), CloudKitRecordID { shareName, zone });
    result.share.changeTag = std::to_string(tag);
    result.share.share = CloudKitShare { CloudKitRecordID { rootName, zone },
        CloudDatabaseRecords::shareURL(*token), CloudKitSharePermission::none, title, { self } };
    result.participantRole = self.role;
    result.participantStatus = self.acceptanceStatus;
    result.hierarchicalRootRecordID = CloudKitRecordID { rootName, zone };
    return result;
}

void accept(CloudDatabaseConnection& connection, const CloudKitShareMetadata& metadata)
{
    const CloudKitRecordID& shareID = metadata.share.recordID;
    const std::string owner = ownerLogin(connection, shareID.zoneID.ownerName);
    const std::string me = connection.login();
    if (owner == me) {
        // The owner's own entry is accepted from the start.
        return;
    }
    const QString container = text(metadata.containerIdentifier);
    QSqlQuery& query = connection.run(
        "UPDATE ck_participants SET acceptance = 2 WHERE container = ? AND owner = ? "
        "AND zone_name = ? AND share_name = ? AND login = ? AND role = 3 AND acceptance = 1 "
        "RETURNING login",
        { container, text(owner), text(shareID.zoneID.zoneName), text(shareID.recordName),
            text(me) });
    const bool accepted = query.next();
    query.finish();
    if (accepted) {
        return;
    }
    QSqlQuery& state = connection.run(
        "SELECT 1 FROM ck_participants WHERE container = ? AND owner = ? AND zone_name = ? "
        "AND share_name = ? AND login = ? AND role = 3 AND acceptance = 2",
        { container, text(owner), text(shareID.zoneID.zoneName), text(shareID.recordName),
            text(me) });
    const bool already = state.next();
    state.finish();
    if (!already) {
        throw CloudKitError(Code::unknownItem);
    }
}

} // namespace tallykeep::CloudDatabaseShares
