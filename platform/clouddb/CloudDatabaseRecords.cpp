// Record requests. A save runs in one write transaction: every record is written with a statement
// that matches only the expected change tag (so a lost race is seen without reading first), each
// failure is diagnosed on its own, and any failure rolls the whole request back.
#include "clouddb/CloudDatabaseRecords.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <numeric>

#include "clouddb/CloudDatabaseConnection.h"
#include "clouddb/CloudDatabaseFaults.h"
#include "clouddb/CloudDatabaseFields.h"
#include "clouddb/CloudDatabaseShares.h"
#include "clouddb/CloudDatabaseValues.h"

namespace tallykeep::CloudDatabaseRecords {
namespace {

using Code = CloudKitError::Code;
using CloudDatabaseValues::optionalText;
using CloudDatabaseValues::text;
using CloudDatabaseValues::textAt;

// Reads single records, creates zones and saves batches of records in the ck_ tables. Requests
// turn the zone's owner name into a login, and the statements use that login with container and
// zone to address rows. A private request works on the caller's own rows; a shared one reaches
// another user's rows only through a matching ck_participants row. A save carries one Entry per
// record through a write step and, for shares, a linking step. The entry collects either the
// refusal or the stored values from which the returned record is built.
constexpr std::size_t maximumNameSize = 255;

// Fields longer than a record may be stay on the server (read as NULL, which a stored record
// never is): whoever can write a row could otherwise make every reader take in any amount.
constexpr const char* selectRecord
    = "SELECT record_type, change_tag, parent_name, share_name, "
      "CASE WHEN length(fields) <= ? THEN fields END, share_root, share_token, share_title "
      "FROM ck_records WHERE container = ? AND owner = ? AND zone_name = ? AND record_name = ?";
// The columns stand in the same order as in selectRecord, because recordOfRow reads both by
// position. The participant check is part of the query, so a record the caller has no access to
// looks the same as one that does not exist.
constexpr const char* selectSharedRoot
    = "SELECT record_type, change_tag, parent_name, share_name, "
      "CASE WHEN length(fields) <= ? THEN fields END, share_root, share_token, share_title "
      "FROM ck_records WHERE container = ? AND owner = ? AND zone_name = ? AND record_name = ? "
      "AND share_name IS NOT NULL AND share_root IS NULL AND EXISTS (SELECT 1 FROM "
      "ck_participants p WHERE p.container = ck_records.container AND p.owner = ck_records.owner "
      "AND p.zone_name = ck_records.zone_name AND p.share_name = ck_records.share_name "
      "AND p.login = ? AND p.role = 3 AND p.acceptance = 2)";
constexpr const char* selectType = "SELECT record_type FROM ck_records "
                                   "WHERE container = ? AND owner = ? AND zone_name = ? "
                                   "AND record_name = ?";
constexpr const char* selectZone
    = "SELECT 1 FROM ck_zones WHERE container = ? AND owner = ? AND zone_name = ?";
// Copies the bytes, so the result does not depend on the lifetime of the argument.
QByteArray blobOf(const Bytes& bytes)
{
    return QByteArray(
        reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Borrows the bytes without copying; the array must outlive the view and stay unchanged meanwhile.
ByteView viewOf(const QByteArray& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()) };
}

// Accepts only a complete decimal number from 1 up that fits 64 bits. "12" gives 12, while "",
// "12x", "0", "-3" and a number too large all give none. Tags start at 1 when a record is
// inserted, so smaller values cannot come from a save here.
std::optional<std::int64_t> parseTag(const std::string& tag)
{
    std::int64_t value = 0;
    const auto* end = tag.data() + tag.size();
    const auto [stop, error] = std::from_chars(tag.data(), end, value);
    if (error != std::errc() || stop != end || value < 1) {
        return std::nullopt;
    }
    return value;
}

// The login that owns the zone the caller addresses: in the private database the caller, named
// by the placeholder or by its own record name; in the shared database another known user.
std::string ownerOf(
    CloudDatabaseConnection& connection, Scope scope, const CloudKitZoneID& zone, Code missing)
{
    if (scope == Scope::privateDatabase) {
        // The placeholder is compared first, so the usual case needs no record name. Another
        // owner's name is answered with the error the caller passed in, since fetching, saving a
        // record and saving a zone report it differently.
        if (zone.ownerName != CloudKitZoneID::currentUserDefaultName
            && zone.ownerName != connection.userRecordName()) {
            throw CloudKitError(missing);
        }
        return connection.login();
    }
    const std::optional<std::string> owner = connection.loginOf(zone.ownerName);
    // One's own zones are not in one's shared database.
    if (!owner || *owner == connection.login()) {
        throw CloudKitError(Code::unknownItem);
    }
    return *owner;
}

// Finishes the kept query before returning, so no open result stays behind on the connection.
// Callers use the answer to tell a missing zone from a missing record.
bool zoneExists(CloudDatabaseConnection& connection, const std::string& container,
    const std::string& owner, const std::string& zoneName)
{
    QSqlQuery& query = connection.run(selectZone, { text(container), text(owner), text(zoneName) });
    const bool exists = query.next();
    query.finish();
    return exists;
}

// Value for the first placeholder of both record queries, which stands in the column list ahead of
// the WHERE values. It must therefore be bound first.
QVariant fieldsLimit()
{
    return QVariant(static_cast<qlonglong>(CloudDatabaseFields::maximumSize));
}

// The current row of selectRecord or selectSharedRoot as a record of the given ID; the query is
// finished. Throws limitExceeded for fields that were too long to read.
CloudKitRecord recordOfRow(QSqlQuery& query, const CloudKitRecordID& recordID)
{
    // The queries return NULL here in place of fields above the limit, so NULL means too long, not
    // empty.
    const QVariant stored = query.value(4);
    if (stored.isNull()) {
        query.finish();
        throw CloudKitError(Code::limitExceeded);
    }
    // The bytes are taken out before the query is finished, and decoded only afterwards. Fields
    // that fail to decode then throw without leaving the query open.
    const QByteArray fields = stored.toByteArray();
    CloudKitRecord record = CloudKitRecord::make(query.value(0).toString().toStdString(), recordID);
    record.changeTag = std::to_string(query.value(1).toLongLong());
    if (const auto parent = textAt(query, 2)) {
        record.parent = CloudKitRecordID { *parent, recordID.zoneID };
    }
    if (const auto share = textAt(query, 3)) {
        record.shareReference = CloudKitRecordID { *share, recordID.zoneID };
    }
    // A share root marks the row as a share. The participants are not in this row; fetch adds them
    // with a query of its own.
    if (const auto root = textAt(query, 5)) {
        CloudKitShare share;
        share.rootRecordID = CloudKitRecordID { *root, recordID.zoneID };
        if (const auto token = textAt(query, 6)) {
            share.url = CloudDatabaseShares::shareURL(*token);
        }
        share.title = textAt(query, 7).value_or("");
        share.publicPermission = CloudKitSharePermission::none;
        record.share = std::move(share);
    }
    query.finish();
    record.fields = CloudDatabaseFields::decode(viewOf(fields));
    return record;
}

// One record of a save, with what the request learned about it.
struct Entry {
    // Points into the record vector of modify, which must not grow or be reordered while entries
    // are in use.
    const CloudKitRecord* record = nullptr;
    std::string owner;
    // Once set, the later steps skip this record and the whole request is refused.
    std::optional<CloudKitError> error;
    // The tag the row has after the write: 1 for a new record, otherwise the expected tag plus
    // one.
    std::int64_t newTag = 0;
    // The share the row belongs to, as read back from the database; for a root shared in this same
    // request it is filled in when the share is linked.
    std::optional<std::string> storedShare;
    // The parent the row really has. In the shared database this is the stored one, not the one
    // the caller sent.
    std::optional<std::string> storedParent;
    std::optional<std::string> token;
    // Set only by an insert. It tells the share step that the share still has to be linked to its
    // root.
    bool created = false;
};

// Sizes are counted in bytes of the string, not in characters, so a name with accents reaches the
// limit earlier.
void checkNames(const CloudKitRecordID& recordID)
{
    if (recordID.recordName.empty() || recordID.recordName.size() > maximumNameSize
        || recordID.zoneID.zoneName.empty() || recordID.zoneID.zoneName.size() > maximumNameSize) {
        throw CloudKitError(Code::invalidArguments);
    }
}

// Why a tag-matching update of the private database changed nothing.
CloudKitError diagnosePrivate(
    CloudDatabaseConnection& connection, const std::string& container, const Entry& entry)
{
    const CloudKitRecordID& id = entry.record->recordID;
    QSqlQuery& query = connection.run(selectType,
        { text(container), text(entry.owner), text(id.zoneID.zoneName), text(id.recordName) });
    // No row under this name: either the record is gone or its zone never existed, and the second
    // query decides which.
    if (!query.next()) {
        query.finish();
        return CloudKitError(zoneExists(connection, container, entry.owner, id.zoneID.zoneName)
                ? Code::unknownItem
                : Code::zoneNotFound);
    }
    // The row exists, so the tag or the type did not match. With the same type it must have been
    // the tag, which means a lost race; another type is a mistake of the caller, whatever the tag.
    const bool sameType = query.value(0).toString().toStdString() == entry.record->recordType;
    query.finish();
    return CloudKitError(sameType ? Code::serverRecordChanged : Code::invalidArguments);
}

// Updates when the record carries a change tag and inserts when it carries none. Expected refusals
// are stored in the entry, while invalid records throw; modify treats both alike. On success the
// entry holds the new tag and the stored share and parent.
void writePrivate(CloudDatabaseConnection& connection, const std::string& container, Entry& entry)
{
    const CloudKitRecord& record = *entry.record;
    const CloudKitRecordID& id = record.recordID;
    CloudDatabaseShares::check(record);
    // Only the parent's name is stored and the zone is taken from the child on reading, so a
    // parent in another zone would come back as a different record.
    if (record.parent
        && (record.parent->zoneID != id.zoneID || record.parent->recordName.empty())) {
        throw CloudKitError(Code::invalidArguments);
    }
    // Encoding comes before the statements, so fields that break the limits are refused without
    // touching a row.
    const QByteArray fields = blobOf(CloudDatabaseFields::encode(record.fields));
    const QVariant parent = optionalText(
        record.parent ? std::optional<std::string>(record.parent->recordName) : std::nullopt);
    const QVariant title = optionalText(
        record.share ? std::optional<std::string>(record.share->title) : std::nullopt);
    // A record that is not a share gets a typed NULL, which still tells the driver the column's
    // type.
    const QVariant permission = record.share
        ? QVariant(static_cast<int>(CloudKitSharePermission::none))
        : QVariant(QMetaType(QMetaType::Int));

    if (record.changeTag) {
        const std::optional<std::int64_t> tag = parseTag(*record.changeTag);
        if (!tag) {
            // A tag that is not a number cannot equal a stored one, so it counts as outdated.
            entry.error = CloudKitError(Code::serverRecordChanged);
            return;
        }
        // Tag check and write are one statement. With tag 5 expected, the row is written only
        // while it still has 5 and then has 6; a second writer also expecting 5 matches nothing.
        // The share columns that are not set here keep their values and come back through
        // RETURNING, because the caller's copy of them is not used.
        QSqlQuery& query = connection.run(
            "UPDATE ck_records SET change_tag = ?, parent_name = ?, fields = ?, share_title = ?, "
            "public_permission = ? WHERE container = ? AND owner = ? AND zone_name = ? "
            "AND record_name = ? AND change_tag = ? AND record_type = ? "
            "RETURNING share_name, share_token",
            { QVariant(static_cast<qlonglong>(*tag + 1)), parent, fields, title, permission,
                text(container), text(entry.owner), text(id.zoneID.zoneName), text(id.recordName),
                QVariant(static_cast<qlonglong>(*tag)), text(record.recordType) });
        if (!query.next()) {
            query.finish();
            entry.error = diagnosePrivate(connection, container, entry);
            return;
        }
        entry.storedShare = textAt(query, 0);
        entry.token = textAt(query, 1);
        query.finish();
        entry.newTag = *tag + 1;
        entry.storedParent
            = record.parent ? std::optional(record.parent->recordName) : std::nullopt;
        return;
    }

    // Looked up first so that a missing zone gets its own error; an insert that returns no row is
    // reported as a lost race instead.
    if (!zoneExists(connection, container, entry.owner, id.zoneID.zoneName)) {
        entry.error = CloudKitError(Code::zoneNotFound);
        return;
    }
    // Stays NULL for an ordinary record. The queries for shared access rely on that to leave
    // shares out.
    QVariant root = QVariant(QMetaType(QMetaType::QString));
    if (record.share) {
        entry.token = CloudDatabaseShares::newToken();
        root = text(record.share->rootRecordID.recordName);
    }
    // A new row starts at tag 1 and without a share name, even if the record names one; linking a
    // share comes later in modify. On a conflict nothing is written and no row is returned, which
    // is how the existing record is noticed.
    QSqlQuery& query = connection.run(
        "INSERT INTO ck_records (container, owner, zone_name, record_name, record_type, "
        "change_tag, parent_name, share_name, fields, share_root, share_token, share_title, "
        "public_permission) VALUES (?, ?, ?, ?, ?, 1, ?, NULL, ?, ?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING RETURNING record_name",
        { text(container), text(entry.owner), text(id.zoneID.zoneName), text(id.recordName),
            text(record.recordType), parent, fields, root, optionalText(entry.token), title,
            permission });
    const bool inserted = query.next();
    query.finish();
    if (!inserted) {
        // Another writer created it first.
        entry.error = CloudKitError(Code::serverRecordChanged);
        return;
    }
    entry.newTag = 1;
    entry.created = true;
    entry.storedParent = record.parent ? std::optional(record.parent->recordName) : std::nullopt;
}

// Updates a record of another user on the strength of the caller's participant row. If nothing
// matched, a second query finds out how much the caller may know about the reason.
void writeShared(CloudDatabaseConnection& connection, const std::string& container, Entry& entry)
{
    const CloudKitRecord& record = *entry.record;
    const CloudKitRecordID& id = record.recordID;
    // A participant creates nothing and never edits a share.
    if (!record.changeTag || record.isShare()
        || record.recordType == CloudKitRecord::shareRecordType) {
        entry.error = CloudKitError(Code::permissionFailure);
        return;
    }
    const std::optional<std::int64_t> tag = parseTag(*record.changeTag);
    const QByteArray fields = blobOf(CloudDatabaseFields::encode(record.fields));
    const QString login = text(connection.login());
    // An unreadable tag skips the update but not the diagnosis, so a caller without access learns
    // no more than with a well-formed tag.
    if (tag) {
        // The access check sits in the update itself, so permission and tag are judged together
        // with the write. The parent is deliberately absent from SET: the stored one is kept and
        // returned, whatever the caller sent.
        QSqlQuery& query = connection.run(
            "UPDATE ck_records SET change_tag = ?, fields = ? WHERE container = ? AND owner = ? "
            "AND zone_name = ? AND record_name = ? AND change_tag = ? AND record_type = ? "
            "AND share_name IS NOT NULL AND share_root IS NULL AND EXISTS (SELECT 1 FROM "
            "ck_participants p WHERE p.container = ck_records.container "
            "AND p.owner = ck_records.owner AND p.zone_name = ck_records.zone_name "
            "AND p.share_name = ck_records.share_name AND p.login = ? AND p.role = 3 "
            "AND p.acceptance = 2 AND p.permission = 3) RETURNING share_name, parent_name",
            { QVariant(static_cast<qlonglong>(*tag + 1)), fields, text(container),
                text(entry.owner), text(id.zoneID.zoneName), text(id.recordName),
                QVariant(static_cast<qlonglong>(*tag)), text(record.recordType), login });
        if (query.next()) {
            entry.storedShare = textAt(query, 0);
            entry.storedParent = textAt(query, 1);
            query.finish();
            entry.newTag = *tag + 1;
            return;
        }
        query.finish();
    }
    // What the participant may see of the record tells the refusal.
    QSqlQuery& query = connection.run(
        "SELECT r.record_type, p.permission FROM ck_records r JOIN ck_participants p "
        "ON p.container = r.container AND p.owner = r.owner AND p.zone_name = r.zone_name "
        "AND p.share_name = r.share_name WHERE r.container = ? AND r.owner = ? "
        "AND r.zone_name = ? AND r.record_name = ? AND r.share_root IS NULL AND p.login = ? "
        "AND p.role = 3 AND p.acceptance = 2",
        { text(container), text(entry.owner), text(id.zoneID.zoneName), text(id.recordName),
            login });
    // Without a matching participant row the record is reported as unknown, which does not reveal
    // whether it exists.
    if (!query.next()) {
        query.finish();
        entry.error = CloudKitError(Code::unknownItem);
        return;
    }
    const bool sameType = query.value(0).toString().toStdString() == record.recordType;
    const bool canWrite
        = query.value(1).toInt() == static_cast<int>(CloudKitSharePermission::readWrite);
    query.finish();
    // The order matters: a reader without write permission hears only that, even if type or tag
    // are wrong too. Only a writer with the right type is told that the record changed.
    entry.error = CloudKitError(!canWrite ? Code::permissionFailure
            : !sameType                   ? Code::invalidArguments
                                          : Code::serverRecordChanged);
}

// Builds the answer from the caller's record, replacing tag, parent and share reference with what
// the database holds, so the result can serve as the base for the next save.
CloudKitRecord savedRecord(CloudDatabaseConnection& connection, const std::string& container,
    const Entry& entry, Scope scope, CloudKitRecord saved)
{
    const CloudKitZoneID& zone = saved.recordID.zoneID;
    saved.changeTag = std::to_string(entry.newTag);
    saved.parent = entry.storedParent
        ? std::optional(CloudKitRecordID { *entry.storedParent, zone })
        : std::nullopt;
    saved.shareReference = entry.storedShare
        ? std::optional(CloudKitRecordID { *entry.storedShare, zone })
        : std::nullopt;
    // The address comes from the stored token and the participants are read again, so the caller
    // sees the state after the write rather than its own input.
    if (saved.share && scope == Scope::privateDatabase) {
        saved.share->url = entry.token ? std::optional(CloudDatabaseShares::shareURL(*entry.token))
                                       : std::nullopt;
        saved.share->participants = CloudDatabaseShares::participants(
            connection, container, entry.owner, zone.zoneName, saved.recordID.recordName);
    }
    return saved;
}

} // namespace

// Resolves the owner, reads the one row and converts it. In the shared database only a record that
// is itself shared with the caller is found, and each miss is an unknown item; in the private one
// a miss is split into missing record and missing zone.
CloudKitRecord fetch(CloudDatabaseConnection& connection, const std::string& container, Scope scope,
    const CloudKitRecordID& recordID)
{
    checkNames(recordID);
    const CloudKitZoneID& zone = recordID.zoneID;
    const std::string owner = ownerOf(connection, scope, zone, Code::zoneNotFound);
    if (scope == Scope::sharedDatabase) {
        QSqlQuery& query = connection.run(selectSharedRoot,
            { fieldsLimit(), text(container), text(owner), text(zone.zoneName),
                text(recordID.recordName), text(connection.login()) });
        if (!query.next()) {
            query.finish();
            throw CloudKitError(Code::unknownItem);
        }
        return recordOfRow(query, recordID);
    }
    QSqlQuery& query = connection.run(selectRecord,
        { fieldsLimit(), text(container), text(owner), text(zone.zoneName),
            text(recordID.recordName) });
    if (!query.next()) {
        query.finish();
        throw CloudKitError(zoneExists(connection, container, owner, zone.zoneName)
                ? Code::unknownItem
                : Code::zoneNotFound);
    }
    CloudKitRecord record = recordOfRow(query, recordID);
    if (record.share) {
        // Read after the row: any change to them since moved the share's tag on as well.
        record.share->participants = CloudDatabaseShares::participants(
            connection, container, owner, zone.zoneName, recordID.recordName);
    }
    return record;
}

// Collects one result per zone and commits the good ones even when others are refused, unlike
// modify, where one refusal undoes everything. An empty list returns before a transaction is
// opened.
std::map<CloudKitZoneID, std::optional<CloudKitError>> saveZones(
    CloudDatabaseConnection& connection, const std::string& container, Scope scope,
    const std::vector<CloudKitZoneID>& zones)
{
    std::map<CloudKitZoneID, std::optional<CloudKitError>> results;
    if (zones.empty()) {
        return results;
    }
    // The user's entry comes first: zones belong to it.
    connection.userRecordName();
    CloudDatabaseConnection::Transaction transaction(connection, true);
    for (const CloudKitZoneID& zone : zones) {
        try {
            if (scope == Scope::sharedDatabase) {
                throw CloudKitError(Code::permissionFailure);
            }
            if (zone.zoneName.empty() || zone.zoneName.size() > maximumNameSize) {
                throw CloudKitError(Code::invalidArguments);
            }
            const std::string owner = ownerOf(connection, scope, zone, Code::permissionFailure);
            // A zone that already exists is left as it is and counts as saved, so repeating the
            // request is harmless.
            connection.run("INSERT INTO ck_zones (container, owner, zone_name) VALUES (?, ?, ?) "
                           "ON CONFLICT DO NOTHING",
                { text(container), text(owner), text(zone.zoneName) });
            results.insert_or_assign(zone, std::nullopt);
        } catch (const CloudKitError& error) {
            // These errors concern the request, not one zone. Leaving the function destroys the
            // open transaction, which also takes back the zones inserted so far.
            if (error.code() == Code::networkFailure || error.code() == Code::internalError) {
                throw;
            }
            results.insert_or_assign(zone, error);
        }
    }
    transaction.commit();
    return results;
}

// Works in passes over the entries: write each record, then link shares and save their
// participants, then either report the refusals or build the saved records. Every record gets a
// result in both cases. Failures of the connection are thrown instead of returned.
std::map<CloudKitRecordID, CloudKitRecordResult> modify(CloudDatabaseConnection& connection,
    const std::string& container, Scope scope, std::vector<CloudKitRecord> records,
    CloudDatabaseFaults& faults)
{
    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    if (records.empty()) {
        return results;
    }
    std::vector<Entry> entries(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        entries[index].record = &records[index];
    }
    // Rows are locked in one order by every writer, so two writers never wait for each other.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Only indexes are sorted, so records and entries keep matching positions: IDs C, A, B give
    // the order 1, 2, 0. Sorting also makes equal IDs neighbours, which the duplicate check below
    // depends on.
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t left, std::size_t right) {
        return records[left].recordID < records[right].recordID;
    });

    // Known before the transaction: making the user's entry takes a transaction of its own.
    connection.userRecordName();
    CloudDatabaseConnection::Transaction transaction(connection, true);
    // Runs one step for an entry that has no error yet and turns a refusal thrown by it into the
    // entry's error. The loop then goes on, so one request reports the refusals of several
    // records.
    const auto perRecord = [](Entry& entry, auto&& step) {
        if (entry.error) {
            return;
        }
        try {
            step();
        } catch (const CloudKitError& error) {
            // Refusals of this record; a failure of the connection ends the whole request.
            if (error.code() == Code::networkFailure || error.code() == Code::internalError
                || error.code() == Code::serviceUnavailable) {
                throw;
            }
            entry.error = error;
        }
    };
    for (std::size_t position = 0; position < order.size(); ++position) {
        Entry& entry = entries[order[position]];
        // Both neighbours are marked, so with three equal IDs all three end up refused. The first
        // one may already have been written by then; the rollback takes that back.
        if (position > 0 && records[order[position - 1]].recordID == entry.record->recordID) {
            entry.error = CloudKitError(Code::invalidArguments);
            entries[order[position - 1]].error = CloudKitError(Code::invalidArguments);
            continue;
        }
        perRecord(entry, [&] {
            checkNames(entry.record->recordID);
            entry.owner = ownerOf(connection, scope, entry.record->recordID.zoneID,
                scope == Scope::privateDatabase ? Code::zoneNotFound : Code::unknownItem);
            // Asked only after names and owner have passed, so a pending loss is not used up by a
            // record that is refused for those reasons.
            if (faults.takeLoss(entry.record->recordID.recordName)) {
                throw CloudKitError(Code::serverRecordChanged);
            }
            if (scope == Scope::privateDatabase) {
                writePrivate(connection, container, entry);
            } else {
                writeShared(connection, container, entry);
            }
        });
    }
    // A second pass, because a share may sort before its root and linking needs both written. In
    // the shared database writeShared has already refused the shares, so their step is skipped
    // here.
    for (Entry& share : entries) {
        if (!share.record->isShare()) {
            continue;
        }
        perRecord(share, [&] {
            if (share.created) {
                // A share is first saved together with the record it shares.
                const CloudKitRecordID& rootID = share.record->share->rootRecordID;
                // The root has to be an ordinary record of this same request; one that is only in
                // the database is not enough for a new share.
                const auto root = std::find_if(entries.begin(), entries.end(),
                    [&rootID](const Entry& entry) { return entry.record->recordID == rootID; });
                if (root == entries.end() || root->record->isShare()) {
                    throw CloudKitError(Code::invalidArguments);
                }
                CloudDatabaseShares::link(connection, container, share.owner, *share.record);
                // The root's entry was filled before the link existed, so without this its
                // returned record would lack the share reference.
                root->storedShare = share.record->recordID.recordName;
            }
            CloudDatabaseShares::saveParticipants(
                connection, container, share.owner, *share.record);
        });
    }

    const bool failed = std::any_of(
        entries.begin(), entries.end(), [](const Entry& entry) { return entry.error; });
    if (failed) {
        // The transaction rolls back: nothing of the request stays.
        for (const Entry& entry : entries) {
            // Records without an error of their own are told that the batch failed, so the caller
            // can find the one that caused it. With a tag conflict on A and a valid B, A gets
            // serverRecordChanged and B gets batchRequestFailed.
            results.insert_or_assign(entry.record->recordID,
                entry.error ? *entry.error : CloudKitError(Code::batchRequestFailed));
        }
        return results;
    }
    // The records move into the results: nothing reads them through the entries any more.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The ID is copied out before the record is moved; taking it from the moved record would
        // give an unspecified key.
        CloudKitRecordID id = records[index].recordID;
        results.insert_or_assign(std::move(id),
            savedRecord(connection, container, entries[index], scope, std::move(records[index])));
    }
    // Committed last, since savedRecord still reads participants: they come from the same
    // transaction, and if that reading throws, the save is rolled back instead of being reported
    // as failed after it took effect.
    transaction.commit();
    return results;
}

} // namespace tallykeep::CloudDatabaseRecords
