-- The rows of every role a person can become (persons.sql), as the checks read them.
pg_catalog.jsonb_to_recordset(reached) AS b (person pg_catalog.oid, role pg_catalog.oid,
  rolname pg_catalog.text, sqlname pg_catalog.text, holder pg_catalog.text, who pg_catalog.text,
  rolsuper pg_catalog.bool, rolcanlogin pg_catalog.bool, attributes pg_catalog.jsonb,
  isperson pg_catalog.bool, indirect pg_catalog.bool, late pg_catalog.bool,
  definer pg_catalog.bool, how pg_catalog.text, fix pg_catalog.text)
