// tallykeep-cloud-database: prints the SQL that makes a PostgreSQL database the shared cloud
// database of a person's or a family's computers (tables, the person role, row-level security),
// for an administrator to pipe into psql as a superuser or the database's owner. psql stops at its
// first error, whatever its settings, and then exits with a failure, having changed nothing. The
// text holds psql commands: psql -c refuses it with an error.
// Running it again keeps the data and brings the rules of an older setup up to date.
#include <cstdio>
#include <cstring>

#include "clouddb/CloudDatabaseSchema.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: tallykeep-cloud-database | psql \"service=ADMIN-SERVICE\"");
        return 0;
    }
    if (argc > 1) {
        std::fputs("usage: tallykeep-cloud-database | psql \"service=ADMIN-SERVICE\"\n", stderr);
        return 2;
    }
    std::fputs(tallykeep::CloudDatabaseSchema::postgresqlSetup().c_str(), stdout);
    return 0;
}
