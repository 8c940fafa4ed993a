-- EXECUTE on the server's and the extensions' functions, only where everyone may run them by
-- default: those whose default keeps everyone out read the server's files (pg_read_binary_file, a
-- table's own file among them), import them as large objects (lo_import), connect to a database as
-- someone else (dblink_connect_u) or delete files (pg_file_unlink). A function's default is what
-- initdb or its extension's script left (pg_init_privs), or else the server's own default, which
-- lets everyone run it. A right its default gives a role itself (a predefined role's) is judged
-- with that role. The server's functions are those initdb made (an oid below 16384), wherever
-- they are: one a superuser makes in pg_catalog later is as any other. Other functions run with
-- the rights of whoever calls them, or with their owner's (persons.sql).
SELECT a.grantee, a.grantor, p.proowner AS owner, 18 AS rank,
    'which by default only a superuser, or a role its default names, may run' AS why,
    'function ' || f.name AS object, 'FUNCTION ' || f.name AS target,
    a.privilege_type AS privilege, false AS optiononly
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
    CROSS JOIN LATERAL (SELECT pg_catalog.format('%I.%I(%s)', n.nspname, p.proname,
      pg_catalog.pg_get_function_identity_arguments(p.oid)) AS name) f
    CROSS JOIN LATERAL pg_catalog.aclexplode(p.proacl) a
    CROSS JOIN LATERAL (SELECT COALESCE((SELECT i.initprivs FROM pg_catalog.pg_init_privs i
        WHERE i.classoid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND i.objoid = p.oid
          AND i.objsubid = 0), pg_catalog.acldefault('f', p.proowner)) AS items) initial
  WHERE p.proacl IS NOT NULL AND a.grantee <> p.proowner AND a.privilege_type = 'EXECUTE'
    AND (p.oid < 16384 OR EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
      WHERE d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objid = p.oid
        AND d.deptype = 'e'))
    AND NOT EXISTS (SELECT 1 FROM pg_catalog.aclexplode(initial.items) i
      WHERE i.privilege_type = 'EXECUTE' AND i.grantee IN (0, a.grantee))
