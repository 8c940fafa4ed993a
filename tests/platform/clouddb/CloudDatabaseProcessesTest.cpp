// Two processes on one cloud database, on SQLite and on PostgreSQL: of two saves of the same
// record read, exactly one wins; and through many contended commits every win counts once and no
// update is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CloudDatabaseChild.h"
#include "CloudDatabaseWorld.h"
#include "TestChild.h"

namespace tallykeep::clouddbtest {
namespace {

// The fixture gives the parent process a signed-in alice, a zone and one counter record that child
// processes then compete to change. A test starts both children, waits until both are ready,
// releases them, and compares what they report with what the parent reads back.
class CloudDatabaseProcesses : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the world is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        alice = world().signIn("alice");
        createZone(alice, "race");
        CloudKitRecord counter = CloudKitRecord::make("Counter", counterID());
        // Revision zero and an empty log let the tests expect both to equal the number of winning
        // commits.
        counter.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 0 }));
        counter.fields.insert_or_assign("log", CloudKitValue(Bytes {}));
        savedOf(save(alice.privateDatabase, { counter }), counterID());
    }

    // The child acts as the same person on the same folder as the parent, so all of them meet at
    // one record. The caller owns the process.
    std::unique_ptr<QProcess> start(const std::string& request)
    {
        return startChild(request, world().person("alice"), world().folder().string());
    }

    Person alice;
};

TEST_P(CloudDatabaseProcesses, OfTwoSavesOfTheSameReadExactlyOneWins)
{
    auto first = start("race");
    auto second = start("race");
    // Neither child is released until both are ready, so that one cannot be done before the other
    // has started.
    ASSERT_TRUE(TestChild::waitUntilReady(*first));
    ASSERT_TRUE(TestChild::waitUntilReady(*second));

    release(*first);
    release(*second);
    std::vector<std::string> outcomes { outputOf(*first), outputOf(*second) };
    // Either child may win, so the outcomes are sorted; "lost" comes before "won".
    std::sort(outcomes.begin(), outcomes.end());

    EXPECT_EQ(outcomes, (std::vector<std::string> { "lost 14", "won" }));
    const CloudKitRecord stored = fetch(alice.privateDatabase, counterID());
    EXPECT_EQ(stored.number("revision"), 1);
    EXPECT_EQ(*stored.bytes("log"), Bytes { 'r' });
}

TEST_P(CloudDatabaseProcesses, ContendedCommitsLoseNoUpdate)
{
    constexpr int rounds = 100;
    auto a = start("contend " + std::to_string(rounds) + " A");
    auto b = start("contend " + std::to_string(rounds) + " B");
    ASSERT_TRUE(TestChild::waitUntilReady(*a));
    ASSERT_TRUE(TestChild::waitUntilReady(*b));
    release(*a);
    release(*b);
    const std::string outcomeA = outputOf(*a);
    const std::string outcomeB = outputOf(*b);

    const auto counts = [](const std::string& outcome) {
        std::istringstream words(outcome);
        std::string winsWord;
        std::string lossesWord;
        // Starting from -1 makes an empty outcome fail the sum below: -1 and -1 give -2, not 100.
        int wins = -1;
        int losses = -1;
        words >> winsWord >> wins >> lossesWord >> losses;
        EXPECT_EQ(winsWord, "wins") << outcome;
        return std::pair { wins, losses };
    };
    RecordProperty("outcomes", outcomeA + " / " + outcomeB);
    const auto [winsA, lossesA] = counts(outcomeA);
    const auto [winsB, lossesB] = counts(outcomeB);
    EXPECT_EQ(winsA + lossesA, rounds);
    EXPECT_EQ(winsB + lossesB, rounds);

    const CloudKitRecord stored = fetch(alice.privateDatabase, counterID());
    const Bytes& log = *stored.bytes("log");
    // With 60 wins for A and 45 for B, the revision must be 105 and the log 105 bytes long. An
    // overwritten commit would leave either one short.
    EXPECT_EQ(stored.number("revision"), winsA + winsB);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(winsA + winsB));
    // Counting each child's letter also shows whose commit went missing, which the totals cannot.
    EXPECT_EQ(std::count(log.begin(), log.end(), 'A'), winsA);
    EXPECT_EQ(std::count(log.begin(), log.end(), 'B'), winsB);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, CloudDatabaseProcesses, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
