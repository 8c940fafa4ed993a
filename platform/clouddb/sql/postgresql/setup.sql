-- The whole setup is this one statement, so that the server runs all of it or none, whatever the
-- client does after an error: every write a planted object could catch comes after the checks,
-- inside it. Every name is qualified and the setup's own search path, set before anything is
-- looked up, holds only the catalog, so that nothing a person may have made in public stands in for
-- the server's operators or types in a check, a policy, a constraint or a guard.
DO $setup$
DECLARE
  runner pg_catalog.oid;
  fresh pg_catalog.text[];
  problem pg_catalog.text;
  -- The judge's findings, as JSON rows: every role a person can become (reached), the same with
  -- everyone (holding), the rights they hold beyond a person's (granted), and what stops the
  -- setup (judged).
  reached pg_catalog.jsonb;
  holding pg_catalog.jsonb;
  granted pg_catalog.jsonb;
  judged pg_catalog.jsonb;
  -- A catalog column of rights that no place of the judge reads, and what it holds.
  place record;
  unread pg_catalog.jsonb;
  -- What the setup's statements found and what they mean to make, for the check after them: the
  -- rights on its tables before them (kept), and its policies as this server reads them (meant).
  kept pg_catalog.jsonb;
  meant pg_catalog.jsonb;
BEGIN
PERFORM pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);
PERFORM pg_catalog.set_config('client_min_messages', 'warning', true);
runner := (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname = current_user);

@OBJECTS@

-- Code that runs in the setup's own statements, before the first of them: an event trigger runs
-- its function as the role that runs the setup, in every statement that changes a schema. Where
-- no event trigger is enabled, there is none, and the judge below reads the roles once.
IF EXISTS (SELECT 1 FROM pg_catalog.pg_event_trigger e WHERE e.evtenabled <> 'D') THEN
@REACH@
judged := COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_EVENT_TRIGGERS@
) entry), '[]');
@VERDICT@
END IF;
kept := COALESCE((SELECT pg_catalog.jsonb_agg(pg_catalog.jsonb_build_object('tablename',
    c.relname, 'columnname', col.attname, 'grantee', e.grantee, 'privilege', e.privilege_type,
    'grantable', e.is_grantable))
  FROM pg_catalog.pg_class c
    CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname,
        COALESCE(c.relacl, pg_catalog.acldefault('r', c.relowner)) AS acl
      UNION ALL
      SELECT at.attname, at.attacl FROM pg_catalog.pg_attribute at
        WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) col
    CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) e
  WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)),
  '[]');

-- Made once for the whole server; a database's owner without the right to make roles sets up
-- a database of its own once an administrator has made it.
IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = '@PERSON@') THEN
  BEGIN
    CREATE ROLE @PERSON@ NOLOGIN;
  EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
  END;
END IF;
-- PostgreSQL 14 and databases made under it let everyone create in public: a person's own
-- operator or function there would run in everyone else's statements.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
-- The tables this run makes, which take the rights that default privileges give new tables.
fresh := ARRAY(SELECT t.name FROM (VALUES @TABLE_ROWS@) t (name)
  WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class c
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname = t.name));

@TABLES@

-- Every table keeps row-level security, even one without a policy that lets a person write: a
-- right to write granted later (pg_write_all_data, a stray grant) then still changes no row.
@ACCESS@

@POLICIES@

@GUARDS@

@BOUND@

-- The policies as this server reads back what the setup meant: its own text once more, each
-- policy under its name with _meant added, which code that changes the setup's policies by their
-- names leaves as they are. Undone at once.
BEGIN
@POLICY_COPIES@
  meant := (SELECT pg_catalog.jsonb_agg(pg_catalog.jsonb_build_object('tablename', c.relname,
      'name', pg_catalog.left(p.polname, -6), 'cmd', p.polcmd, 'permissive', p.polpermissive,
      'roles', p.polroles::pg_catalog.text, 'qual', pg_catalog.pg_get_expr(p.polqual, p.polrelid),
      'checks', pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid)))
    FROM pg_catalog.pg_policy p JOIN pg_catalog.pg_class c ON c.oid = p.polrelid
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND p.polname LIKE '%\_meant');
  RAISE EXCEPTION USING ERRCODE = 'P0M01';
EXCEPTION WHEN SQLSTATE 'P0M01' THEN NULL;
END;

-- The judge, once every statement that changes a schema has run: it reads the rights, settings
-- and objects as they now stand, the new tables' default privileges among them, and a refusal
-- undoes everything with the rest.
@JUDGE@
@VERDICT@

-- Once more, now that every object exists: one a person made while the setup ran is seen before
-- the setup writes its first row (the only statement that could run a trigger).
@OBJECTS@

@RECORD_VERSION@
END $setup$;
