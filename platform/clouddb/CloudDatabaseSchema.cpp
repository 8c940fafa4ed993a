// The tables, and the access rules a PostgreSQL server enforces. Raw values: a participant's role
// is 1 (owner) or 3 (private user), its permission 2 (read-only) or 3 (read-write), its acceptance
// 1 (pending), 2 (accepted) or 3 (removed); a share's public permission is only ever 1 (none).
#include "clouddb/CloudDatabaseSchema.h"

#include <array>

#include "clouddb/CloudDatabaseFields.h"

namespace tallykeep::CloudDatabaseSchema {
namespace {

std::string replaced(std::string text, std::string_view name, std::string_view value)
{
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

const std::vector<std::string_view>& tableTemplates()
{
    static const std::vector<std::string_view> statements {
        R"sql(CREATE TABLE IF NOT EXISTS @SCHEMA@ck_schema (
  version INTEGER NOT NULL
))sql",
        R"sql(CREATE TABLE IF NOT EXISTS @SCHEMA@ck_users (
  login TEXT PRIMARY KEY,
  record_name TEXT NOT NULL UNIQUE
))sql",
        R"sql(CREATE TABLE IF NOT EXISTS @SCHEMA@ck_zones (
  container TEXT NOT NULL,
  owner TEXT NOT NULL REFERENCES @SCHEMA@ck_users (login),
  zone_name TEXT NOT NULL,
  PRIMARY KEY (container, owner, zone_name)
))sql",
        R"sql(CREATE TABLE IF NOT EXISTS @SCHEMA@ck_records (
  container TEXT NOT NULL,
  owner TEXT NOT NULL,
  zone_name TEXT NOT NULL,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  change_tag @INT64@ NOT NULL,
  parent_name TEXT,
  share_name TEXT,
  fields @BYTES@ NOT NULL,
  share_root TEXT,
  share_token TEXT UNIQUE,
  share_title TEXT,
  public_permission INTEGER CHECK (public_permission IS NULL OR public_permission = 1),
  PRIMARY KEY (container, owner, zone_name, record_name),
  FOREIGN KEY (container, owner, zone_name) REFERENCES @SCHEMA@ck_zones
))sql",
        R"sql(CREATE TABLE IF NOT EXISTS @SCHEMA@ck_participants (
  container TEXT NOT NULL,
  owner TEXT NOT NULL,
  zone_name TEXT NOT NULL,
  share_name TEXT NOT NULL,
  login TEXT NOT NULL REFERENCES @SCHEMA@ck_users (login),
  position INTEGER NOT NULL,
  role INTEGER NOT NULL CHECK (role IN (1, 3)),
  permission INTEGER NOT NULL CHECK (permission IN (2, 3)),
  acceptance INTEGER NOT NULL CHECK (acceptance IN (1, 2, 3)),
  PRIMARY KEY (container, owner, zone_name, share_name, login),
  FOREIGN KEY (container, owner, zone_name, share_name) REFERENCES @SCHEMA@ck_records
))sql",
    };
    return statements;
}

constexpr std::string_view versionTemplate = R"sql(INSERT INTO @SCHEMA@ck_schema (version)
  SELECT @VERSION@ WHERE NOT EXISTS (SELECT 1 FROM @SCHEMA@ck_schema))sql";

// Whoever may write a record could otherwise store fields of any size, which no reader would
// take in again: a shared root grown so would stay unreadable to its owner and everyone else.
// The database refuses such a write itself, at the bound every read keeps, so that a writer who
// is not the app (another version, a person's own SQL client) cannot get past it. SQLite counts
// the bytes of a text value only once it is cast to a blob.
const std::vector<std::string_view>& sqliteBoundTemplates()
{
    static const std::vector<std::string_view> statements {
        R"sql(CREATE TRIGGER IF NOT EXISTS ck_records_bound_insert BEFORE INSERT ON ck_records
  WHEN length(CAST(NEW.fields AS BLOB)) > @FIELDS_LIMIT@
  BEGIN SELECT RAISE(ABORT, '@FIELDS_TOO_LARGE@'); END)sql",
        R"sql(CREATE TRIGGER IF NOT EXISTS ck_records_bound_update BEFORE UPDATE ON ck_records
  WHEN length(CAST(NEW.fields AS BLOB)) > @FIELDS_LIMIT@
  BEGIN SELECT RAISE(ABORT, '@FIELDS_TOO_LARGE@'); END)sql",
    };
    return statements;
}

// Which participant entry of the connected login role a policy asks for; the share is the one the
// checked row belongs to (@SHARE@).
std::string participantOf(std::string_view share, std::string_view condition)
{
    std::string text = R"sql(EXISTS (SELECT 1 FROM public.ck_participants p
    WHERE p.container = ck_records.container AND p.owner = ck_records.owner
      AND p.zone_name = ck_records.zone_name AND p.share_name = @SHARE@
      AND p.login = session_user AND p.role = 3 AND @CONDITION@))sql";
    text = replaced(std::move(text), "@SHARE@", share);
    return replaced(std::move(text), "@CONDITION@", condition);
}

// The objects the setup makes in public, and the only triggers its tables carry: each of its
// own name, on its own table, running its own function. Each table comes with the rights the
// setup grants persons on it; row-level security then says which rows.
struct SetupTable {
    std::string_view name;
    std::string_view personRights;
};
struct Trigger {
    std::string_view table;
    std::string_view name;
};
constexpr std::array<SetupTable, 5> setupTables { SetupTable { "ck_schema", "SELECT" },
    SetupTable { "ck_users", "SELECT, INSERT" }, SetupTable { "ck_zones", "SELECT, INSERT" },
    SetupTable { "ck_records", "SELECT, INSERT, UPDATE" },
    SetupTable { "ck_participants", "SELECT, INSERT, UPDATE" } };
constexpr std::array<Trigger, 3> setupTriggers { Trigger { "ck_records", "ck_records_bound" },
    Trigger { "ck_records", "ck_records_guard" },
    Trigger { "ck_participants", "ck_participants_guard" } };

std::string tableNames()
{
    std::string list;
    for (const SetupTable& table : setupTables) {
        list += (list.empty() ? "'" : ", '") + std::string(table.name) + "'";
    }
    return list;
}

// The names of the setup's tables, as SQL rows.
std::string tableRows()
{
    std::string rows;
    for (const SetupTable& table : setupTables) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + std::string(table.name) + "')";
    }
    return rows;
}

// The rights of persons, as SQL rows of table name and the rights as the grant lists them.
std::string personRights()
{
    std::string rows;
    for (const SetupTable& table : setupTables) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + std::string(table.name) + "', '"
            + std::string(table.personRights) + "')";
    }
    return rows;
}

// Stops the setup, which then changes nothing, at a table or function of its names that another
// role owns, or a trigger on its tables that it did not make. The setup runs as an administrator:
// a person who could create in public before (PostgreSQL 14 lets everyone) could otherwise have
// left a table whose trigger the setup's own writes run with the administrator's rights, or a
// function whose body the setup replaces but whose owner may still change how it runs. Only the
// role that runs the setup counts as its owner, even for a superuser: a superuser is a member of
// every role, the person's included.
std::string ownershipCheck()
{
    std::string functions;
    std::string triggers;
    for (const Trigger& trigger : setupTriggers) {
        functions += (functions.empty() ? "'" : ", '") + std::string(trigger.name) + "'";
        triggers += std::string(triggers.empty() ? "" : ", ") + "('" + std::string(trigger.table)
            + "', '" + std::string(trigger.name) + "')";
    }
    std::string text = R"sql(
SELECT found.what INTO problem FROM (
  SELECT pg_catalog.format('%s public.%I belongs to role %I, not to role %I, which runs the '
           'setup', CASE WHEN c.relkind = 'r' THEN 'table' ELSE 'relation' END, c.relname,
           pg_catalog.pg_get_userbyid(c.relowner), current_user) AS what
    FROM pg_catalog.pg_class c
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLES@)
      AND c.relowner <> runner
  UNION ALL
  SELECT pg_catalog.format('function public.%I() belongs to role %I, not to role %I, which runs '
           'the setup', p.proname, pg_catalog.pg_get_userbyid(p.proowner), current_user)
    FROM pg_catalog.pg_proc p
    WHERE p.pronamespace = 'public'::pg_catalog.regnamespace AND p.proname IN (@FUNCTIONS@)
      AND p.pronargs = 0 AND p.proowner <> runner
  UNION ALL
  SELECT pg_catalog.format('table public.%I carries trigger %I, which the setup did not make',
           c.relname, t.tgname)
    FROM pg_catalog.pg_trigger t
    JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid
    JOIN pg_catalog.pg_proc p ON p.oid = t.tgfoid
    WHERE NOT t.tgisinternal AND c.relnamespace = 'public'::pg_catalog.regnamespace
      AND c.relname IN (@TABLES@)
      AND NOT (p.pronamespace = 'public'::pg_catalog.regnamespace AND p.proname = t.tgname
        AND p.pronargs = 0 AND p.proowner = runner
        AND (c.relname::text, t.tgname::text) IN (VALUES @TRIGGERS@))
) found LIMIT 1;
IF problem IS NOT NULL THEN
  RAISE EXCEPTION 'The cloud database setup changed nothing: %.', problem
    USING ERRCODE = 'insufficient_privilege',
      HINT = 'Find out who made it and why, drop it, and run the setup again. A database set '
        'up before is set up again by the role that owns its tables.';
END IF;
)sql";
    text = replaced(std::move(text), "@TABLES@", tableNames());
    text = replaced(std::move(text), "@FUNCTIONS@", functions);
    return replaced(std::move(text), "@TRIGGERS@", triggers);
}

// Stops the setup, which then changes nothing, while anyone who may log in as a person can do
// more than a person: create where another role looks, or be a role with a power beyond a
// person's. Where others look: in public; in the database, where a schema named after a role
// comes before public in that role's default search path; or in such a schema that already
// exists. "Anyone" is everyone, the person role, a role that belongs to it (directly or through
// others), or a role one of these can become, by a grant, by owning the object or by belonging to
// its owner. Revoking from everyone only warns when the role that runs the setup neither owns the
// schema nor made the grant, as on a database made under PostgreSQL 14, whose public belongs to
// the bootstrap superuser; grants to single roles and the database's grants are the
// administrator's own, so the setup names them instead of taking them back. Its own entry aside,
// an owner appears as the owner, not as a grant to revoke. A person's own schema, named after that
// person, is that person's business.
//
// The powers beyond a person's are not listed, since every release adds some: what a person may
// be is, and everything else stops the setup. A person may be itself, the person role, and roles
// that are no other person (a role that logs in as one; a group of persons is none). Each of
// them has no attribute but LOGIN, INHERIT and CREATEDB (read from the role's row as a whole, so
// that an attribute a later release adds counts as a power), holds no role with ADMIN OPTION
// (which grants that role to others, and from PostgreSQL 16 on to the holder itself), owns
// neither the setup's tables nor the database, is no predefined role but those that only read
// settings and scan tables for their sizes (reading every session's statistics shows the
// statements of every session, values and all), and holds no right on the setup's tables beyond
// the persons' own (row-level security does not hold back TRUNCATE). The rights are read from the
// tables as they stand once the setup has made them, so that what default privileges gave a new
// table counts as a grant on an old one does; such a right is named once, by its default
// privilege.
//
// Every check asks the same question, through become: which roles can this person act as? A
// person's own rights are not all of them: attributes are never inherited, yet SET ROLE to a role
// that holds one gives it; and a NOINHERIT member still reaches its roles' rights by SET ROLE,
// where has_schema_privilege and has_database_privilege count only inherited ones. So a step up is
// every membership up to PostgreSQL 15; from 16 on, one that carries the role's rights, SET ROLE
// or ADMIN OPTION, with which the member may grant itself the role with the other two. A step with
// only the rights counts for the attributes as well, though SET ROLE would need steps with SET all
// the way: one check for all, erring towards a refusal. Steps are read from the catalog, since
// pg_has_role counts a superuser as a member of every role; the database's owner is a member of
// pg_database_owner, which the catalog does not list. A step that no administrator granted (a
// predefined role's own membership, ownership of the database) names the grant before it, the one
// an administrator can revoke.
//
// Who is a person is asked the same way, downwards: a role that belongs to the person role, or
// that may grant itself the person role or a person (ADMIN OPTION, and up to PostgreSQL 15
// CREATEROLE, which grants any role but a superuser's). Only those who administer the database
// anyway are left out of the last: superusers, the role that runs the setup and the database's
// owner, which on PostgreSQL 16 and later are recorded as administering the roles they made.
constexpr std::string_view creationCheck = R"sql(
WITH RECURSIVE step (member, roleid, how, fix, down, admin, builtin, owns) AS (
  SELECT m.member, m.roleid, pg_catalog.format('by the grant of role %I to role %I%s',
      pg_catalog.pg_get_userbyid(m.roleid), pg_catalog.pg_get_userbyid(m.member),
      CASE WHEN m.admin_option THEN ' with ADMIN OPTION' ELSE '' END),
    pg_catalog.format('revoke that grant (REVOKE %I FROM %I)',
      pg_catalog.pg_get_userbyid(m.roleid), pg_catalog.pg_get_userbyid(m.member)),
    COALESCE((pg_catalog.to_jsonb(m) ->> 'inherit_option')::pg_catalog.bool, true)
      OR COALESCE((pg_catalog.to_jsonb(m) ->> 'set_option')::pg_catalog.bool, true),
    m.admin_option, pg_catalog.starts_with(pg_catalog.pg_get_userbyid(m.member), 'pg_'),
    ''::pg_catalog.text
    FROM pg_catalog.pg_auth_members m
  UNION ALL
  SELECT d.datdba, r.oid, pg_catalog.format('by owning database %I', d.datname),
      pg_catalog.format('give the database to a role no person belongs to (ALTER DATABASE %I '
        'OWNER TO ...)', d.datname), true, false, true,
      pg_catalog.format(', which owns database %I', d.datname)
    FROM pg_catalog.pg_database d JOIN pg_catalog.pg_roles r ON r.rolname = 'pg_database_owner'
    WHERE d.datname = pg_catalog.current_database()
), administrators (oid) AS (
  SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolsuper OR r.oid = runner
    OR r.oid = (SELECT d.datdba FROM pg_catalog.pg_database d
      WHERE d.datname = pg_catalog.current_database())
), inward (member, roleid, way) AS (
  -- The ways into a role: belonging to it, or granting it to oneself.
  SELECT s.member, s.roleid, NULL::pg_catalog.text COLLATE pg_catalog."C" FROM step s
    WHERE s.down
  UNION ALL
  SELECT s.member, s.roleid, pg_catalog.format('may grant itself role %I',
      pg_catalog.pg_get_userbyid(s.roleid))
    FROM step s WHERE s.admin AND NOT s.down
      AND s.member NOT IN (SELECT a.oid FROM administrators a)
  UNION ALL
  SELECT r.oid, p.oid, pg_catalog.format('may grant itself role %I by its CREATEROLE attribute',
      p.rolname)
    FROM pg_catalog.pg_roles r JOIN pg_catalog.pg_roles p ON p.rolname = '@PERSON@'
    WHERE pg_catalog.current_setting('server_version_num')::pg_catalog.int4 < 160000
      AND r.rolcreaterole AND r.oid NOT IN (SELECT a.oid FROM administrators a)
), walk (oid, way) AS (
  SELECT r.oid, NULL::pg_catalog.text COLLATE pg_catalog."C" FROM pg_catalog.pg_roles r
    WHERE r.rolname = '@PERSON@'
  UNION
  SELECT i.member, CASE WHEN i.way IS NOT NULL THEN i.way
      WHEN w.way IS NOT NULL THEN pg_catalog.format('belongs to role %I, which %s',
        pg_catalog.pg_get_userbyid(w.oid), w.way) END
    FROM inward i JOIN walk w ON i.roleid = w.oid
), persons (oid, way) AS (
  -- Each person once, by its plainest way in.
  SELECT DISTINCT ON (w.oid) w.oid, w.way FROM walk w
    ORDER BY w.oid, w.way IS NOT NULL, pg_catalog.length(w.way)
), become (person, role, how, fix, through) AS (
  SELECT p.oid, p.oid, NULL::pg_catalog.text COLLATE pg_catalog."C",
      NULL::pg_catalog.text COLLATE pg_catalog."C", NULL::pg_catalog.text COLLATE pg_catalog."C"
    FROM persons p
  UNION
  SELECT b.person, s.roleid,
      CASE WHEN s.builtin AND b.how IS NOT NULL THEN b.how ELSE s.how END,
      CASE WHEN s.builtin AND b.how IS NOT NULL THEN b.fix ELSE s.fix END,
      CASE WHEN s.builtin AND b.how IS NOT NULL THEN COALESCE(b.through,
        pg_catalog.format('through role %I%s', pg_catalog.pg_get_userbyid(b.role), s.owns)) END
    FROM become b JOIN step s ON s.member = b.role
    WHERE s.down OR s.admin
), reach AS (
  -- A role reached through others is named with the last grant on the way, the one to revoke.
  SELECT b.person, CASE WHEN p.rolname = '@PERSON@' THEN pg_catalog.format('role %I', p.rolname)
        WHEN pe.way IS NULL
          THEN pg_catalog.format('role %I, which belongs to role @PERSON@,', p.rolname)
        ELSE pg_catalog.format('role %I, which %s,', p.rolname, pe.way) END AS who,
      r.oid AS role, r.rolname, r.rolsuper, r.rolcanlogin,
      pg_catalog.to_jsonb(r) AS attributes, r.oid IN (SELECT oid FROM persons) AS isperson,
      b.how IS NOT NULL AS indirect,
      -- A person who only may grant itself the role is named after one who belongs to it, so that
      -- each case reads the same on every release.
      pe.way IS NOT NULL AS late,
      CASE WHEN b.through IS NULL THEN b.how ELSE b.through || ', ' || b.how END AS how, b.fix
    FROM become b JOIN persons pe ON pe.oid = b.person
      JOIN pg_catalog.pg_roles p ON p.oid = b.person
      JOIN pg_catalog.pg_roles r ON r.oid = b.role
), schema AS (
  SELECT n.nspowner, n.nspacl FROM pg_catalog.pg_namespace n WHERE n.nspname = 'public'
), grants AS (
  SELECT a.grantor, a.grantee FROM schema s, pg_catalog.aclexplode(s.nspacl) a
    WHERE a.privilege_type = 'CREATE' AND a.grantee <> s.nspowner
), db AS (
  SELECT d.oid, d.datname, d.datdba,
      COALESCE(d.datacl, pg_catalog.acldefault('d', d.datdba)) AS datacl
    FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()
), dbgrants AS (
  SELECT a.grantor, a.grantee FROM db, pg_catalog.aclexplode(db.datacl) a
    WHERE a.privilege_type = 'CREATE' AND a.grantee <> db.datdba
), rights AS (
  -- Rights on the setup's tables, or on their columns, beyond the persons' own: a right persons
  -- lack, or the option to grant one. The owner's are its own; what it granted everyone, the
  -- setup has taken back by now.
  SELECT c.relname, a.grantor, a.grantee,
      a.privilege_type = ANY (pg_catalog.string_to_array(t.rights, ', ')) AS optiononly,
      a.privilege_type || CASE WHEN col.attname IS NULL THEN ''
        ELSE pg_catalog.format(' (%I)', col.attname) END AS what
    FROM pg_catalog.pg_class c
      JOIN (VALUES @RIGHTS@) t (name, rights) ON t.name = c.relname::pg_catalog.text
      CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname, c.relacl AS acl
        UNION ALL
        SELECT at.attname, at.attacl FROM pg_catalog.pg_attribute at
          WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) col
      CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) a
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND a.grantee <> c.relowner
      AND (a.is_grantable
        OR a.privilege_type <> ALL (pg_catalog.string_to_array(t.rights, ', ')))
), grantees AS (
  -- Every right of a role on every table, named at once: one refusal for each right would take a
  -- run of the setup each.
  SELECT g.grantee, pg_catalog.sum(g.count) AS count,
      pg_catalog.string_agg(pg_catalog.format('%s %s on table public.%I%s', CASE WHEN g.optiononly
        THEN 'grant' ELSE 'use' END, g.whats, g.relname, CASE WHEN g.optiononly THEN ' to others'
        ELSE '' END), ', ' ORDER BY g.relname, g.optiononly) AS uses,
      pg_catalog.string_agg(pg_catalog.format('REVOKE %s%s ON public.%I FROM %I', CASE WHEN
        g.optiononly THEN 'GRANT OPTION FOR ' ELSE '' END, g.whats, g.relname,
        pg_catalog.pg_get_userbyid(g.grantee)), '; ' ORDER BY g.relname, g.optiononly) AS fixes
    FROM (SELECT r.grantee, r.relname, r.optiononly, pg_catalog.count(*) AS count,
          pg_catalog.string_agg(r.what, ', ' ORDER BY r.what) AS whats
        FROM rights r WHERE r.grantee <> 0 GROUP BY r.grantee, r.relname, r.optiononly) g
    GROUP BY g.grantee
), defaults AS (
  -- What default privileges gave the tables this run made, one cause for all of them: for each
  -- of the runner's default privileges on tables (everywhere, or in public) and each role it
  -- names, the rights beyond the persons' own on some new table, and the options to grant one.
  SELECT d.defaclnamespace <> 0 AS inschema, a.grantee,
      pg_catalog.string_agg(DISTINCT a.privilege_type, ', ' ORDER BY a.privilege_type)
        FILTER (WHERE x.beyond) AS uses,
      pg_catalog.string_agg(DISTINCT a.privilege_type, ', ' ORDER BY a.privilege_type)
        FILTER (WHERE a.is_grantable AND NOT x.beyond) AS options
    FROM pg_catalog.pg_default_acl d CROSS JOIN LATERAL pg_catalog.aclexplode(d.defaclacl) a
      CROSS JOIN LATERAL (SELECT pg_catalog.bool_or(a.privilege_type <> ALL (
            pg_catalog.string_to_array(t.rights, ', '))) AS beyond
          FROM (VALUES @RIGHTS@) t (name, rights)
          WHERE t.name = ANY (fresh)) x
    WHERE d.defaclrole = runner AND d.defaclobjtype = 'r'
      AND d.defaclnamespace IN (0, 'public'::pg_catalog.regnamespace)
      AND a.grantee NOT IN (0, runner) AND pg_catalog.cardinality(fresh) > 0
      AND (x.beyond OR a.is_grantable)
    GROUP BY d.defaclnamespace, a.grantee
)
SELECT found.what INTO problem FROM (
  SELECT 1 AS rank, false AS late, false AS indirect,
    pg_catalog.format('everyone may still create in schema '
           'public, and only a superuser or role %I, which granted that right, can take it '
           'back: run the setup as one of them', pg_catalog.pg_get_userbyid(g.grantor)) AS what
    FROM grants g WHERE g.grantee = 0
  UNION ALL
  SELECT 2, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may become role %I, a superuser, %s: %s', b.who, b.rolname,
          b.how, b.fix)
        ELSE pg_catalog.format('%s is a superuser: take that (ALTER ROLE %I NOSUPERUSER)', b.who,
          b.rolname) END
    FROM reach b WHERE b.rolsuper
  UNION ALL
  -- Before the owners' rights: those messages name the owner, this one the grant to take back.
  SELECT 3, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may become role %I, which holds role %I with ADMIN OPTION and '
          'so may grant it to any role, itself included (up to PostgreSQL 15 also take it from '
          'any), %s: %s', b.who, b.rolname, pg_catalog.pg_get_userbyid(s.roleid), b.how, b.fix)
        ELSE pg_catalog.format('%s holds role %I with ADMIN OPTION and so may grant it to any '
          'role, itself included (up to PostgreSQL 15 also take it from any): revoke that option '
          '(REVOKE ADMIN OPTION FOR %I FROM %I)', b.who, pg_catalog.pg_get_userbyid(s.roleid),
          pg_catalog.pg_get_userbyid(s.roleid), b.rolname) END
    FROM reach b JOIN step s ON s.member = b.role AND s.admin
  UNION ALL
  SELECT 4, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may become role %I, which owns the setup''s tables and so '
          'reads and changes every person''s rows, %s: %s', b.who, b.rolname, b.how, b.fix)
        ELSE pg_catalog.format('%s owns the setup''s tables and so reads and changes every '
          'person''s rows: run the setup as a role no person can become', b.who) END
    FROM reach b WHERE b.role = runner
  UNION ALL
  SELECT 5, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may create in schema public as role %I, which owns it, %s: %s',
          b.who, b.rolname, b.how, b.fix)
        ELSE pg_catalog.format('%s owns schema public and so may create in it: give the schema '
          'to a role no person belongs to (ALTER SCHEMA public OWNER TO ...)', b.who) END
    FROM reach b, schema s WHERE b.role = s.nspowner
  UNION ALL
  SELECT 6, b.late, b.indirect,
    pg_catalog.format('%s may create in schema public by the grant to role '
           '%I: revoke it (REVOKE CREATE ON SCHEMA public FROM %I)', b.who,
           pg_catalog.pg_get_userbyid(g.grantee), pg_catalog.pg_get_userbyid(g.grantee))
    FROM reach b, grants g WHERE g.grantee <> 0 AND b.role = g.grantee
  UNION ALL
  SELECT 7, b.late, b.indirect, pg_catalog.format('%s may create in schema public%s', b.who,
           CASE WHEN b.indirect THEN pg_catalog.format(', as role %I, which it may become %s: %s',
             b.rolname, b.how, b.fix) ELSE '' END)
    FROM reach b WHERE pg_catalog.has_schema_privilege(b.role, 'public', 'CREATE')
  UNION ALL
  SELECT 8, false, false,
    pg_catalog.format('everyone may create schemas in database %I by the grant of '
           'role %I: revoke it (REVOKE CREATE ON DATABASE %I FROM PUBLIC)', db.datname,
           pg_catalog.pg_get_userbyid(g.grantor), db.datname)
    FROM db, dbgrants g WHERE g.grantee = 0
  UNION ALL
  SELECT 9, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may create schemas in database %I as role %I, which owns it, '
          '%s: %s', b.who, db.datname, b.rolname, b.how, b.fix)
        ELSE pg_catalog.format('%s owns database %I and so may create schemas in it: give the '
          'database to a role no person belongs to (ALTER DATABASE %I OWNER TO ...)', b.who,
          db.datname, db.datname) END
    FROM reach b, db WHERE b.role = db.datdba
  UNION ALL
  SELECT 10, b.late, b.indirect,
    pg_catalog.format('%s may create schemas in database %I by the grant to '
           'role %I: revoke it (REVOKE CREATE ON DATABASE %I FROM %I)', b.who, db.datname,
           pg_catalog.pg_get_userbyid(g.grantee), db.datname, pg_catalog.pg_get_userbyid(
           g.grantee))
    FROM reach b, db, dbgrants g WHERE g.grantee <> 0 AND b.role = g.grantee
  UNION ALL
  SELECT 11, b.late, b.indirect, pg_catalog.format('%s may create schemas in database %I%s', b.who,
           db.datname, CASE WHEN b.indirect THEN pg_catalog.format(', as role %I, which it may '
             'become %s: %s', b.rolname, b.how, b.fix) ELSE '' END)
    FROM reach b, db WHERE pg_catalog.has_database_privilege(b.role, db.oid, 'CREATE')
  UNION ALL
  SELECT 12, b.late, b.indirect,
    pg_catalog.format('%s may create in schema %I, which role %I finds '
           'before public%s: %s', b.who, n.nspname, r.rolname, CASE WHEN b.indirect
             THEN pg_catalog.format(', as role %I, which it may become %s', b.rolname, b.how)
             ELSE '' END, CASE WHEN b.indirect
             THEN pg_catalog.format('drop the schema (it belongs to role %I), take that right '
               'from role %I, or %s', pg_catalog.pg_get_userbyid(n.nspowner), b.rolname, b.fix)
             ELSE pg_catalog.format('drop the schema, or take that right from it (the schema '
               'belongs to role %I)', pg_catalog.pg_get_userbyid(n.nspowner)) END)
    FROM reach b, pg_catalog.pg_namespace n JOIN pg_catalog.pg_roles r ON r.rolname = n.nspname
    WHERE r.oid <> b.person AND pg_catalog.has_schema_privilege(b.role, n.oid, 'CREATE')
  UNION ALL
  -- Every attribute but the three a person may have, whatever a later release adds; the known
  -- ones say what they give.
  SELECT 13, b.late, b.indirect, CASE WHEN b.indirect
        THEN pg_catalog.format('%s may become role %I, which %s, %s: %s', b.who, b.rolname,
          x.power, b.how, b.fix)
        ELSE pg_catalog.format('%s %s: take it (ALTER ROLE %I NO%s)', b.who, x.power, b.rolname,
          x.attribute) END
    FROM reach b, LATERAL (
      SELECT a.attribute, CASE a.attribute
          WHEN 'CREATEROLE' THEN 'may make and change roles by its CREATEROLE attribute (up to '
            'PostgreSQL 15 any role but a superuser, the owner of the database among them)'
          WHEN 'BYPASSRLS' THEN 'reads every person''s rows past their policies by its '
            'BYPASSRLS attribute'
          WHEN 'REPLICATION' THEN 'may copy the files of the whole server, every person''s rows '
            'among them, by its REPLICATION attribute'
          ELSE pg_catalog.format('may do more than a person by its %s attribute', a.attribute)
          END AS power
        FROM (SELECT pg_catalog.upper(pg_catalog.regexp_replace(e.key, '^rol', '')) AS attribute
            FROM pg_catalog.jsonb_each(b.attributes) e
            WHERE e.value = 'true'::pg_catalog.jsonb
              AND e.key NOT IN ('rolsuper', 'rolcanlogin', 'rolinherit', 'rolcreatedb')) a
    ) x
  UNION ALL
  SELECT 14, b.late, b.indirect,
    pg_catalog.format('%s may become role %I, another person, whose password '
           'it could then change, %s: %s', b.who, b.rolname, b.how, b.fix)
    FROM reach b
    WHERE b.isperson AND b.rolcanlogin AND b.role <> b.person AND b.rolname <> '@PERSON@'
  UNION ALL
  -- Only reading the settings and scanning tables for their sizes is a person's; the known
  -- powers beyond say what they give.
  SELECT 15, b.late, b.indirect,
    pg_catalog.format('%s may become role %I, a predefined role with powers '
           'beyond a person''s%s, %s: %s', b.who, b.rolname, CASE
             WHEN b.rolname IN ('pg_read_all_stats', 'pg_monitor') THEN ' (it reads the '
               'statements of every session, the values in them included)'
             WHEN b.rolname = 'pg_signal_backend' THEN ' (it ends other persons'' sessions)'
             WHEN b.rolname = 'pg_maintain' THEN ' (it may lock every table, holding every '
               'person out)'
             ELSE '' END, b.how, b.fix)
    FROM reach b WHERE pg_catalog.starts_with(b.rolname, 'pg_')
      AND b.rolname NOT IN ('pg_read_all_settings', 'pg_stat_scan_tables')
  UNION ALL
  SELECT 16, b.late, b.indirect,
    pg_catalog.format('%s may %s on the tables the setup makes, beyond what '
           'the setup grants persons, by the default privileges that role %I gives role %I on '
           'tables%s: take them back (%s)', b.who, pg_catalog.concat_ws(' and ', 'use '
           || x.uses, 'grant ' || x.options || ' to others'), pg_catalog.pg_get_userbyid(runner),
           b.rolname, CASE WHEN x.inschema THEN ' in schema public' ELSE '' END,
           pg_catalog.concat_ws('; ', CASE WHEN x.uses IS NOT NULL THEN pg_catalog.format(
             'ALTER DEFAULT PRIVILEGES FOR ROLE %I%s REVOKE %s ON TABLES FROM %I',
             pg_catalog.pg_get_userbyid(runner), CASE WHEN x.inschema THEN ' IN SCHEMA public'
             ELSE '' END, x.uses, b.rolname) END, CASE WHEN
             x.options IS NOT NULL THEN pg_catalog.format('ALTER DEFAULT PRIVILEGES FOR ROLE %I%s '
             'REVOKE GRANT OPTION FOR %s ON TABLES FROM %I', pg_catalog.pg_get_userbyid(runner),
             CASE WHEN x.inschema THEN ' IN SCHEMA public' ELSE '' END, x.options, b.rolname)
             END))
    FROM reach b JOIN defaults x ON x.grantee = b.role
  UNION ALL
  SELECT 17, b.late, b.indirect,
    pg_catalog.format('%s may %s, beyond what the setup grants persons, by the %s to role %I: '
           'revoke %s (%s)', b.who, x.uses, CASE WHEN x.count = 1 THEN 'grant' ELSE 'grants' END,
           b.rolname, CASE WHEN x.count = 1 THEN 'it' ELSE 'them' END, x.fixes)
    FROM reach b JOIN grantees x ON x.grantee = b.role
  UNION ALL
  SELECT 17, false, false,
    pg_catalog.format('everyone may use %s on table public.%I, beyond what the '
           'setup grants persons, by the grant of role %I: take back the option to grant it '
           '(REVOKE GRANT OPTION FOR %s ON public.%I FROM %I CASCADE)', x.what, x.relname,
           pg_catalog.pg_get_userbyid(x.grantor), x.what, x.relname,
           pg_catalog.pg_get_userbyid(x.grantor))
    FROM rights x WHERE x.grantee = 0
  ORDER BY rank, late, indirect, what LIMIT 1
) found;
IF problem IS NOT NULL THEN
  RAISE EXCEPTION 'The cloud database setup changed nothing: %.', problem
    USING ERRCODE = 'insufficient_privilege',
      HINT = 'A person who can create in public, or make or fill a schema that another role''s '
        'search path finds first, can make objects that run in that role''s statements; one '
        'who can become a role with more powers than a person''s can read or change every '
        'person''s rows. Persons are role @PERSON@, the roles that belong to it, and the roles '
        'that may grant themselves a person''s role (but superusers, the role that runs the setup '
        'and the owner of the database); a person can become every role granted to it, directly '
        'or through others, whether it inherits that role''s rights, may only SET ROLE to it, or '
        'holds it only with ADMIN OPTION. Besides itself and role @PERSON@, a person may become '
        'only roles that are no other person, have no attribute but LOGIN, INHERIT and CREATEDB, '
        'hold no role with ADMIN OPTION, own neither the setup''s tables nor the database, are no '
        'predefined role but pg_read_all_settings and pg_stat_scan_tables, and hold no right on '
        'the setup''s tables beyond what it grants persons, default privileges included.';
END IF;
)sql";

std::string forDriver(std::string text, CloudDatabaseSetting::Driver driver)
{
    const bool postgresql = driver == CloudDatabaseSetting::Driver::postgresql;
    text = replaced(std::move(text), "@INT64@", postgresql ? "BIGINT" : "INTEGER");
    text = replaced(std::move(text), "@BYTES@", postgresql ? "BYTEA" : "BLOB");
    text = replaced(std::move(text), "@VERSION@", std::to_string(version));
    text = replaced(
        std::move(text), "@FIELDS_LIMIT@", std::to_string(CloudDatabaseFields::maximumSize));
    text = replaced(std::move(text), "@FIELDS_TOO_LARGE@", fieldsTooLarge);
    return replaced(std::move(text), "@SCHEMA@", postgresql ? "public." : "");
}

} // namespace

std::vector<std::string> tables(CloudDatabaseSetting::Driver driver)
{
    std::vector<std::string> statements;
    for (const std::string_view statement : tableTemplates()) {
        statements.push_back(forDriver(std::string(statement), driver));
    }
    if (driver == CloudDatabaseSetting::Driver::sqlite) {
        for (const std::string_view statement : sqliteBoundTemplates()) {
            statements.push_back(forDriver(std::string(statement), driver));
        }
    }
    statements.push_back(forDriver(std::string(versionTemplate), driver));
    return statements;
}

std::string postgresqlSetupStatement()
{
    using Driver = CloudDatabaseSetting::Driver;
    // One statement, so that the server runs all of it or none, whatever the client does after an
    // error: every write a planted object could catch comes after the checks, inside it. Every
    // name below is qualified and the setup's own search path, set before anything is looked up,
    // holds only the catalog, so that nothing a person may have made in public stands in for the
    // server's operators or types in a check, a policy, a constraint or a guard.
    std::string script = R"sql(DO $setup$
DECLARE
  runner pg_catalog.oid;
  fresh pg_catalog.text[];
  problem pg_catalog.text;
BEGIN
PERFORM pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);
PERFORM pg_catalog.set_config('client_min_messages', 'warning', true);
runner := (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname = current_user);
)sql";
    script += ownershipCheck();
    script += R"sql(
-- Made once for the whole server; a database's owner without the right to make roles sets up
-- a database of its own once an administrator has made it.
IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = 'tallykeep_person') THEN
  BEGIN
    CREATE ROLE tallykeep_person NOLOGIN;
  EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
  END;
END IF;
-- PostgreSQL 14 and databases made under it let everyone create in public: a person's own
-- operator or function there would run in everyone else's statements.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
-- The tables this run makes, which take the rights that default privileges give new tables.
fresh := ARRAY(SELECT t.name FROM (VALUES @TABLES@) t (name)
  WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class c
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname = t.name));
)sql";
    script = replaced(std::move(script), "@TABLES@", tableRows());
    for (const std::string_view statement : tableTemplates()) {
        script += forDriver(std::string(statement), Driver::postgresql) + ";\n";
    }
    // Every table keeps row-level security, even one without a policy that lets a person write:
    // a right to write granted later (pg_write_all_data, a stray grant) then still changes no row.
    script += "\n";
    for (const SetupTable& table : setupTables) {
        const std::string name = "public." + std::string(table.name);
        script += "REVOKE ALL ON " + name + " FROM PUBLIC;\nGRANT "
            + std::string(table.personRights) + " ON " + name + " TO " + std::string(personRole)
            + ";\nALTER TABLE " + name + " ENABLE ROW LEVEL SECURITY;\n";
    }
    // The rights are judged on the tables as they now stand, a new one's default privileges
    // among them; a refusal undoes the tables with everything else.
    script += replaced(
        replaced(std::string(creationCheck), "@PERSON@", personRole), "@RIGHTS@", personRights());
    const std::string rootRow
        = "ck_records.share_name IS NOT NULL AND ck_records.share_root IS NULL";
    const std::string readRoot
        = rootRow + " AND " + participantOf("ck_records.share_name", "p.acceptance = 2");
    const std::string writeRoot = rootRow + " AND "
        + participantOf("ck_records.share_name", "p.acceptance = 2 AND p.permission = 3");
    const std::string readShare = "ck_records.share_root IS NOT NULL AND "
        + participantOf("ck_records.record_name", "p.acceptance IN (1, 2)");
    script += R"sql(
-- Rows belong to the login role that connected (session_user): every person may SET ROLE to the
-- group role, which changes current_user, and would then act as one identity shared by all.

-- Everyone reads the version of the schema, which only the setup writes.
DROP POLICY IF EXISTS ck_schema_read ON public.ck_schema;
CREATE POLICY ck_schema_read ON public.ck_schema FOR SELECT USING (true);

-- Anyone may look a user up by record name; each person adds only their own entry.
DROP POLICY IF EXISTS ck_users_read ON public.ck_users;
CREATE POLICY ck_users_read ON public.ck_users FOR SELECT USING (true);
DROP POLICY IF EXISTS ck_users_join ON public.ck_users;
CREATE POLICY ck_users_join ON public.ck_users FOR INSERT WITH CHECK (login = session_user);

-- A private database, its zones and records belong to their owner alone.
DROP POLICY IF EXISTS ck_zones_owner ON public.ck_zones;
CREATE POLICY ck_zones_owner ON public.ck_zones
  USING (owner = session_user) WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS ck_records_owner ON public.ck_records;
CREATE POLICY ck_records_owner ON public.ck_records
  USING (owner = session_user) WITH CHECK (owner = session_user);

-- A share's root record: readable by its accepted participants, writable by the accepted ones
-- with read-write permission. The share record itself: readable by pending and accepted
-- participants, for its metadata. Removed participants see nothing.
DROP POLICY IF EXISTS ck_records_read_root ON public.ck_records;
CREATE POLICY ck_records_read_root ON public.ck_records FOR SELECT USING (@READ_ROOT@);
DROP POLICY IF EXISTS ck_records_write_root ON public.ck_records;
CREATE POLICY ck_records_write_root ON public.ck_records FOR UPDATE
  USING (@WRITE_ROOT@) WITH CHECK (@WRITE_ROOT@);
DROP POLICY IF EXISTS ck_records_read_share ON public.ck_records;
CREATE POLICY ck_records_read_share ON public.ck_records FOR SELECT USING (@READ_SHARE@);

-- The owner of a share keeps its participant list; a participant sees its own entry while it is
-- pending or accepted, and may only accept it.
DROP POLICY IF EXISTS ck_participants_owner ON public.ck_participants;
CREATE POLICY ck_participants_owner ON public.ck_participants
  USING (owner = session_user) WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS ck_participants_self ON public.ck_participants;
CREATE POLICY ck_participants_self ON public.ck_participants FOR SELECT
  USING (login = session_user AND role = 3 AND acceptance IN (1, 2));
DROP POLICY IF EXISTS ck_participants_accept ON public.ck_participants;
CREATE POLICY ck_participants_accept ON public.ck_participants FOR UPDATE
  USING (login = session_user AND role = 3 AND acceptance = 1)
  WITH CHECK (login = session_user AND role = 3 AND acceptance = 2);

-- What row-level security cannot say: no row changes its key, and someone other than the owner
-- changes nothing but what its grant allows (a root's fields, with its change tag moved on by
-- one; its own acceptance). The guards run as the person who writes, so each pins its search
-- path: an operator of that person's own making never takes part in a comparison.
CREATE OR REPLACE FUNCTION public.ck_records_guard() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (NEW.container, NEW.owner, NEW.zone_name, NEW.record_name)
       IS DISTINCT FROM (OLD.container, OLD.owner, OLD.zone_name, OLD.record_name) THEN
    RAISE EXCEPTION 'records keep their key' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF session_user <> OLD.owner AND (
       (NEW.record_type, NEW.parent_name, NEW.share_name, NEW.share_root, NEW.share_token,
        NEW.share_title, NEW.public_permission)
         IS DISTINCT FROM (OLD.record_type, OLD.parent_name, OLD.share_name, OLD.share_root,
        OLD.share_token, OLD.share_title, OLD.public_permission)
       OR NEW.change_tag <> OLD.change_tag + 1) THEN
    RAISE EXCEPTION 'only the owner changes this' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_records_guard BEFORE UPDATE ON public.ck_records
  FOR EACH ROW EXECUTE FUNCTION public.ck_records_guard();

CREATE OR REPLACE FUNCTION public.ck_participants_guard() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (NEW.container, NEW.owner, NEW.zone_name, NEW.share_name, NEW.login)
       IS DISTINCT FROM (OLD.container, OLD.owner, OLD.zone_name, OLD.share_name, OLD.login) THEN
    RAISE EXCEPTION 'participants keep their key' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF session_user <> OLD.owner
       AND (NEW.position, NEW.role, NEW.permission) IS DISTINCT FROM
           (OLD.position, OLD.role, OLD.permission) THEN
    RAISE EXCEPTION 'only the owner changes this' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_participants_guard BEFORE UPDATE ON public.ck_participants
  FOR EACH ROW EXECUTE FUNCTION public.ck_participants_guard();
)sql";
    script = replaced(std::move(script), "@READ_ROOT@", readRoot);
    script = replaced(std::move(script), "@WRITE_ROOT@", writeRoot);
    script = replaced(std::move(script), "@READ_SHARE@", readShare);
    // The bound of every read, kept by every write as on SQLite; a code of its own tells the app
    // that the record, not the server, is at fault. Rows stored before the bound existed stay as
    // they are: reads refuse them.
    script += forDriver(R"sql(
CREATE OR REPLACE FUNCTION public.ck_records_bound() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF length(NEW.fields) > @FIELDS_LIMIT@ THEN
    RAISE EXCEPTION '@FIELDS_TOO_LARGE@' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_records_bound BEFORE INSERT OR UPDATE ON public.ck_records
  FOR EACH ROW EXECUTE FUNCTION public.ck_records_bound();
)sql",
        Driver::postgresql);
    // Once more, now that every object exists: one a person made while the setup ran is seen
    // before the setup writes its first row (the only statement that could run a trigger).
    script += ownershipCheck();
    return script + forDriver(std::string(versionTemplate), Driver::postgresql)
        + ";\nEND $setup$;\n";
}

std::string postgresqlSetup()
{
    // psql goes on after a failed statement and exits with success unless told otherwise, and an
    // administrator's ~/.psqlrc may tell it to roll back only the failing statement: whatever it
    // was told before, it stops at the first error and says so in its exit status. The explicit
    // transaction commits even where psql itself opens one and would otherwise roll it back.
    // The text opens with a comment, not a psql command: given to psql -c, a text that begins
    // with a backslash is run as that one command and the rest dropped, with success; this one
    // goes to the server, which refuses the psql commands in it before it runs anything.
    return "-- Sets up a PostgreSQL database as the Tallykeep cloud database. These are psql "
           "commands:\n-- pipe them into psql (tallykeep-cloud-database | psql -d DATABASE).\n"
           "\\set ON_ERROR_STOP on\n\\set ON_ERROR_ROLLBACK off\nBEGIN;\n"
        + postgresqlSetupStatement() + "COMMIT;\n";
}

} // namespace tallykeep::CloudDatabaseSchema
