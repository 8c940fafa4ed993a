-- Who is a person, and every role a person can become: the question every check asks, one row
-- for each person and role, with how the person gets there and which grant to take back.
--
-- A person's own rights are not all of them: attributes are never inherited, yet SET ROLE to a
-- role that holds one gives it; and a NOINHERIT member still reaches its roles' rights by SET
-- ROLE, where has_schema_privilege and has_database_privilege count only inherited ones. So a step
-- up is every membership up to PostgreSQL 15; from 16 on, one that carries the role's rights, SET
-- ROLE or ADMIN OPTION, with which the member may grant itself the role with the other two. A step
-- with only the rights counts for the attributes as well, though SET ROLE would need steps with
-- SET all the way: one check for all, erring towards a refusal. Steps are read from the catalog,
-- since pg_has_role counts a superuser as a member of every role; the database's owner is a member
-- of pg_database_owner, which the catalog does not list. A step that no administrator granted (a
-- predefined role's own membership, ownership of the database) names the grant before it, the one
-- an administrator can revoke. From PostgreSQL 16 on, a grant is taken back by the role that made
-- it, so a grant a superuser did not make is named with its grantor.
--
-- Running a SECURITY DEFINER function acts with its owner's rights, so whoever may run one may
-- become its owner, as far as the checks go: by EXECUTE; by running an aggregate, or using an
-- operator, a type or an operator class, whose function it is, which the server runs without
-- asking for EXECUTE; by writing a table whose trigger calls it; or, for an event trigger's, by
-- any change to a schema. A person's own functions give no one more than a person has. The
-- server's functions (those initdb made, wherever they are) and the extensions' are judged by
-- their defaults instead (functions.sql); any other, in pg_catalog too, as any function is.
--
-- Who is a person is asked the same way, downwards: a role that belongs to the person role, or
-- that may grant itself the person role or a person (ADMIN OPTION, and up to PostgreSQL 15
-- CREATEROLE, which grants any role but a superuser's). Only those who administer the database
-- anyway are left out of the last: superusers, the role that runs the setup and the database's
-- owner, which on PostgreSQL 16 and later are recorded as administering the roles they made.
WITH RECURSIVE step (member, roleid, how, fix, down, admin, builtin, owns) AS (
  SELECT m.member, m.roleid, pg_catalog.format('by the grant of role %I to role %I%s',
      pg_catalog.pg_get_userbyid(m.roleid), pg_catalog.pg_get_userbyid(m.member),
      CASE WHEN m.admin_option THEN ' with ADMIN OPTION' ELSE '' END),
    pg_catalog.format('revoke that grant (REVOKE %I FROM %I%s, which %s may run)',
      pg_catalog.pg_get_userbyid(m.roleid), pg_catalog.pg_get_userbyid(m.member),
      CASE WHEN g.bygrantor THEN pg_catalog.format(' GRANTED BY %I',
        pg_catalog.pg_get_userbyid(m.grantor)) ELSE '' END,
      CASE WHEN g.bygrantor THEN pg_catalog.format('a superuser or role %I',
          pg_catalog.pg_get_userbyid(m.grantor))
        ELSE pg_catalog.format('a superuser or a holder of role %I with ADMIN OPTION',
          pg_catalog.pg_get_userbyid(m.roleid)) END),
    COALESCE((pg_catalog.to_jsonb(m) ->> 'inherit_option')::pg_catalog.bool, true)
      OR COALESCE((pg_catalog.to_jsonb(m) ->> 'set_option')::pg_catalog.bool, true),
    m.admin_option, pg_catalog.starts_with(pg_catalog.pg_get_userbyid(m.member), 'pg_'),
    ''::pg_catalog.text
    FROM pg_catalog.pg_auth_members m
      -- The bootstrap superuser (10) stands for every superuser as a grantor.
      CROSS JOIN LATERAL (SELECT pg_catalog.current_setting('server_version_num')::pg_catalog.int4
        >= 160000 AND m.grantor <> 10 AS bygrantor) g
  UNION ALL
  SELECT d.datdba, r.oid, pg_catalog.format('by owning database %I', d.datname),
      pg_catalog.format('give the database to a role no person belongs to (ALTER DATABASE %I '
        'OWNER TO ..., which a superuser may run)', d.datname), true, false, true,
      pg_catalog.format(', which owns database %I', d.datname)
    FROM pg_catalog.pg_database d JOIN pg_catalog.pg_roles r ON r.rolname = 'pg_database_owner'
    WHERE d.datname = pg_catalog.current_database()
), administrators (oid) AS (
  SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolsuper OR r.oid = runner
    OR r.oid = (SELECT d.datdba FROM pg_catalog.pg_database d
      WHERE d.datname = pg_catalog.current_database())
), inward (member, roleid, way) AS (
  -- The ways into a role: belonging to it, or granting it to oneself.
  SELECT s.member, s.roleid, NULL::pg_catalog.text COLLATE pg_catalog."C" FROM step s
    WHERE s.down
  UNION ALL
  SELECT s.member, s.roleid, pg_catalog.format('may grant itself role %I',
      pg_catalog.pg_get_userbyid(s.roleid))
    FROM step s WHERE s.admin AND NOT s.down
      AND s.member NOT IN (SELECT a.oid FROM administrators a)
  UNION ALL
  SELECT r.oid, p.oid, pg_catalog.format('may grant itself role %I by its CREATEROLE attribute',
      p.rolname)
    FROM pg_catalog.pg_roles r JOIN pg_catalog.pg_roles p ON p.rolname = '@PERSON@'
    WHERE pg_catalog.current_setting('server_version_num')::pg_catalog.int4 < 160000
      AND r.rolcreaterole AND r.oid NOT IN (SELECT a.oid FROM administrators a)
), walk (oid, way) AS (
  SELECT r.oid, NULL::pg_catalog.text COLLATE pg_catalog."C" FROM pg_catalog.pg_roles r
    WHERE r.rolname = '@PERSON@'
  UNION
  SELECT i.member, CASE WHEN i.way IS NOT NULL THEN i.way
      WHEN w.way IS NOT NULL THEN pg_catalog.format('belongs to role %I, which %s',
        pg_catalog.pg_get_userbyid(w.oid), w.way) END
    FROM inward i JOIN walk w ON i.roleid = w.oid
), persons (oid, way) AS (
  -- Each person once, by its plainest way in.
  SELECT DISTINCT ON (w.oid) w.oid, w.way FROM walk w
    ORDER BY w.oid, w.way IS NOT NULL, pg_catalog.length(w.way)
), definers (oid, name, owner) AS (
  -- SECURITY DEFINER functions of roles no person is.
  SELECT p.oid, pg_catalog.format('%I.%I(%s)', n.nspname, p.proname,
      pg_catalog.pg_get_function_identity_arguments(p.oid)), p.proowner
    FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
    WHERE p.prosecdef AND p.proowner NOT IN (SELECT oid FROM persons)
), runs (member, roleid, how, fix) AS (
  -- The right to run one, but on the server's own functions (made at initdb) and the
  -- extensions', whose rights functions.sql judges by their defaults.
  SELECT a.grantee, f.owner, pg_catalog.format('by running function %s, which acts with the '
        'rights of its owner (SECURITY DEFINER), by the grant to %s', f.name,
        CASE WHEN a.grantee = 0 THEN 'PUBLIC'
          ELSE pg_catalog.format('role %I', pg_catalog.pg_get_userbyid(a.grantee)) END),
      pg_catalog.format('take that right back (REVOKE EXECUTE ON FUNCTION %s FROM %s, which %s '
        'may run)', f.name, CASE WHEN a.grantee = 0 THEN 'PUBLIC'
          ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(a.grantee)) END,
        CASE WHEN a.grantor = f.owner THEN pg_catalog.format('a superuser or role %I',
            pg_catalog.pg_get_userbyid(f.owner))
          ELSE pg_catalog.format('role %I, which granted it,',
            pg_catalog.pg_get_userbyid(a.grantor)) END)
    FROM definers f JOIN pg_catalog.pg_proc p ON p.oid = f.oid
      CROSS JOIN LATERAL pg_catalog.aclexplode(COALESCE(p.proacl,
        pg_catalog.acldefault('f', p.proowner))) a
    WHERE a.privilege_type = 'EXECUTE' AND a.grantee <> f.owner AND p.oid >= 16384
      AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
        WHERE d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objid = p.oid
          AND d.deptype = 'e')
  UNION ALL
  -- The server runs an aggregate's own functions with the rights its owner checked, whoever
  -- runs the aggregate; and an operator's, a type's or an operator class's functions wherever
  -- it uses them (an index on any table, a comparison), checking no right at all.
  SELECT a.grantee, f.owner, pg_catalog.format('by running %s, which runs function %s with '
        'the rights of its owner (SECURITY DEFINER), by the grant to %s',
        pg_catalog.pg_describe_object(d.classid, d.objid, d.objsubid), f.name,
        CASE WHEN a.grantee = 0 THEN 'PUBLIC'
          ELSE pg_catalog.format('role %I', pg_catalog.pg_get_userbyid(a.grantee)) END),
      pg_catalog.format('make that function run with its caller''s rights (ALTER FUNCTION %s '
        'SECURITY INVOKER, which a superuser or role %I may run)', f.name,
        pg_catalog.pg_get_userbyid(f.owner))
    FROM pg_catalog.pg_depend d JOIN definers f ON f.oid = d.refobjid
      JOIN pg_catalog.pg_proc g ON g.oid = d.objid
      CROSS JOIN LATERAL pg_catalog.aclexplode(COALESCE(g.proacl,
        pg_catalog.acldefault('f', g.proowner))) a
    WHERE d.refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass
      AND d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.deptype = 'n'
      AND g.prokind = 'a' AND a.privilege_type = 'EXECUTE' AND a.grantee <> f.owner
  UNION ALL
  SELECT 0, f.owner, pg_catalog.format('by any use of %s, which runs function %s with the '
        'rights of its owner (SECURITY DEFINER) without a right to run it',
        pg_catalog.pg_describe_object(d.classid, d.objid, d.objsubid), f.name),
      pg_catalog.format('make that function run with its caller''s rights (ALTER FUNCTION %s '
        'SECURITY INVOKER, which a superuser or role %I may run)', f.name,
        pg_catalog.pg_get_userbyid(f.owner))
    FROM pg_catalog.pg_depend d JOIN definers f ON f.oid = d.refobjid
    WHERE d.refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.deptype = 'n'
      AND d.classid IN ('pg_catalog.pg_operator'::pg_catalog.regclass,
        'pg_catalog.pg_amproc'::pg_catalog.regclass, 'pg_catalog.pg_type'::pg_catalog.regclass,
        'pg_catalog.pg_conversion'::pg_catalog.regclass,
        'pg_catalog.pg_ts_parser'::pg_catalog.regclass,
        'pg_catalog.pg_ts_template'::pg_catalog.regclass,
        'pg_catalog.pg_transform'::pg_catalog.regclass)
  UNION ALL
  -- A trigger runs its function whatever the writer may EXECUTE.
  SELECT a.grantee, f.owner, pg_catalog.format('by writing table %I.%I, whose trigger %I runs '
        'function %s with the rights of its owner (SECURITY DEFINER)', n.nspname, c.relname,
        t.tgname, f.name),
      pg_catalog.format('make that function run with its caller''s rights (ALTER FUNCTION %s '
        'SECURITY INVOKER, which a superuser or role %I may run)', f.name,
        pg_catalog.pg_get_userbyid(f.owner))
    FROM pg_catalog.pg_trigger t JOIN definers f ON f.oid = t.tgfoid
      JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid
      JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      CROSS JOIN LATERAL (SELECT COALESCE(c.relacl, pg_catalog.acldefault('r', c.relowner))
        UNION ALL
        SELECT at.attacl FROM pg_catalog.pg_attribute at
          WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) acl (items)
      CROSS JOIN LATERAL pg_catalog.aclexplode(acl.items) a
    WHERE t.tgenabled <> 'D' AND a.grantee <> f.owner
      AND a.privilege_type IN ('INSERT', 'UPDATE', 'DELETE', 'TRUNCATE')
  UNION ALL
  -- Everyone may change a schema of its own, or make a temporary table.
  SELECT 0, f.owner, pg_catalog.format('by any change to a schema, whose event trigger %I runs '
        'function %s with the rights of its owner (SECURITY DEFINER)', e.evtname, f.name),
      pg_catalog.format('make that function run with its caller''s rights (ALTER FUNCTION %s '
        'SECURITY INVOKER, which a superuser or role %I may run)', f.name,
        pg_catalog.pg_get_userbyid(f.owner))
    FROM pg_catalog.pg_event_trigger e JOIN definers f ON f.oid = e.evtfoid
    WHERE e.evtenabled <> 'D'
), edge (member, roleid, how, fix, builtin, owns, definer) AS (
  -- One way from a role to another is enough, the first to name, a grant of the role before a
  -- function: a thousand functions of one owner make one step, not a thousand.
  SELECT DISTINCT ON (x.member, x.roleid) x.member, x.roleid, x.how, x.fix, x.builtin, x.owns,
      x.definer
    FROM (SELECT s.member, s.roleid, s.how, s.fix, s.builtin, s.owns, false AS definer
        FROM step s WHERE s.down OR s.admin
      UNION ALL
      SELECT r.member, r.roleid, r.how, r.fix, false, '', true FROM runs r) x
    ORDER BY x.member, x.roleid, x.definer, x.how
), become (start, role, how, fix, through, definer) AS (
  -- From each person, and once from everyone (PUBLIC, 0): every person holds what everyone
  -- holds, so what everyone may become is found once, not once for each person.
  SELECT p.oid, p.oid, NULL::pg_catalog.text COLLATE pg_catalog."C",
      NULL::pg_catalog.text COLLATE pg_catalog."C", NULL::pg_catalog.text COLLATE pg_catalog."C",
      false
    FROM persons p
  UNION ALL
  SELECT 0, 0, NULL, NULL, NULL, false
  UNION
  SELECT b.start, e.roleid,
      CASE WHEN e.builtin AND b.how IS NOT NULL THEN b.how ELSE e.how END,
      CASE WHEN e.builtin AND b.how IS NOT NULL THEN b.fix ELSE e.fix END,
      CASE WHEN e.builtin AND b.how IS NOT NULL THEN COALESCE(b.through,
        pg_catalog.format('through role %I%s', pg_catalog.pg_get_userbyid(b.role), e.owns)) END,
      b.definer OR e.definer
    FROM become b JOIN edge e ON e.member = b.role
), named (oid, who, late) AS (
  SELECT pe.oid, CASE WHEN p.rolname = '@PERSON@' THEN pg_catalog.format('role %I', p.rolname)
      WHEN pe.way IS NULL
        THEN pg_catalog.format('role %I, which belongs to role @PERSON@,', p.rolname)
      ELSE pg_catalog.format('role %I, which %s,', p.rolname, pe.way) END,
    -- A person who only may grant itself the role is named after one who belongs to it, so that
    -- each case reads the same on every release.
    pe.way IS NOT NULL
    FROM persons pe JOIN pg_catalog.pg_roles p ON p.oid = pe.oid
), first (oid, who, late) AS (
  -- What everyone may become, every person may: it is named as each way is, below.
  SELECT n.oid, n.who, n.late FROM named n ORDER BY n.late, n.who LIMIT 2
), ways (person, role, how, fix, through, definer) AS (
  SELECT b.start, b.role, b.how, b.fix, b.through, b.definer FROM become b WHERE b.start <> 0
  UNION ALL
  SELECT f.oid, b.role, b.how, b.fix, b.through, b.definer
    FROM become b CROSS JOIN first f WHERE b.start = 0 AND b.role <> 0
), kept AS (
  -- Each way to a role is named for the person named first, and the next (a check may pass over
  -- a person of a given name), not for every person who has it: a thousand persons who belong to
  -- the person role make one row for what it may become, not a thousand. Each person's own row
  -- stays.
  SELECT w.*, n.who, n.late, pg_catalog.row_number() OVER (PARTITION BY w.role, w.how, w.fix,
      w.through, w.definer ORDER BY n.late, n.who) AS place
    FROM ways w JOIN named n ON n.oid = w.person
), reached (oid, rolname, sqlname, holder, rolsuper, rolcanlogin, attributes, isperson,
    grouped) AS (
  -- Each role once, with the attributes it has, whatever a later release adds; and whether it is
  -- a group of persons that belongs to the person role, whose own row every check names first.
  SELECT r.oid, r.rolname, pg_catalog.quote_ident(r.rolname),
      pg_catalog.format('role %I', r.rolname), r.rolsuper, r.rolcanlogin,
      (SELECT pg_catalog.jsonb_object_agg(e.key, e.value)
        FROM pg_catalog.jsonb_each(pg_catalog.to_jsonb(r)) e
        WHERE e.value = 'true'::pg_catalog.jsonb),
      r.oid IN (SELECT oid FROM persons),
      NOT r.rolcanlogin AND r.oid IN (SELECT n.oid FROM named n WHERE NOT n.late)
    FROM pg_catalog.pg_roles r WHERE r.oid IN (SELECT k.role FROM kept k)
)
-- A role reached through others is named with the last grant on the way, the one to revoke.
SELECT k.person, r.oid AS role, r.rolname, r.sqlname, r.holder, k.who, r.rolsuper,
    r.rolcanlogin, r.attributes, r.isperson, k.how IS NOT NULL AS indirect, k.late,
    -- Whether the way runs through a SECURITY DEFINER function, which acts as its owner only in
    -- what its own code does.
    k.definer,
    CASE WHEN k.through IS NULL THEN k.how ELSE k.through || ', ' || k.how END AS how, k.fix
  FROM kept k JOIN reached r ON r.oid = k.role
  WHERE k.how IS NULL OR (k.place <= 2
    -- Such a group is judged by its own row: a thousand persons who belong to the person role
    -- need no row each for becoming it.
    AND NOT (r.grouped AND NOT k.definer))
