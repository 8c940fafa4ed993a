-- The settings stored for a person's logins: for a person's role or for every role, in this
-- database or in every one (a role's stored settings apply when it logs in, never when a member
-- takes it on by SET ROLE). A person may log in with what it could set for itself (a setting of
-- the user context, a custom one no loaded module claims) but row_security, and with the settings
-- only a superuser may make that change nothing but messages and logging. Everything else stops
-- the setup: session_replication_role = replica turns the setup's guards off, lo_compat_privileges
-- the checks on large objects, session_preload_libraries loads code, and a later release adds more.
WITH stored AS (
  SELECT s.setrole, s.setdatabase, x.item,
      pg_catalog.lower(pg_catalog.split_part(x.item, '=', 1)) AS name
    FROM pg_catalog.pg_db_role_setting s CROSS JOIN LATERAL pg_catalog.unnest(s.setconfig) x (item)
    WHERE s.setdatabase IN (0, (SELECT d.oid FROM pg_catalog.pg_database d
      WHERE d.datname = pg_catalog.current_database()))
), refused AS (
  SELECT st.*, g.context FROM stored st LEFT JOIN pg_catalog.pg_settings g ON g.name = st.name
    WHERE NOT ((g.context IS NOT DISTINCT FROM 'user' AND st.name <> 'row_security')
      OR (g.name IS NULL AND pg_catalog.strpos(st.name, '.') > 0)
      OR st.name IN ('lc_messages', 'log_duration', 'log_error_verbosity', 'log_executor_stats',
        'log_lock_failures', 'log_lock_waits', 'log_min_duration_sample',
        'log_min_duration_statement', 'log_min_error_statement', 'log_min_messages',
        'log_parameter_max_length', 'log_parser_stats', 'log_planner_stats',
        'log_replication_commands', 'log_statement', 'log_statement_sample_rate',
        'log_statement_stats', 'log_temp_files', 'log_transaction_sample_rate'))
), logins (role, who, late) AS (
  SELECT b.role, b.who, b.late FROM @REACHED@ WHERE b.role = b.person
  UNION ALL
  SELECT 0, 'every role, each person among them,', false
)
SELECT 21 AS rank, l.late, false AS indirect,
  pg_catalog.format('%s logs in with %s%s, a setting stored for %s: take it back (%s, which %s '
    'may run)', l.who, r.item, CASE r.name
      WHEN 'session_replication_role' THEN ' (which turns the setup''s guards off)'
      WHEN 'row_security' THEN ' (row-level security holds only while it is on)'
      ELSE ' (a setting a person may not make for itself)' END,
    CASE WHEN r.setrole = 0 AND r.setdatabase = 0 THEN 'every role in every database'
      WHEN r.setrole = 0 THEN pg_catalog.format('database %I', pg_catalog.current_database())
      WHEN r.setdatabase = 0 THEN pg_catalog.format('role %I in every database',
        pg_catalog.pg_get_userbyid(r.setrole))
      ELSE pg_catalog.format('role %I in database %I', pg_catalog.pg_get_userbyid(r.setrole),
        pg_catalog.current_database()) END,
    CASE WHEN r.setrole = 0 AND r.setdatabase = 0
        THEN pg_catalog.format('ALTER ROLE ALL RESET %s', r.name)
      WHEN r.setrole = 0 THEN pg_catalog.format('ALTER DATABASE %I RESET %s',
        pg_catalog.current_database(), r.name)
      WHEN r.setdatabase = 0 THEN pg_catalog.format('ALTER ROLE %I RESET %s',
        pg_catalog.pg_get_userbyid(r.setrole), r.name)
      ELSE pg_catalog.format('ALTER ROLE %I IN DATABASE %I RESET %s',
        pg_catalog.pg_get_userbyid(r.setrole), pg_catalog.current_database(), r.name) END,
    CASE WHEN r.context IS DISTINCT FROM 'user' OR (r.setrole = 0 AND r.setdatabase = 0)
        THEN 'a superuser'
      WHEN r.setrole = 0 THEN 'a superuser or the database''s owner'
      ELSE pg_catalog.format('a superuser or role %I', pg_catalog.pg_get_userbyid(r.setrole))
      END) AS what
  FROM refused r JOIN logins l ON l.role = r.setrole
