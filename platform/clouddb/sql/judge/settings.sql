-- The settings stored for a person's logins: for a person's role or for every role, in this
-- database or in every one (a role's stored settings apply when it logs in, never when a member
-- takes it on by SET ROLE). A person may log in with what it could set for itself (a setting of
-- the user context, a custom one no loaded module claims) but row_security, and with the settings
-- only a superuser may make that change nothing but messages and logging. Everything else stops
-- the setup: session_replication_role = replica turns the setup's guards off, lo_compat_privileges
-- the checks on large objects, session_preload_libraries loads code, and a later release adds more.
-- The server keeps a name as its own list spells it (TimeZone, DateStyle), whatever case the
-- statement that stored it used, so names are compared without case.
--
-- Every login starts with the server's own settings, where nothing stored says otherwise: those
-- of its configuration files (ALTER SYSTEM's postgresql.auto.conf among them), its command line
-- and its environment. Of those, the settings a role could have stored are judged as a stored one
-- is, where they differ from the server's built-in value, so that a file that spells a default
-- out passes. pg_settings shows the values this session started with; ALTER SYSTEM and a changed
-- file take effect on the next reload, which pg_file_settings shows. Only a superuser may read
-- the latter by default, and a statement that names it fails for anyone else before it runs, so
-- it is read through a query the server runs only when this role may read it, its rows as hex
-- text in the XML that query_to_xml returns, where no value needs unescaping.
WITH logging (name) AS (
  SELECT pg_catalog.unnest(ARRAY['lc_messages', 'log_duration', 'log_error_verbosity',
    'log_executor_stats', 'log_lock_failures', 'log_lock_waits', 'log_min_duration_sample',
    'log_min_duration_statement', 'log_min_error_statement', 'log_min_messages',
    'log_parameter_max_length', 'log_parser_stats', 'log_planner_stats',
    'log_replication_commands', 'log_statement', 'log_statement_sample_rate',
    'log_statement_stats', 'log_temp_files', 'log_transaction_sample_rate'])
), stored AS (
  SELECT s.setrole, s.setdatabase, x.item,
      pg_catalog.lower(pg_catalog.split_part(x.item, '=', 1)) AS name
    FROM pg_catalog.pg_db_role_setting s CROSS JOIN LATERAL pg_catalog.unnest(s.setconfig) x (item)
    WHERE s.setdatabase IN (0, (SELECT d.oid FROM pg_catalog.pg_database d
      WHERE d.datname = pg_catalog.current_database()))
), refused AS (
  SELECT st.*, g.context FROM stored st
    LEFT JOIN pg_catalog.pg_settings g ON pg_catalog.lower(g.name) = st.name
    WHERE NOT ((g.context IS NOT DISTINCT FROM 'user' AND st.name <> 'row_security')
      OR (g.name IS NULL AND pg_catalog.strpos(st.name, '.') > 0)
      OR st.name IN (SELECT l.name FROM logging l))
), logins (role, who, late) AS (
  SELECT b.role, b.who, b.late FROM @REACHED@ WHERE b.role = b.person
  UNION ALL
  SELECT 0, 'every role, each person among them,', false
), filed (name, setting, sourcefile, sourceline) AS (
  SELECT f.name, f.setting, f.sourcefile, f.sourceline
    FROM (SELECT CASE WHEN pg_catalog.has_table_privilege('pg_catalog.pg_file_settings', 'SELECT')
        AND pg_catalog.has_function_privilege('pg_catalog.pg_show_all_file_settings()', 'EXECUTE')
      THEN pg_catalog.query_to_xml('SELECT pg_catalog.encode(pg_catalog.convert_to(COALESCE('
        'pg_catalog.jsonb_agg(f)::pg_catalog.text, ''[]''), ''UTF8''), ''hex'') AS found '
        'FROM pg_catalog.pg_file_settings f WHERE f.applied AND f.error IS NULL', false, false,
        '')::pg_catalog.text END AS answer) q
      CROSS JOIN LATERAL pg_catalog.jsonb_to_recordset(pg_catalog.convert_from(pg_catalog.decode(
        pg_catalog.substring(q.answer, '<found>([0-9a-f]*)</found>'), 'hex'),
        'UTF8')::pg_catalog.jsonb)
      AS f (name pg_catalog.text, setting pg_catalog.text, sourcefile pg_catalog.text,
        sourceline pg_catalog.int4)
), server (name, item, source, sourcefile, sourceline) AS (
  SELECT pg_catalog.lower(g.name), pg_catalog.format('%s=%s', g.name, g.setting), g.source,
      g.sourcefile, g.sourceline
    FROM pg_catalog.pg_settings g
    WHERE g.source IN ('configuration file', 'command line', 'environment variable')
      AND g.context IN ('user', 'superuser') AND g.setting IS DISTINCT FROM g.boot_val
      AND (g.name = 'row_security' OR (g.context = 'superuser'
        AND g.name NOT IN (SELECT l.name FROM logging l)))
  UNION ALL
  -- What the next reload applies, where this session does not show it already.
  SELECT pg_catalog.lower(g.name), pg_catalog.format('%s=%s', g.name, f.setting),
      'configuration file', f.sourcefile, f.sourceline
    FROM filed f
      JOIN pg_catalog.pg_settings g ON pg_catalog.lower(g.name) = pg_catalog.lower(f.name)
    WHERE g.context IN ('user', 'superuser')
      AND (g.name = 'row_security' OR (g.context = 'superuser'
        AND g.name NOT IN (SELECT l.name FROM logging l)))
      AND (g.sourcefile, g.sourceline) IS DISTINCT FROM (f.sourcefile, f.sourceline)
      AND NOT CASE WHEN g.vartype = 'bool'
        THEN (pg_catalog.lower(f.setting) ~ '^(t|tr|tru|true|y|ye|yes|on|1)$')
          = (g.boot_val = 'on')
        ELSE pg_catalog.lower(f.setting) = pg_catalog.lower(g.boot_val) END
), found (who, late, name, item, place, fix) AS (
  SELECT l.who, l.late, r.name, r.item, pg_catalog.format('stored for %s',
      CASE WHEN r.setrole = 0 AND r.setdatabase = 0 THEN 'every role in every database'
        WHEN r.setrole = 0 THEN pg_catalog.format('database %I', pg_catalog.current_database())
        WHEN r.setdatabase = 0 THEN pg_catalog.format('role %I in every database',
          pg_catalog.pg_get_userbyid(r.setrole))
        ELSE pg_catalog.format('role %I in database %I', pg_catalog.pg_get_userbyid(r.setrole),
          pg_catalog.current_database()) END),
    pg_catalog.format(' (%s, which %s may run)',
      CASE WHEN r.setrole = 0 AND r.setdatabase = 0
          THEN pg_catalog.format('ALTER ROLE ALL RESET %s', r.name)
        WHEN r.setrole = 0 THEN pg_catalog.format('ALTER DATABASE %I RESET %s',
          pg_catalog.current_database(), r.name)
        WHEN r.setdatabase = 0 THEN pg_catalog.format('ALTER ROLE %I RESET %s',
          pg_catalog.pg_get_userbyid(r.setrole), r.name)
        ELSE pg_catalog.format('ALTER ROLE %I IN DATABASE %I RESET %s',
          pg_catalog.pg_get_userbyid(r.setrole), pg_catalog.current_database(), r.name) END,
      -- A role may take back what it could set for itself, and a database's owner what is stored
      -- for its database; the rest, and what is stored for every role, only a superuser.
      CASE WHEN r.context IS DISTINCT FROM 'user' OR (r.setrole = 0 AND r.setdatabase = 0)
          THEN 'a superuser'
        WHEN r.setrole = 0 THEN 'a superuser or the database''s owner'
        ELSE pg_catalog.format('a superuser or role %I', pg_catalog.pg_get_userbyid(r.setrole))
        END)
    FROM refused r JOIN logins l ON l.role = r.setrole
  UNION ALL
  SELECT 'every role, each person among them,', false, s.name, s.item,
    CASE WHEN s.source = 'command line' THEN 'of the whole server, from its command line'
      WHEN s.source = 'environment variable' THEN 'of the whole server, from its environment'
      WHEN s.sourcefile ~ '(^|/)postgresql\.auto\.conf$'
        THEN 'of the whole server, which ALTER SYSTEM stored in postgresql.auto.conf'
      WHEN s.sourcefile IS NOT NULL THEN pg_catalog.format(
        'of the whole server, from line %s of its configuration file %s', s.sourceline,
        s.sourcefile)
      ELSE 'of the whole server, from its configuration files' END,
    -- A file or the command line is changed where it lies; no statement reaches them.
    CASE WHEN s.source = 'command line'
        THEN ': take it off the command line the server starts with, then restart the server'
      WHEN s.source = 'environment variable'
        THEN ': take it out of the environment the server starts with, then restart the server'
      WHEN s.sourcefile ~ '(^|/)postgresql\.auto\.conf$' THEN pg_catalog.format(
        ' (ALTER SYSTEM RESET %s; SELECT pg_catalog.pg_reload_conf(), each of which a superuser '
        'may run)', s.name)
      WHEN s.sourcefile IS NOT NULL THEN ': change that line, then have the server read it again '
        '(SELECT pg_catalog.pg_reload_conf(), which a superuser may run)'
      ELSE pg_catalog.format(' where ALTER SYSTEM stored it (ALTER SYSTEM RESET %s; SELECT '
        'pg_catalog.pg_reload_conf(), each of which a superuser may run), or in the file that '
        'sets it, then have the server read it again', s.name) END
    FROM server s
)
SELECT 21 AS rank, f.late, false AS indirect,
  pg_catalog.format('%s logs in with %s%s, a setting %s: take it back%s', f.who, f.item,
    CASE f.name
      WHEN 'session_replication_role' THEN ' (which turns the setup''s guards off)'
      WHEN 'row_security' THEN ' (row-level security holds only while it is on)'
      ELSE ' (a setting a person may not make for itself)' END,
    f.place, f.fix) AS what
  FROM found f
