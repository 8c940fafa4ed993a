-- The use of foreign servers and wrappers: a person needs none. A foreign server connects as the
-- role its user mapping names, to another database or to this one (dblink, postgres_fdw), where
-- that role may read and change every person's rows; a wrapper makes such servers. A user mapping
-- gives nothing without the use of its server or a foreign table, so it is not judged alone; a
-- foreign table is (owners-rights.sql), and owning either (foreign-owners.sql).
SELECT a.grantee, a.grantor, s.srvowner AS owner, 20 AS rank, 'which no person needs' AS why,
    pg_catalog.format('foreign server %I (it connects to a database as the role its user mapping '
      'names)', s.srvname) AS object,
    pg_catalog.format('FOREIGN SERVER %I', s.srvname) AS target,
    a.privilege_type AS privilege, false AS optiononly
  FROM pg_catalog.pg_foreign_server s CROSS JOIN LATERAL pg_catalog.aclexplode(s.srvacl) a
  WHERE a.grantee <> s.srvowner
UNION ALL
SELECT a.grantee, a.grantor, w.fdwowner, 20, 'which no person needs',
    pg_catalog.format('foreign-data wrapper %I (it makes foreign servers)', w.fdwname),
    pg_catalog.format('FOREIGN DATA WRAPPER %I', w.fdwname), a.privilege_type, false
  FROM pg_catalog.pg_foreign_data_wrapper w CROSS JOIN LATERAL pg_catalog.aclexplode(w.fdwacl) a
  WHERE a.grantee <> w.fdwowner
