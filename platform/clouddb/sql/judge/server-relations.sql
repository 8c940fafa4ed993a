-- Rights on the server's own tables and views, or on their columns, beyond their defaults. Those
-- initdb made (the catalogs, their views, information_schema: each with an oid below 16384) and
-- an extension's show what the policies hold back: every person's values (pg_statistic keeps a
-- sample of each column), every role's password verifier (pg_authid) and the passwords user
-- mappings keep (pg_user_mapping). A default is what initdb or the extension's script left
-- (pg_init_privs), or else the owner's alone; a right on a column passes where its table's
-- default holds it. initdb records no defaults for information_schema, whose script lets everyone
-- read each of its tables and views but those whose names begin with _pg_, which the others are
-- built on and which show what the others keep back. A right its default gives a role itself (a
-- predefined role's) is judged with that role. A table a superuser made in pg_catalog after
-- initdb is as any other table of the database.
-- Only those relations are read further: a database may hold thousands of others.
WITH server AS MATERIALIZED (
  SELECT c.oid, c.relname, c.relkind, c.relowner, c.relacl, c.relnamespace
    FROM pg_catalog.pg_class c
    WHERE c.oid < 16384 OR c.oid IN (SELECT d.objid FROM pg_catalog.pg_depend d
      WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'e')
)
SELECT a.grantee, a.grantor, c.relowner AS owner, 15 AS rank,
    'beyond the defaults of the server''s own tables and views, which show every person''s '
      'values, every role''s password verifier and the passwords user mappings keep' AS why,
    pg_catalog.format('%s %I.%I', CASE c.relkind WHEN 'v' THEN 'view'
      WHEN 'm' THEN 'materialized view' WHEN 'S' THEN 'sequence' WHEN 'f' THEN 'foreign table'
      ELSE 'table' END, n.nspname, c.relname) AS object,
    pg_catalog.format('%s %I.%I', CASE WHEN c.relkind = 'S' THEN 'SEQUENCE' ELSE 'TABLE' END,
      n.nspname, c.relname) AS target,
    a.privilege_type || CASE WHEN col.attname IS NULL THEN ''
      ELSE pg_catalog.format(' (%I)', col.attname) END AS privilege, false AS optiononly
  FROM server c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    CROSS JOIN LATERAL (SELECT COALESCE((SELECT i.initprivs FROM pg_catalog.pg_init_privs i
        WHERE i.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass AND i.objoid = c.oid
          AND i.objsubid = 0), CASE WHEN n.nspname = 'information_schema'
            AND NOT pg_catalog.starts_with(c.relname::pg_catalog.text, '_pg_')
          THEN pg_catalog.acldefault('r', c.relowner)
            || pg_catalog.makeaclitem(0, c.relowner, 'SELECT', false)
          ELSE pg_catalog.acldefault(CASE WHEN c.relkind = 'S' THEN 's'
            ELSE 'r' END::pg_catalog."char", c.relowner) END) AS items) initial
    CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname, c.relacl AS acl,
        '{}'::pg_catalog.aclitem[] AS items
      UNION ALL
      SELECT at.attname, at.attacl, COALESCE((SELECT i.initprivs FROM pg_catalog.pg_init_privs i
          WHERE i.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass AND i.objoid = c.oid
            AND i.objsubid = at.attnum), '{}')
        FROM pg_catalog.pg_attribute at
        WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL AND NOT at.attisdropped) col
    CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) a
  WHERE a.grantee <> c.relowner
    AND NOT EXISTS (SELECT 1 FROM pg_catalog.aclexplode(initial.items || col.items) i
      WHERE i.privilege_type = a.privilege_type AND i.grantee IN (0, a.grantee))
