// SetupCases: each case in a throw-away database of the test server.
#include "SetupCases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include "CloudDatabaseWorld.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

bool answer(QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    return query.next() && query.value(0).toBool();
}

bool containsInOrder(const std::string& text, const std::string& expected)
{
    std::size_t at = 0;
    for (std::size_t from = 0;;) {
        const std::size_t cut = expected.find(" … ", from);
        const std::string part = expected.substr(from, cut == std::string::npos ? cut : cut - from);
        at = text.find(part, at);
        if (at == std::string::npos) {
            return false;
        }
        if (cut == std::string::npos) {
            return true;
        }
        at += part.size();
        from = cut + std::string(" … ").size();
    }
}

void expectSetupOutcomes(const std::vector<Creator>& creators)
{
    for (const Creator& creator : creators) {
        SCOPED_TRACE(creator.name);
        CloudDatabaseWorld world(Driver::postgresql,
            creator.fresh ? CloudDatabaseWorld::Setup::none : CloudDatabaseWorld::Setup::installed);
        QSqlDatabase carol = world.rawConnection("carol");
        QSqlQuery admin(carol);
        ASSERT_TRUE(admin.exec(
            QStringLiteral("SELECT pg_catalog.pg_get_userbyid(datdba) FROM pg_catalog.pg_database "
                           "WHERE datname = pg_catalog.current_database()")));
        ASSERT_TRUE(admin.next());
        const QString administrator = admin.value(0).toString();
        const auto named = [&world, &administrator](const char* text) {
            return QString::fromUtf8(text)
                .replace(QStringLiteral("@ALICE@"), qtext(world.person("alice").service))
                .replace(QStringLiteral("@CAROL@"), qtext(world.person("carol").service))
                .replace(QStringLiteral("@ERIN@"), qtext(world.person("erin").service))
                .replace(QStringLiteral("@KIDS@"), qtext(world.loginRole("kids").service))
                .replace(QStringLiteral("@DAVE@"), qtext(world.loginRole("dave").service))
                .replace(QStringLiteral("@HELPERS@"), qtext(world.databaseName() + "_helpers"))
                .replace(QStringLiteral("@NEWCOMER@"), qtext(world.databaseName() + "_newcomer"))
                .replace(QStringLiteral("@DATABASE@"), qtext(world.databaseName()))
                .replace(QStringLiteral("@ADMIN@"), administrator)
                .toStdString();
        };
        // As the setup does, the test asks the server which version it is.
        QSqlQuery release(carol);
        ASSERT_TRUE(release.exec(QStringLiteral(
            "SELECT pg_catalog.current_setting('server_version_num')::pg_catalog.int4")));
        ASSERT_TRUE(release.next());
        const int version = release.value(0).toInt();
        if (version < creator.since || (creator.before != 0 && version >= creator.before)) {
            continue;
        }
        // What the setup would put back, or make, if it ran.
        QString setUpQuery
            = QStringLiteral("SELECT pg_catalog.to_regclass('public.ck_users') IS NOT "
                             "NULL");
        if (!creator.fresh) {
            world.administer("DROP POLICY ck_users_read ON public.ck_users");
            setUpQuery = QStringLiteral("SELECT count(*) > 0 FROM pg_catalog.pg_policies "
                                        "WHERE policyname = 'ck_users_read'");
        }
        const std::string runner = creator.runner == nullptr ? "" : creator.runner;
        if (!runner.empty()) {
            world.loginRole(runner);
        }
        PsqlOutcome outcome;
        bool setUp = false;
        if (creator.serverWide) {
            // Whether the setup went through is seen before the transaction ends.
            const std::string asRunner = runner.empty()
                ? std::string()
                : "SET ROLE " + world.loginRole(runner).service + ";\n";
            outcome = world.pipeIntoPsql("BEGIN;\n" + named(creator.grant) + ";\n" + asRunner
                    + CloudDatabaseSchema::postgresqlSetupStatement() + "SELECT 'set up: ' || ("
                    + setUpQuery.toStdString() + ");\nROLLBACK;\n",
                { {}, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") } });
            setUp = outcome.output.find("set up: true") != std::string::npos;
            EXPECT_FALSE(answer(carol, setUpQuery));
        } else {
            world.administer(named(creator.grant));
            outcome
                = world.pipeIntoPsql(CloudDatabaseSchema::postgresqlSetup(), { runner, {}, {} });
            setUp = answer(carol, setUpQuery);
        }

        if (creator.refusal == nullptr) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
            EXPECT_TRUE(setUp);
            continue;
        }
        EXPECT_TRUE(containsInOrder(outcome.output, setupRefusal + named(creator.refusal)))
            << outcome.output;
        EXPECT_GT(outcome.exitCode, 0);
        EXPECT_FALSE(setUp);
    }
}

} // namespace tallykeep::clouddbtest
