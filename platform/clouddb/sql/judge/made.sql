-- What the setup made stands as it made it once its statements have run: code that runs in them
-- (an administrator's event trigger) could have turned row-level security off, or dropped or
-- changed a guard or a policy.
SELECT 0 AS rank, false AS late, false AS indirect, entry.what || ', once the setup''s own '
    'statements ran: something that runs in them changed it, such as an event trigger (SELECT '
    'evtname, evtfoid::regprocedure FROM pg_event_trigger lists them)' AS what
  FROM (
    SELECT pg_catalog.format('table public.%I has row-level security off', c.relname) AS what
      FROM pg_catalog.pg_class c
      WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)
        AND NOT c.relrowsecurity
    UNION ALL
    SELECT pg_catalog.format('table public.%I lacks trigger %I, or the trigger is disabled',
        t.tablename, t.name)
      FROM (VALUES @TRIGGER_ROWS@) t (tablename, name)
      WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger g
        JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid
        JOIN pg_catalog.pg_proc p ON p.oid = g.tgfoid
        WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname = t.tablename
          AND g.tgname = t.name AND g.tgenabled = 'O'
          AND p.pronamespace = 'public'::pg_catalog.regnamespace AND p.proname = t.name)
    UNION ALL
    SELECT pg_catalog.format('table public.%I lacks policy %I, or the policy applies to only some '
        'roles', t.tablename, t.name)
      FROM (VALUES @POLICY_ROWS@) t (tablename, name)
      WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_policy p
        JOIN pg_catalog.pg_class c ON c.oid = p.polrelid
        WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname = t.tablename
          AND p.polname = t.name AND p.polroles = '{0}'::pg_catalog.oid[])
  ) entry
