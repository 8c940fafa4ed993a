// The child side of the two-process tests, and the parent's handling of children.
#include "CloudDatabaseChild.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "CloudDatabaseWorld.h"
#include "TestChild.h"
#include "clouddb/CloudDatabase.h"
#include "cloudkit/CloudKitError.h"

namespace tallykeep::clouddbtest {
namespace {

// Plays one contender for the shared counter record in a child process, and lets the parent start,
// release and read such children. Coroutine work is made synchronous: observe records how a task
// ended in an Outcome, and runToEnd turns the event loop until it is set. A child reads before it
// reports ready and saves only after its release, so the parent can hold several at the same
// point.
struct Outcome {
    bool done = false;
    std::exception_ptr failure;
};

QCoro::Task<void> observe(QCoro::Task<void> task, Outcome* outcome)
{
    try {
        co_await task;
    } catch (...) {
        // The task's handle is dropped, so an exception must be kept here for runToEnd to rethrow;
        // done is set either way, or its loop would never end.
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

// Runs the task on this process's event loop; rethrows its failure.
void runToEnd(QCoro::Task<void> task)
{
    Outcome outcome;
    // A QCoro task starts at once and outlives its handle; it writes to this local, so the
    // function may not return before done is set.
    static_cast<void>(observe(std::move(task), &outcome));
    while (!outcome.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
}

QCoro::Task<void> read(std::shared_ptr<CloudKitDatabase> database, CloudKitRecord* record)
{
    *record = co_await database->fetchRecord(counterID());
}

// Saves the record; true when it won, false when it lost the race.
QCoro::Task<void> store(
    std::shared_ptr<CloudKitDatabase> database, CloudKitRecord record, bool* won)
{
    std::vector<CloudKitRecord> records { std::move(record) };
    const auto results = co_await database->modifyRecords(std::move(records));
    const auto& result = results.at(counterID());
    if (const auto* error = std::get_if<CloudKitError>(&result)) {
        // Only this code counts as a lost race; other errors are thrown on.
        if (error->code() != CloudKitError::Code::serverRecordChanged) {
            throw *error;
        }
        *won = false;
    } else {
        *won = true;
    }
}

// Revision 4 with log "ab" and marker 'c' becomes 5 with "abc"; missing fields count as 0 and
// empty.
CloudKitRecord advanced(CloudKitRecord record, std::uint8_t marker)
{
    const std::int64_t revision = record.number("revision").value_or(0);
    Bytes log = record.bytes("log") ? *record.bytes("log") : Bytes {};
    log.push_back(marker);
    record.fields.insert_or_assign("revision", CloudKitValue(revision + 1));
    record.fields.insert_or_assign("log", CloudKitValue(std::move(log)));
    return record;
}

int runChild(const char* request)
{
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "clouddb-child";
    static char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    const CloudDatabaseSetting setting
        = CloudDatabaseSetting::parse(std::getenv(childSettingVariable));
    CloudDatabase cloud([setting] { return std::optional(setting); },
        std::filesystem::path(std::getenv(childFolderVariable)));
    const auto database = cloud.container(containerIdentifier)->privateCloudDatabase();

    std::istringstream words(request);
    std::string operation;
    int rounds = 1;
    std::string marker = "x";
    // Missing words keep their defaults: "contend 3" runs three rounds with marker 'x'.
    words >> operation >> rounds >> marker;
    try {
        CloudKitRecord record;
        runToEnd(read(database, &record));
        // The flush matters: the child blocks next, and the parent waits for this word.
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        if (operation == "race") {
            bool won = false;
            runToEnd(store(database, advanced(record, 'r'), &won));
            std::cout << (won ? "won" : "lost 14") << std::endl;
            return 0;
        }
        int wins = 0;
        int losses = 0;
        for (int round = 0; round < rounds; ++round) {
            // Round 0 uses the record read before the release. A lost round is not retried, so
            // wins and losses add up to the rounds.
            if (round > 0) {
                runToEnd(read(database, &record));
            }
            bool won = false;
            runToEnd(store(database, advanced(record, static_cast<std::uint8_t>(marker[0])), &won));
            ++(won ? wins : losses);
        }
        std::cout << "wins " << wins << " losses " << losses << std::endl;
    } catch (const std::exception& error) {
        std::cout << "failed " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// Runs during static initialisation, when globals of other source files may not be set up yet.
[[maybe_unused]] const int childExit = TestChild::runIfChild(childVariable, runChild);

} // namespace

CloudKitRecordID counterID()
{
    return CloudKitRecordID { "counter", ownZone("race") };
}

std::unique_ptr<QProcess> startChild(
    const std::string& request, const CloudDatabaseSetting& setting, const std::string& folder)
{
    return TestChild::start({ { childVariable, QString::fromStdString(request) },
        { childSettingVariable, QString::fromStdString(setting.text()) },
        { childFolderVariable, QString::fromStdString(folder) } });
}

void release(QProcess& child)
{
    // The newline completes the child's getline.
    child.write("go\n");
    child.closeWriteChannel();
    child.waitForBytesWritten();
}

std::string outputOf(QProcess& child)
{
    // After two minutes this returns whatever output has arrived, even if the child still runs.
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed().toStdString();
}

} // namespace tallykeep::clouddbtest
