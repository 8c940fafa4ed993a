// Share requests, and the share rows a save writes.
#include "clouddb/CloudDatabaseShares.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>
#include <set>

#include "clouddb/CloudDatabaseConnection.h"
#include "clouddb/CloudDatabaseValues.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "common/URIComponents.h"

namespace tallykeep::CloudDatabaseShares {
namespace {

using Code = CloudKitError::Code;
using CloudDatabaseValues::text;
using CloudDatabaseValues::textAt;

// Ties share links to rows of the database and keeps the participant rows in step with the share
// records that are saved. A link is reduced to its token, the token finds the share's row, and the
// caller's own participant row decides whether the share may be seen or accepted. On the saving
// side, the check of a record has to come before its root is linked and its participants are
// written, since those steps use optional values without testing them again. Rows are keyed by
// login while records carry user record names, so names are translated on the way in and out.
constexpr std::size_t maximumURLSize = 2048;
// A token is random bytes in lower-case hexadecimal.
constexpr std::size_t tokenBytes = 16;

bool isTokenText(std::string_view token)
{
    // Two digits for each byte make 32 characters. Upper-case digits are refused, so a token has
    // one spelling and can be compared as plain text in SQL.
    return token.size() == 2 * tokenBytes && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The user this metadata's share belongs to, as a login.
std::string ownerLogin(CloudDatabaseConnection& connection, const std::string& ownerName)
{
    // Both spellings of the current user lead to the connection's own login without a lookup; any
    // other name has to belong to a known user.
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

std::string shareURL(const std::string& token)
{
    // The token becomes the last path segment, which is where tokenOf looks for it. It is not
    // checked here, so a malformed one gives a link that tokenOf turns down.
    return "https://" + std::string(CloudKitShareTicket::shareHosts.front()) + "/share/" + token;
}

std::string newToken()
{
    return CloudDatabaseValues::randomHex(tokenBytes);
}

std::optional<std::string> tokenOf(const std::string& url)
{
    constexpr std::string_view sharePath = "/share/";
    // The length is tested first, so an overlong text is dropped before any parsing.
    if (url.size() > maximumURLSize || !CloudKitShareTicket::isShareURL(url)) {
        return std::nullopt;
    }
    const std::optional<URIComponents> components = URIComponents::parse(url);
    if (!components || !components->percentEncodedPath.starts_with(sharePath)) {
        return std::nullopt;
    }
    const std::string_view afterPrefix
        = std::string_view(components->percentEncodedPath).substr(sharePath.size());
    // Without a further slash, find gives npos and substr takes the whole rest, so both
    // /share/TOKEN and /share/TOKEN/more give TOKEN. The path is still percent-encoded here, and
    // an escaped character fails the token test because of its % sign.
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
    // The permission is a placeholder that check refuses: the caller has to set readOnly or
    // readWrite before the share is saved. The acceptance can stay as it is, because
    // saveParticipants does not read it from the request.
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
        // Finds the share by its token alone, since a link names neither the container nor the
        // owner; those come from the row.
        QSqlQuery& query = connection.run(
            "SELECT container, owner, zone_name, record_name, share_root, share_title, "
            "change_tag FROM ck_records WHERE share_token = ? AND share_root IS NOT NULL",
            { text(*token) });
        if (!query.next()) {
            query.finish();
            throw CloudKitError(Code::unknownItem);
        }
        // The values are copied out before finish, after which the query no longer gives them.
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
    // Starts as the owner's entry, which is right when the share is the caller's own; for anyone
    // else the stored row replaces the role, permission and acceptance below.
    CloudKitShareParticipant self { connection.userRecordName(), CloudKitShareRole::owner,
        CloudKitSharePermission::readWrite, CloudKitShareAcceptance::accepted };
    std::string ownerName(CloudKitZoneID::currentUserDefaultName);
    // Someone else's share needs a participant row of the caller that is pending (1) or accepted
    // (2). A user who was removed or never invited gets the same unknownItem as for a token that
    // does not exist.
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
            // The share's row names an owner without a user row. That is a broken state of the
            // data rather than a wrong link, hence the different code.
            throw CloudKitError(Code::internalError);
        }
        ownerName = names.value(0).toString().toStdString();
        names.finish();
    }

    // The caller's own share keeps the default owner name, and another's carries the owner's
    // record name. ownerLogin understands both, so this metadata can be passed to accept as it is.
    const CloudKitZoneID zone { zoneName, ownerName };
    result.containerIdentifier = container;
    result.share = CloudKitRecord::make(
        std::string(CloudKitRecord::shareRecordType), CloudKitRecordID { shareName, zone });
    result.share.changeTag = std::to_string(tag);
    // The participant list holds the caller alone, not everyone on the share. The public
    // permission can be fixed to none because check admits no other value.
    result.share.share = CloudKitShare { CloudKitRecordID { rootName, zone }, shareURL(*token),
        CloudKitSharePermission::none, title, { self } };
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
    // The test for a pending row and the change to accepted are one statement, so no other change
    // can slip in between them. RETURNING yields a row exactly when the update matched, which is
    // how success is told.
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
    // No pending row was found: either the share was accepted before, in which case accepting
    // again succeeds without a change, or the caller has no invitation that can be accepted.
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

void check(const CloudKitRecord& record)
{
    const bool shareType = record.recordType == CloudKitRecord::shareRecordType;
    // The record type and the share part must agree: a share type without share data is refused,
    // and so is share data under another type.
    if (shareType != record.isShare()) {
        throw CloudKitError(Code::invalidArguments);
    }
    if (!record.isShare()) {
        return;
    }
    const CloudKitShare& share = *record.share;
    // The root must be another record in the share's own zone. link looks it up under the share's
    // owner and would not notice a zone that differs in its owner name.
    if (share.rootRecordID.zoneID != record.recordID.zoneID || share.rootRecordID == record.recordID
        || share.publicPermission != CloudKitSharePermission::none) {
        throw CloudKitError(Code::invalidArguments);
    }
    for (const CloudKitShareParticipant& participant : share.participants) {
        // Owner entries are not examined, because saveParticipants skips them and writes the
        // owner's row from its own values.
        if (participant.role == CloudKitShareRole::owner) {
            continue;
        }
        if (!participant.userRecordName
            || (participant.permission != CloudKitSharePermission::readOnly
                && participant.permission != CloudKitSharePermission::readWrite)) {
            throw CloudKitError(Code::invalidArguments);
        }
    }
}

void link(CloudDatabaseConnection& connection, const std::string& container,
    const std::string& owner, const CloudKitRecord& share)
{
    const CloudKitRecordID& rootID = share.share->rootRecordID;
    // Claims the root for this share only while it has no share name, so of two shares for one
    // root the second fails. A root that does not exist matches no row either and is reported as
    // alreadyShared too, as is a repeated call for a root already linked to this same share.
    QSqlQuery& query = connection.run(
        "UPDATE ck_records SET share_name = ? WHERE container = ? AND owner = ? "
        "AND zone_name = ? AND record_name = ? AND share_name IS NULL RETURNING record_name",
        { text(share.recordID.recordName), text(container), text(owner),
            text(rootID.zoneID.zoneName), text(rootID.recordName) });
    const bool linked = query.next();
    query.finish();
    if (!linked) {
        throw CloudKitError(Code::alreadyShared);
    }
}

void saveParticipants(CloudDatabaseConnection& connection, const std::string& container,
    const std::string& owner, const CloudKitRecord& share)
{
    const CloudKitRecordID& id = share.recordID;
    const std::vector<QVariant> key { text(container), text(owner), text(id.zoneID.zoneName),
        text(id.recordName) };
    // Holds every row of the share by login, removed ones included, so that a returning
    // participant is updated rather than inserted a second time.
    std::map<std::string, int> stored;
    {
        QSqlQuery& query = connection.run(
            "SELECT login, acceptance FROM ck_participants WHERE container = ? AND owner = ? "
            "AND zone_name = ? AND share_name = ?",
            { key[0], key[1], key[2], key[3] });
        while (query.next()) {
            stored.emplace(query.value(0).toString().toStdString(), query.value(1).toInt());
        }
        query.finish();
    }
    constexpr const char* insert
        = "INSERT INTO ck_participants (container, owner, zone_name, share_name, login, "
          "position, role, permission, acceptance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    constexpr const char* update
        = "UPDATE ck_participants SET position = ?, permission = ?, acceptance = ? "
          "WHERE container = ? AND owner = ? AND zone_name = ? AND share_name = ? AND login = ?";
    const int pending = static_cast<int>(CloudKitShareAcceptance::pending);
    const int removed = static_cast<int>(CloudKitShareAcceptance::removed);
    // The owner's row is added when it is missing, at position 0 and already accepted; a stored
    // one is left untouched.
    if (!stored.contains(owner)) {
        connection.run(insert,
            { key[0], key[1], key[2], key[3], text(owner), 0,
                static_cast<int>(CloudKitShareRole::owner),
                static_cast<int>(CloudKitSharePermission::readWrite),
                static_cast<int>(CloudKitShareAcceptance::accepted) });
    }
    std::set<std::string> kept { owner };
    // Raised just before each use, so participants are numbered from 1 in request order. For the
    // list owner, A, B, A the rows get A = 1 and B = 2; the second A is skipped and uses up no
    // number.
    int position = 0;
    for (const CloudKitShareParticipant& participant : share.share->participants) {
        if (participant.role == CloudKitShareRole::owner) {
            continue;
        }
        // Relies on check having made sure that the name is present.
        const std::optional<std::string> login = connection.loginOf(*participant.userRecordName);
        if (!login) {
            // Entries before this one have been written by now; undoing them is left to the
            // caller.
            throw CloudKitError(Code::invalidArguments);
        }
        // The first entry of a user counts; the owner is never a participant of its own share.
        if (!kept.insert(*login).second) {
            continue;
        }
        const int permission = static_cast<int>(participant.permission);
        const auto existing = stored.find(*login);
        if (existing == stored.end()) {
            connection.run(insert,
                { key[0], key[1], key[2], key[3], text(*login), ++position,
                    static_cast<int>(CloudKitShareRole::privateUser), permission, pending });
        } else {
            // A removed participant who is listed again goes back to pending and has to accept
            // anew. Otherwise the stored state stays, so saving the share again does not undo an
            // acceptance, and the state given in the request has no effect.
            const int acceptance = existing->second == removed ? pending : existing->second;
            connection.run(update,
                { ++position, permission, acceptance, key[0], key[1], key[2], key[3],
                    text(*login) });
        }
    }
    // Whoever is stored but no longer listed is marked as removed, and the row stays. With A
    // accepted and B pending in the table, a request for A and C keeps A accepted, adds C as
    // pending and marks B as removed.
    for (const auto& [login, acceptance] : stored) {
        if (!kept.contains(login) && acceptance != removed) {
            connection.run("UPDATE ck_participants SET acceptance = ? WHERE container = ? "
                           "AND owner = ? AND zone_name = ? AND share_name = ? AND login = ?",
                { removed, key[0], key[1], key[2], key[3], text(login) });
        }
    }
}

std::vector<CloudKitShareParticipant> participants(CloudDatabaseConnection& connection,
    const std::string& container, const std::string& owner, const std::string& zoneName,
    const std::string& shareName)
{
    // Removed rows (3) are left out. The owner's position 0 puts it ahead of the participants, and
    // the login settles ties so that the order is stable.
    QSqlQuery& query = connection.run(
        "SELECT u.record_name, p.role, p.permission, p.acceptance FROM ck_participants p "
        "JOIN ck_users u ON u.login = p.login WHERE p.container = ? AND p.owner = ? "
        "AND p.zone_name = ? AND p.share_name = ? AND p.acceptance <> 3 "
        "ORDER BY p.position, p.login",
        { text(container), text(owner), text(zoneName), text(shareName) });
    std::vector<CloudKitShareParticipant> participants;
    while (query.next()) {
        participants.push_back(CloudKitShareParticipant { textAt(query, 0),
            static_cast<CloudKitShareRole>(query.value(1).toInt()),
            static_cast<CloudKitSharePermission>(query.value(2).toInt()),
            static_cast<CloudKitShareAcceptance>(query.value(3).toInt()) });
    }
    query.finish();
    return participants;
}

} // namespace tallykeep::CloudDatabaseShares
