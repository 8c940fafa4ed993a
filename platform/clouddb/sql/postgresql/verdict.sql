-- The first of what the judge found stops the setup: the gravest kind first, a person's own
-- powers before those of the roles it can become, each named once.
problem := (SELECT entry.what
  FROM pg_catalog.jsonb_to_recordset(judged)
    AS entry (rank pg_catalog.int4, late pg_catalog.bool, indirect pg_catalog.bool,
      what pg_catalog.text)
  ORDER BY entry.rank, entry.late, entry.indirect, entry.what LIMIT 1);
IF problem IS NOT NULL THEN
  RAISE EXCEPTION 'The cloud database setup changed nothing: %.', problem
    USING ERRCODE = 'insufficient_privilege',
      HINT = 'A person who can create in public or pg_catalog, or make or fill a schema that '
        'another role''s search path finds first, can make objects that run in that role''s '
        'statements; one who can become a role with more powers than a person''s, run what acts '
        'with such a role''s rights, or change code that runs in the setup, can read or change '
        'every person''s rows. Persons are role @PERSON@, the roles that belong to it, and the '
        'roles that may grant themselves a person''s role (but superusers, the role that runs the '
        'setup and the owner of the database); a person can become every role granted to it, '
        'directly or through others, whether it inherits that role''s rights, may only SET ROLE '
        'to it, or holds it only with ADMIN OPTION, and acts as the owner of every SECURITY '
        'DEFINER function it may run. Besides itself and role @PERSON@, a person may become only '
        'roles that are no other person, have no attribute but LOGIN, INHERIT and CREATEDB, hold '
        'no role with ADMIN OPTION, own neither the setup''s tables nor the database, are no '
        'predefined role but pg_stat_scan_tables, and hold no right on the setup''s tables beyond '
        'what it grants persons, default privileges included; no right on a parameter, a foreign '
        'server or wrapper, or what reads the setup''s tables past their policies; on the '
        'server''s and the extensions'' tables, views and functions only what their defaults give; '
        'and no stored setting but those a person may make for itself and those that change only '
        'messages and logging.';
END IF;
