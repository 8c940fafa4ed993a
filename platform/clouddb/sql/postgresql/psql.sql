-- Sets up a PostgreSQL database as the Tallykeep cloud database. These are psql commands:
-- pipe them into psql (tallykeep-cloud-database | psql -d DATABASE).
--
-- psql goes on after a failed statement and exits with success unless told otherwise, and an
-- administrator's ~/.psqlrc may tell it to roll back only the failing statement: whatever it was
-- told before, it stops at the first error and says so in its exit status. The explicit
-- transaction commits even where psql itself opens one and would otherwise roll it back. The text
-- opens with a comment, not a psql command: given to psql -c, a text that begins with a backslash
-- is run as that one command and the rest dropped, with success; this one goes to the server,
-- which refuses the psql commands in it before it runs anything.
\set ON_ERROR_STOP on
\set ON_ERROR_ROLLBACK off
BEGIN;
@SETUP@
COMMIT;
