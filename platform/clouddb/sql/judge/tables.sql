-- Rights on the setup's tables, or on their columns, beyond the persons' own: a right persons
-- lack, or the option to grant one (row-level security does not hold back TRUNCATE, TRIGGER,
-- REFERENCES or MAINTAIN). Read from the tables as they stand once the setup has made them, so
-- that what default privileges gave a new table counts as a grant on an old one does; such a right
-- is named first by its default privilege (default-privileges.sql). The owner's are its own; what
-- it granted everyone, the setup has taken back by now.
SELECT a.grantee, a.grantor, c.relowner AS owner, 17 AS rank,
    'beyond what the setup grants persons' AS why,
    pg_catalog.format('table public.%I', c.relname) AS object,
    pg_catalog.format('public.%I', c.relname) AS target,
    a.privilege_type || CASE WHEN col.attname IS NULL THEN ''
      ELSE pg_catalog.format(' (%I)', col.attname) END AS privilege,
    a.privilege_type = ANY (pg_catalog.string_to_array(t.rights, ', ')) AS optiononly
  FROM pg_catalog.pg_class c
    JOIN (VALUES @RIGHT_ROWS@) t (name, rights) ON t.name = c.relname::pg_catalog.text
    CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname, c.relacl AS acl
      UNION ALL
      SELECT at.attname, at.attacl FROM pg_catalog.pg_attribute at
        WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) col
    CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) a
  WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND a.grantee <> c.relowner
    AND (a.is_grantable OR a.privilege_type <> ALL (pg_catalog.string_to_array(t.rights, ', ')))
