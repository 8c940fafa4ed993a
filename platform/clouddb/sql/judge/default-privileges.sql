-- What default privileges gave the tables this run made, read from the default privileges of the
-- role that runs the setup (only its own apply to what it makes), one cause for all of them: for
-- each of its default privileges on tables (everywhere, or in public) and each role it names, the
-- rights beyond the persons' own on some new table, and the options to grant one. Default
-- privileges on anything else give the setup's objects nothing a person may not have: EXECUTE on
-- its trigger functions, which only a trigger may call, and USAGE on its tables' types.
WITH defaults AS (
  SELECT d.defaclnamespace <> 0 AS inschema, a.grantee,
      pg_catalog.string_agg(DISTINCT a.privilege_type, ', ' ORDER BY a.privilege_type)
        FILTER (WHERE x.beyond) AS uses,
      pg_catalog.string_agg(DISTINCT a.privilege_type, ', ' ORDER BY a.privilege_type)
        FILTER (WHERE a.is_grantable AND NOT x.beyond) AS options
    FROM pg_catalog.pg_default_acl d CROSS JOIN LATERAL pg_catalog.aclexplode(d.defaclacl) a
      CROSS JOIN LATERAL (SELECT pg_catalog.bool_or(a.privilege_type <> ALL (
            pg_catalog.string_to_array(t.rights, ', '))) AS beyond
          FROM (VALUES @RIGHT_ROWS@) t (name, rights)
          WHERE t.name = ANY (fresh)) x
    WHERE d.defaclrole = runner AND d.defaclobjtype = 'r'
      AND d.defaclnamespace IN (0, 'public'::pg_catalog.regnamespace)
      AND a.grantee NOT IN (0, runner) AND pg_catalog.cardinality(fresh) > 0
      AND (x.beyond OR a.is_grantable)
    GROUP BY d.defaclnamespace, a.grantee
)
SELECT 16 AS rank, b.late, b.indirect,
  pg_catalog.format('%s may %s on the tables the setup makes, beyond what the setup grants '
    'persons, by the default privileges that role %I gives role %I on tables%s: take them back '
    '(%s, %s role %I or a superuser may run)', b.who, pg_catalog.concat_ws(' and ',
      'use ' || x.uses, 'grant ' || x.options || ' to others'),
    pg_catalog.pg_get_userbyid(runner), b.rolname,
    CASE WHEN x.inschema THEN ' in schema public' ELSE '' END,
    pg_catalog.concat_ws('; ', CASE WHEN x.uses IS NOT NULL THEN pg_catalog.format(
      'ALTER DEFAULT PRIVILEGES FOR ROLE %I%s REVOKE %s ON TABLES FROM %I',
      pg_catalog.pg_get_userbyid(runner), CASE WHEN x.inschema THEN ' IN SCHEMA public'
      ELSE '' END, x.uses, b.rolname) END, CASE WHEN x.options IS NOT NULL THEN
      pg_catalog.format('ALTER DEFAULT PRIVILEGES FOR ROLE %I%s REVOKE GRANT OPTION FOR %s ON '
      'TABLES FROM %I', pg_catalog.pg_get_userbyid(runner), CASE WHEN x.inschema
      THEN ' IN SCHEMA public' ELSE '' END, x.options, b.rolname) END),
    CASE WHEN x.uses IS NOT NULL AND x.options IS NOT NULL THEN 'each of which' ELSE 'which' END,
    pg_catalog.pg_get_userbyid(runner)) AS what
  FROM @REACHED@ JOIN defaults x ON x.grantee = b.role
