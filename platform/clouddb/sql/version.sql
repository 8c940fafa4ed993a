-- The version of the schema, recorded once; only the setup writes it.
INSERT INTO @SCHEMA@ck_schema (version)
  SELECT @VERSION@ WHERE NOT EXISTS (SELECT 1 FROM @SCHEMA@ck_schema);
