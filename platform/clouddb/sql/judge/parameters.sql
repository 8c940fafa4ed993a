-- Rights on parameters (PostgreSQL 15 on): a person needs none. SET on session_replication_role
-- turns the setup's guards off in the holder's sessions, and ALTER SYSTEM changes the server's
-- settings for everyone. Parameters belong to the bootstrap superuser.
SELECT a.grantee, a.grantor, 10::pg_catalog.oid AS owner, 19 AS rank,
    'which no person needs (SET on session_replication_role turns the setup''s guards off, ALTER '
      'SYSTEM changes the server''s settings)'
      AS why,
    pg_catalog.format('parameter %s', p.parname) AS object,
    pg_catalog.format('PARAMETER %s', p.parname) AS target,
    a.privilege_type AS privilege, false AS optiononly
  FROM pg_catalog.pg_parameter_acl p CROSS JOIN LATERAL pg_catalog.aclexplode(p.paracl) a
  WHERE a.grantee <> 10
