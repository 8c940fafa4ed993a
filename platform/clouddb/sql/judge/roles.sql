-- What a person may be, read from the roles' attributes and memberships. The powers beyond a
-- person's are not listed, since every release adds some: what a person may be is, and everything
-- else stops the setup. Besides itself and the person role, a person may be only roles that are no
-- other person (a role that logs in as one; a group of persons is none), have no attribute but
-- LOGIN, INHERIT and CREATEDB (read from the role's row as a whole, so that an attribute a later
-- release adds counts as a power), hold no role with ADMIN OPTION (which grants that role to
-- others, and from PostgreSQL 16 on to the holder itself), do not own the setup's tables, and are
-- no predefined role but the one that scans tables for their sizes: reading every session's
-- statistics shows the statements of every session, values and all, and reading every setting
-- shows the server's secrets, such as a replication password.
SELECT 2 AS rank, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may become role %I, a superuser, %s: %s', b.who, b.rolname,
        b.how, b.fix)
      ELSE pg_catalog.format('%s is a superuser: take that (ALTER ROLE %I NOSUPERUSER, which a '
        'superuser may run)', b.who, b.rolname) END AS what
  FROM @REACHED@ WHERE b.rolsuper
UNION ALL
-- Before the owners' rights: those messages name the owner, this one the grant to take back.
SELECT 3, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may become role %I, which holds role %I with ADMIN OPTION and '
        'so may grant it to any role, itself included (up to PostgreSQL 15 also take it from '
        'any), %s: %s', b.who, b.rolname, pg_catalog.pg_get_userbyid(m.roleid), b.how, b.fix)
      ELSE pg_catalog.format('%s holds role %I with ADMIN OPTION and so may grant it to any '
        'role, itself included (up to PostgreSQL 15 also take it from any): revoke that option '
        '(REVOKE ADMIN OPTION FOR %I FROM %I%s, which %s may run)', b.who,
        pg_catalog.pg_get_userbyid(m.roleid), pg_catalog.pg_get_userbyid(m.roleid), b.rolname,
        CASE WHEN g.bygrantor THEN pg_catalog.format(' GRANTED BY %I',
          pg_catalog.pg_get_userbyid(m.grantor)) ELSE '' END,
        CASE WHEN g.bygrantor THEN pg_catalog.format('a superuser or role %I',
          pg_catalog.pg_get_userbyid(m.grantor)) ELSE 'a superuser' END) END
  FROM @REACHED@ JOIN pg_catalog.pg_auth_members m ON m.member = b.role AND m.admin_option
    -- From PostgreSQL 16 on, a grant is taken back by the role that made it; the bootstrap
    -- superuser (10) stands for every superuser.
    CROSS JOIN LATERAL (SELECT pg_catalog.current_setting('server_version_num')::pg_catalog.int4
      >= 160000 AND m.grantor <> 10 AS bygrantor) g
UNION ALL
SELECT 4, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may become role %I, which owns the setup''s tables and so '
        'reads and changes every person''s rows, %s: %s', b.who, b.rolname, b.how, b.fix)
      ELSE pg_catalog.format('%s owns the setup''s tables and so reads and changes every '
        'person''s rows: run the setup as a role no person can become', b.who) END
  FROM @REACHED@ WHERE b.role = runner
UNION ALL
-- Every attribute but the three a person may have, whatever a later release adds; the known
-- ones say what they give.
SELECT 13, b.late, b.indirect, CASE WHEN b.indirect
      THEN pg_catalog.format('%s may become role %I, which %s, %s: %s', b.who, b.rolname,
        x.power, b.how, b.fix)
      ELSE pg_catalog.format('%s %s: take it (ALTER ROLE %I NO%s, which a superuser may run)',
        b.who, x.power, b.rolname, x.attribute) END
  FROM @REACHED@, LATERAL (
    SELECT a.attribute, CASE a.attribute
        WHEN 'CREATEROLE' THEN 'may make and change roles by its CREATEROLE attribute (up to '
          'PostgreSQL 15 any role but a superuser, the owner of the database among them)'
        WHEN 'BYPASSRLS' THEN 'reads every person''s rows past their policies by its '
          'BYPASSRLS attribute'
        WHEN 'REPLICATION' THEN 'may copy the files of the whole server, every person''s rows '
          'among them, by its REPLICATION attribute'
        ELSE pg_catalog.format('may do more than a person by its %s attribute', a.attribute)
        END AS power
      FROM (SELECT pg_catalog.upper(pg_catalog.regexp_replace(e.key, '^rol', '')) AS attribute
          FROM pg_catalog.jsonb_each(b.attributes) e
          WHERE e.value = 'true'::pg_catalog.jsonb
            AND e.key NOT IN ('rolsuper', 'rolcanlogin', 'rolinherit', 'rolcreatedb')) a
  ) x
UNION ALL
SELECT 14, b.late, b.indirect,
  pg_catalog.format('%s may become role %I, another person, whose password it could then '
    'change, %s: %s', b.who, b.rolname, b.how, b.fix)
  FROM @REACHED@
  WHERE b.isperson AND b.rolcanlogin AND b.role <> b.person AND b.rolname <> '@PERSON@'
UNION ALL
-- Only scanning tables for their sizes is a person's; the known powers beyond say what they give.
SELECT 15, b.late, b.indirect,
  pg_catalog.format('%s may become role %I, a predefined role with powers beyond a person''s%s, '
    '%s: %s', b.who, b.rolname, CASE
      WHEN b.rolname IN ('pg_read_all_stats', 'pg_monitor') THEN ' (it reads the statements of '
        'every session, the values in them included)'
      WHEN b.rolname = 'pg_read_all_settings' THEN ' (it reads every setting, the server''s '
        'secrets among them, such as a replication password in primary_conninfo or a key in '
        'archive_command)'
      WHEN b.rolname = 'pg_signal_backend' THEN ' (it ends other persons'' sessions)'
      WHEN b.rolname = 'pg_maintain' THEN ' (it may lock every table, holding every person out)'
      ELSE '' END, b.how, b.fix)
  FROM @REACHED@ WHERE pg_catalog.starts_with(b.rolname, 'pg_')
    AND b.rolname NOT IN ('pg_stat_scan_tables')
