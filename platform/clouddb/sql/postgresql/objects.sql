-- Stops the setup, which then changes nothing, at a table or function of its names that another
-- role owns, or a trigger, policy or rule on its tables that it did not make. The setup runs as an
-- administrator: a person who could create in public before (PostgreSQL 14 lets everyone) could
-- otherwise have left a table whose trigger or rule the setup's own writes run with the
-- administrator's rights, or a function whose body the setup replaces but whose owner may still
-- change how it runs; and a policy widens what row-level security lets through. Only the role that
-- runs the setup counts as its owner, even for a superuser: a superuser is a member of every role,
-- the person's included. Each comes with the statement that takes it away: what another role
-- made is dropped, with what depends on it (a view over a planted table, a trigger on a planted
-- function), which the setup makes anew where it is its own; what an earlier run of the setup
-- made is set up again by the role that owns it.
SELECT entry.what INTO problem FROM (
  SELECT pg_catalog.format('%s public.%I belongs to role %I, not to role %I, which runs the '
           'setup: if the setup did not make it, drop it (DROP %s public.%I%s, which a superuser '
           'or role %I may run); if it did, run the setup as role %I',
           CASE WHEN c.relkind = 'r' THEN 'table' ELSE 'relation' END, c.relname,
           pg_catalog.pg_get_userbyid(c.relowner), current_user, CASE c.relkind
             WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'S' THEN 'SEQUENCE'
             WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'i' THEN 'INDEX' WHEN 'I' THEN 'INDEX'
             WHEN 'c' THEN 'TYPE' ELSE 'TABLE' END, c.relname,
           CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
               WHERE d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
                 AND d.refobjid = c.oid AND d.deptype = 'n') THEN ' CASCADE' ELSE '' END,
           pg_catalog.pg_get_userbyid(c.relowner), pg_catalog.pg_get_userbyid(c.relowner)) AS what
    FROM pg_catalog.pg_class c
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)
      AND c.relowner <> runner
  UNION ALL
  SELECT pg_catalog.format('function public.%I() belongs to role %I, not to role %I, which runs '
           'the setup: if the setup did not make it, drop it (DROP FUNCTION public.%I()%s, which '
           'a superuser or role %I may run); if it did, run the setup as role %I', p.proname,
           pg_catalog.pg_get_userbyid(p.proowner), current_user, p.proname,
           CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
               WHERE d.refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass
                 AND d.refobjid = p.oid AND d.deptype = 'n') THEN ' CASCADE' ELSE '' END,
           pg_catalog.pg_get_userbyid(p.proowner), pg_catalog.pg_get_userbyid(p.proowner))
    FROM pg_catalog.pg_proc p
    WHERE p.pronamespace = 'public'::pg_catalog.regnamespace AND p.proname IN (@FUNCTION_NAMES@)
      AND p.pronargs = 0 AND p.proowner <> runner
  UNION ALL
  SELECT pg_catalog.format('table public.%I carries trigger %I, which the setup did not make: '
           'drop it (DROP TRIGGER %I ON public.%I, which a superuser or role %I may run)',
           c.relname, t.tgname, t.tgname, c.relname, pg_catalog.pg_get_userbyid(c.relowner))
    FROM pg_catalog.pg_trigger t
    JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid
    JOIN pg_catalog.pg_proc p ON p.oid = t.tgfoid
    WHERE NOT t.tgisinternal AND c.relnamespace = 'public'::pg_catalog.regnamespace
      AND c.relname IN (@TABLE_NAMES@)
      AND NOT (p.pronamespace = 'public'::pg_catalog.regnamespace AND p.proname = t.tgname
        AND p.pronargs = 0 AND p.proowner = runner
        AND (c.relname::pg_catalog.text, t.tgname::pg_catalog.text) IN (VALUES @TRIGGER_ROWS@))
  UNION ALL
  SELECT pg_catalog.format('table public.%I carries policy %I, which the setup did not make: '
           'drop it (DROP POLICY %I ON public.%I, which a superuser or role %I may run)',
           c.relname, p.polname, p.polname, c.relname, pg_catalog.pg_get_userbyid(c.relowner))
    FROM pg_catalog.pg_policy p JOIN pg_catalog.pg_class c ON c.oid = p.polrelid
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)
      AND (c.relname::pg_catalog.text, p.polname::pg_catalog.text) NOT IN (VALUES @POLICY_ROWS@)
  UNION ALL
  SELECT pg_catalog.format('table public.%I carries rule %I, which the setup did not make: '
           'drop it (DROP RULE %I ON public.%I, which a superuser or role %I may run)',
           c.relname, r.rulename, r.rulename, c.relname, pg_catalog.pg_get_userbyid(c.relowner))
    FROM pg_catalog.pg_rewrite r JOIN pg_catalog.pg_class c ON c.oid = r.ev_class
    WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)
) entry ORDER BY entry.what LIMIT 1;
IF problem IS NOT NULL THEN
  RAISE EXCEPTION 'The cloud database setup changed nothing: %.', problem
    USING ERRCODE = 'insufficient_privilege',
      HINT = 'Find out who made it and why, drop it, and run the setup again. A database set '
        'up before is set up again by the role that owns its tables.';
END IF;
