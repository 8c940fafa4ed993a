-- Where a person could create what another role's statements then run, read from the rights on
-- the schemas and the database and from their owners: in public and in pg_catalog, where every
-- role looks; in the database, where a schema named after a role comes before public in that
-- role's default search path; or in such a schema that already exists. A person's own schema,
-- named after that person, is that person's business (not a group's). Revoking from everyone
-- only warns when the role that runs the setup neither owns the schema nor made the grant, as on
-- a database made under PostgreSQL 14, whose public belongs to the bootstrap superuser (the
-- refusal then names giving public to the database's owner, as PostgreSQL 15 lays it out: that
-- owner can then take the grant back and still create the tables, which a bare revoke would not
-- let it); grants to single roles and the database's grants are the administrator's own, so the
-- setup names them instead of taking them back. Its own entry aside, an owner appears as the
-- owner, not as a grant to revoke. A superuser takes back what an object's owner granted; what
-- another role granted, that role takes back.
WITH schema AS (
  SELECT n.nspowner FROM pg_catalog.pg_namespace n WHERE n.nspname = 'public'
), db AS (
  SELECT d.oid, d.datname, d.datdba FROM pg_catalog.pg_database d
    WHERE d.datname = pg_catalog.current_database()
), creates (place, grantor, grantee, mayrun) AS (
  -- Who may create where every role looks, by a grant, and who may take that grant back.
  SELECT x.place, a.grantor, a.grantee, CASE
      WHEN a.grantor <> x.owner THEN pg_catalog.format('role %I, which granted it,',
        pg_catalog.pg_get_userbyid(a.grantor))
      WHEN pg_catalog.pg_get_userbyid(x.owner) = 'pg_database_owner'
        THEN 'a superuser or the database''s owner'
      ELSE pg_catalog.format('a superuser or role %I', pg_catalog.pg_get_userbyid(x.owner)) END
    FROM (SELECT n.nspname::pg_catalog.text AS place, n.nspowner AS owner, n.nspacl AS acl
        FROM pg_catalog.pg_namespace n WHERE n.nspname IN ('public', 'pg_catalog')
      UNION ALL
      SELECT 'database', db.datdba, COALESCE(d.datacl, pg_catalog.acldefault('d', d.datdba))
        FROM db JOIN pg_catalog.pg_database d ON d.oid = db.oid) x
      CROSS JOIN LATERAL pg_catalog.aclexplode(x.acl) a
    WHERE a.privilege_type = 'CREATE' AND a.grantee <> x.owner
)
SELECT 1 AS rank, false AS late, false AS indirect,
  pg_catalog.format('everyone may still create in schema public, and only a superuser or role '
    '%I, which granted that right, can take it back: run the setup as one of them, or %s',
    pg_catalog.pg_get_userbyid(g.grantor), CASE WHEN g.grantor = s.nspowner
      THEN 'give the schema to the database''s owner first, as PostgreSQL 15 lays it out (ALTER '
        'SCHEMA public OWNER TO pg_database_owner, which a superuser may run)'
      ELSE pg_catalog.format('have that role take it back first (REVOKE CREATE ON SCHEMA public '
        'FROM PUBLIC, which %s may run)', g.mayrun) END) AS what
  FROM creates g, schema s WHERE g.place = 'public' AND g.grantee = 0
UNION ALL
SELECT 5, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may create in schema public as role %I, which owns it, %s: %s',
        b.who, b.rolname, b.how, b.fix)
      ELSE pg_catalog.format('%s owns schema public and so may create in it: give the schema to '
        'a role no person belongs to (ALTER SCHEMA public OWNER TO ..., which a superuser may '
        'run)', b.who) END
  FROM @REACHED@, schema s WHERE b.role = s.nspowner
UNION ALL
SELECT 6, b.late, b.indirect,
  pg_catalog.format('%s may create in schema public by the grant to role %I: revoke it (REVOKE '
    'CREATE ON SCHEMA public FROM %I, which %s may run)', b.who,
    pg_catalog.pg_get_userbyid(g.grantee), pg_catalog.pg_get_userbyid(g.grantee), g.mayrun)
  FROM @REACHED@ JOIN creates g ON g.place = 'public' AND g.grantee = b.role
UNION ALL
-- By a way the ranks before do not name: the grants that reach it, each with its statement.
SELECT 7, b.late, b.indirect, pg_catalog.format('%s may create in schema public%s', b.who,
    CASE WHEN b.indirect THEN pg_catalog.format(', as role %I, which it may become %s: %s',
        b.rolname, b.how, b.fix)
      WHEN f.phrase IS NOT NULL THEN pg_catalog.format(' by the grants that reach it: revoke them '
        '(%s)', f.phrase) ELSE '' END)
  FROM @REACHED@ CROSS JOIN LATERAL (SELECT pg_catalog.string_agg(pg_catalog.format(
        'REVOKE CREATE ON SCHEMA public FROM %s, which %s may run', CASE WHEN g.grantee = 0
          THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END,
        g.mayrun), '; ' ORDER BY g.grantee) AS phrase
      FROM creates g WHERE g.place = 'public' AND CASE WHEN g.grantee = 0 THEN true
        ELSE pg_catalog.pg_has_role(b.role, g.grantee, 'USAGE') END) f
  WHERE pg_catalog.has_schema_privilege(b.role, 'public', 'CREATE')
UNION ALL
-- pg_catalog comes first in every search path, the setup's and the app's among them.
SELECT 7, h.late, h.indirect,
  pg_catalog.format('%s may create in schema pg_catalog, where every role looks first, by the '
    'grant to %s: revoke it (REVOKE CREATE ON SCHEMA pg_catalog FROM %s, which %s may run)',
    h.who, h.holder, h.sqlname, c.mayrun)
  FROM @HOLDING@ JOIN creates c ON c.place = 'pg_catalog' AND c.grantee = h.role
UNION ALL
SELECT 8, false, false,
  pg_catalog.format('everyone may create schemas in database %I by the grant of role %I: revoke '
    'it (REVOKE CREATE ON DATABASE %I FROM PUBLIC, which %s may run)', db.datname,
    pg_catalog.pg_get_userbyid(g.grantor), db.datname, g.mayrun)
  FROM db, creates g WHERE g.place = 'database' AND g.grantee = 0
UNION ALL
SELECT 9, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may create schemas in database %I as role %I, which owns it, '
        '%s: %s', b.who, db.datname, b.rolname, b.how, b.fix)
      ELSE pg_catalog.format('%s owns database %I and so may create schemas in it: give the '
        'database to a role no person belongs to (ALTER DATABASE %I OWNER TO ..., which a '
        'superuser may run)', b.who, db.datname, db.datname) END
  FROM @REACHED@, db WHERE b.role = db.datdba
UNION ALL
SELECT 10, b.late, b.indirect,
  pg_catalog.format('%s may create schemas in database %I by the grant to role %I: revoke it '
    '(REVOKE CREATE ON DATABASE %I FROM %I, which %s may run)', b.who, db.datname,
    pg_catalog.pg_get_userbyid(g.grantee), db.datname, pg_catalog.pg_get_userbyid(g.grantee),
    g.mayrun)
  FROM @REACHED@ JOIN creates g ON g.place = 'database' AND g.grantee = b.role, db
UNION ALL
SELECT 11, b.late, b.indirect, pg_catalog.format('%s may create schemas in database %I%s', b.who,
    db.datname, CASE WHEN b.indirect THEN pg_catalog.format(', as role %I, which it may become '
        '%s: %s', b.rolname, b.how, b.fix)
      WHEN f.phrase IS NOT NULL THEN pg_catalog.format(' by the grants that reach it: revoke them '
        '(%s)', f.phrase) ELSE '' END)
  FROM @REACHED@ CROSS JOIN db CROSS JOIN LATERAL (SELECT pg_catalog.string_agg(
        pg_catalog.format('REVOKE CREATE ON DATABASE %I FROM %s, which %s may run', db.datname,
          CASE WHEN g.grantee = 0 THEN 'PUBLIC'
            ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END, g.mayrun),
        '; ' ORDER BY g.grantee) AS phrase
      FROM creates g WHERE g.place = 'database' AND CASE WHEN g.grantee = 0 THEN true
        ELSE pg_catalog.pg_has_role(b.role, g.grantee, 'USAGE') END) f
  WHERE pg_catalog.has_database_privilege(b.role, db.oid, 'CREATE')
UNION ALL
-- A schema that holds objects is dropped with them, and with what depends on them: whatever is in
-- it, a person could have made.
SELECT 12, b.late, b.indirect,
  pg_catalog.format('%s may create in schema %I, which role %I finds before public%s: drop the '
    'schema%s (DROP SCHEMA %I%s, which a superuser or role %I may run)%s', b.who, n.nspname,
    r.rolname, CASE WHEN b.indirect
      THEN pg_catalog.format(', as role %I, which it may become %s', b.rolname, b.how)
      ELSE '' END, CASE WHEN x.holds THEN ' with everything in it' ELSE '' END, n.nspname,
    CASE WHEN x.holds THEN ' CASCADE' ELSE '' END, pg_catalog.pg_get_userbyid(n.nspowner), CASE
      -- What the schema holds stays where that role looks, whoever owns the schema after.
      WHEN x.holds THEN ''
      WHEN b.role = n.nspowner THEN pg_catalog.format(', or give it to role %I (ALTER SCHEMA %I '
        'OWNER TO %I, which a superuser may run)', r.rolname, n.nspname, r.rolname)
      ELSE pg_catalog.format(', or take that right from role %I (the schema belongs to role %I)',
        b.rolname, pg_catalog.pg_get_userbyid(n.nspowner)) END
      || CASE WHEN b.indirect THEN pg_catalog.format(', or %s', b.fix) ELSE '' END)
  FROM @REACHED@, pg_catalog.pg_namespace n JOIN pg_catalog.pg_roles r ON r.rolname = n.nspname
    CROSS JOIN LATERAL (SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
        WHERE d.refclassid = 'pg_catalog.pg_namespace'::pg_catalog.regclass
          AND d.refobjid = n.oid AND d.deptype = 'n') AS holds) x
  -- A group of persons is taken on by all its members.
  WHERE (r.oid <> b.person OR (b.role = b.person AND NOT b.rolcanlogin))
    AND pg_catalog.has_schema_privilege(b.role, n.oid, 'CREATE')
