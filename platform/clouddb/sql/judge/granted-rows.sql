-- The rights beyond a person's that the places of rights found: for whom, granted by whom, on
-- what of which owner (target: as REVOKE names it), and why a person may not hold it.
pg_catalog.jsonb_to_recordset(granted) AS g (grantee pg_catalog.oid, grantor pg_catalog.oid,
  owner pg_catalog.oid, rank pg_catalog.int4, why pg_catalog.text, object pg_catalog.text,
  target pg_catalog.text, privilege pg_catalog.text, optiononly pg_catalog.bool)
