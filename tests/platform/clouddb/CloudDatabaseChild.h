// A second process for the cloud database tests: the test binary started again with
// TK_CLOUDDB_CHILD set, acting as one computer on the shared database before any test main runs.
// It reads the counter record, says "ready", waits for a line on its standard input, and then
// races: "race" saves the record it read once and prints "won" or "lost <code>"; "contend <n>
// <marker>" makes n read-and-save rounds, each appending its marker byte to the record's log, and
// prints "wins <w> losses <l>".
#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>
#include <string>

#include "clouddb/CloudDatabaseSetting.h"
#include "cloudkit/CloudKitRecordID.h"

namespace tallykeep::clouddbtest {

inline constexpr const char* childVariable = "TK_CLOUDDB_CHILD";
inline constexpr const char* childSettingVariable = "TK_CLOUDDB_SETTING";
inline constexpr const char* childFolderVariable = "TK_CLOUDDB_FOLDER";

// The record the processes race for: "revision" counts the saves, "log" holds a marker per save.
CloudKitRecordID counterID();

// This test binary as a child doing the request, signed in with the setting; it says "ready"
// (TestChild::waitUntilReady) once it read the record.
std::unique_ptr<QProcess> startChild(
    const std::string& request, const CloudDatabaseSetting& setting, const std::string& folder);
// Lets it go.
void release(QProcess& child);
// Waits for its end and returns its output.
std::string outputOf(QProcess& child);

} // namespace tallykeep::clouddbtest
