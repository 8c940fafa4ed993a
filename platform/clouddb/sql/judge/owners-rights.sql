-- What reads the setup's tables with another role's rights, and the rights persons hold on it.
-- A view or a rule runs with its owner's rights, and row-level security holds back neither a
-- superuser, a role with BYPASSRLS, nor the tables' owner (the policies are enabled, not forced:
-- forced, they would hold back the owner's own backups and upkeep, and a superuser still not), so
-- such a view or rule shows and changes every person's rows to whoever may use it; so does a
-- materialized view, which keeps a copy. A foreign table reads wherever its server points, this
-- database among them, as the role a user mapping names. So are a view over such a relation and
-- one over that. A view that checks with its caller's rights (security_invoker, PostgreSQL 15 on)
-- passes: the policies hold its caller back. Whatever a SECURITY DEFINER function does counts as
-- its owner's (persons.sql).
WITH RECURSIVE leak (relid, reads, path) AS (
  SELECT r.ev_class, pg_catalog.format('table public.%I with the rights of role %I',
      t.relname, pg_catalog.pg_get_userbyid(v.relowner)), ARRAY[r.ev_class]
    FROM pg_catalog.pg_rewrite r
      JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass
        AND d.objid = r.oid AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
      JOIN pg_catalog.pg_class t ON t.oid = d.refobjid
      JOIN pg_catalog.pg_class v ON v.oid = r.ev_class
      JOIN pg_catalog.pg_roles o ON o.oid = v.relowner
    WHERE t.oid <> v.oid AND t.relnamespace = 'public'::pg_catalog.regnamespace
      AND t.relname IN (@TABLE_NAMES@)
      AND (o.rolsuper OR o.rolbypassrls OR pg_catalog.pg_has_role(o.oid, t.relowner, 'USAGE'))
      AND NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(v.reloptions) x (item)
        WHERE pg_catalog.split_part(x.item, '=', 1) = 'security_invoker'
          AND pg_catalog.split_part(x.item, '=', 2)::pg_catalog.bool)
  UNION ALL
  SELECT c.oid, 'wherever its server points, this database among them, as the role a user '
      'mapping names', ARRAY[c.oid]
    FROM pg_catalog.pg_class c WHERE c.relkind = 'f'
  UNION
  SELECT r.ev_class, pg_catalog.format('%s %I.%I, which reads %s', CASE c.relkind
      WHEN 'v' THEN 'view' WHEN 'm' THEN 'materialized view' WHEN 'f' THEN 'foreign table'
      ELSE 'table' END, n.nspname, c.relname, l.reads), l.path || r.ev_class
    FROM leak l JOIN pg_catalog.pg_class c ON c.oid = l.relid
      JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      JOIN pg_catalog.pg_depend d ON d.refobjid = l.relid
        AND d.classid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
      JOIN pg_catalog.pg_rewrite r ON r.oid = d.objid
      JOIN pg_catalog.pg_class v ON v.oid = r.ev_class
    -- Rules may read each other's tables in a circle.
    WHERE v.oid <> ALL (l.path)
      AND NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(v.reloptions) x (item)
        WHERE pg_catalog.split_part(x.item, '=', 1) = 'security_invoker'
          AND pg_catalog.split_part(x.item, '=', 2)::pg_catalog.bool)
)
SELECT a.grantee, a.grantor, c.relowner AS owner, 22 AS rank,
    'which read past the policies' AS why,
    pg_catalog.format('%s %I.%I (it reads %s)', CASE c.relkind WHEN 'v' THEN 'view'
      WHEN 'm' THEN 'materialized view' WHEN 'f' THEN 'foreign table' ELSE 'table' END,
      n.nspname, c.relname, l.reads) AS object,
    pg_catalog.format('%I.%I', n.nspname, c.relname) AS target,
    a.privilege_type || CASE WHEN col.attname IS NULL THEN ''
      ELSE pg_catalog.format(' (%I)', col.attname) END AS privilege, false AS optiononly
  FROM (SELECT DISTINCT ON (lk.relid) lk.relid, lk.reads FROM leak lk
      ORDER BY lk.relid, lk.reads) l
    JOIN pg_catalog.pg_class c ON c.oid = l.relid
    JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname, c.relacl AS acl
      UNION ALL
      SELECT at.attname, at.attacl FROM pg_catalog.pg_attribute at
        WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) col
    CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) a
  WHERE a.grantee <> c.relowner
