-- Every other place the server keeps rights: a catalog column of rights that none of the places
-- above reads (a later release may add one) stops the setup while a person holds a right there
-- beyond its default (what initdb or an extension left, pg_init_privs), an owner's own entry
-- aside. The places above read these columns, or let a person hold what they keep: USAGE on a
-- type or a language (only trusted languages take grants), rights on a large object or a
-- tablespace, and rights on the other databases and schemas and on the tables and columns that
-- are neither the setup's, the server's nor an extension's (server-relations.sql), none of which
-- the setup's tables or statements use. pg_init_privs holds the defaults, not grants.
FOR place IN
  SELECT c.oid AS catalog, c.relname AS name, a.attname AS rights,
      EXISTS (SELECT 1 FROM pg_catalog.pg_attribute o
        WHERE o.attrelid = c.oid AND o.attname = 'oid' AND NOT o.attisdropped) AS hasoid
    FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid
    WHERE c.relnamespace = 'pg_catalog'::pg_catalog.regnamespace AND c.relkind = 'r'
      AND a.atttypid = 'pg_catalog.aclitem[]'::pg_catalog.regtype AND NOT a.attisdropped
      AND (c.relname::pg_catalog.text, a.attname::pg_catalog.text) NOT IN (VALUES
        ('pg_attribute', 'attacl'), ('pg_class', 'relacl'), ('pg_database', 'datacl'),
        ('pg_default_acl', 'defaclacl'), ('pg_foreign_data_wrapper', 'fdwacl'),
        ('pg_foreign_server', 'srvacl'), ('pg_init_privs', 'initprivs'),
        ('pg_language', 'lanacl'), ('pg_largeobject_metadata', 'lomacl'),
        ('pg_namespace', 'nspacl'), ('pg_parameter_acl', 'paracl'), ('pg_proc', 'proacl'),
        ('pg_tablespace', 'spcacl'), ('pg_type', 'typacl'))
LOOP
  -- Each right with the object it is on, as REVOKE names it, where the server can name it by the
  -- class of the catalog's rows (large objects go by pg_largeobject's); a class it cannot name an
  -- object of leaves the rights alone.
  DECLARE
    query pg_catalog.text := pg_catalog.format('SELECT COALESCE(pg_catalog.jsonb_agg('
      'pg_catalog.jsonb_build_object(''grantee'', a.grantee, ''grantor'', a.grantor, '
      '''privilege'', a.privilege_type, ''type'', o.type, ''identity'', o.identity)), ''[]'') '
      'FROM pg_catalog.%I x CROSS JOIN LATERAL pg_catalog.aclexplode(x.%I) a '
      'CROSS JOIN LATERAL (SELECT %%s) o (type, identity) '
      'WHERE a.grantee <> a.grantor%s', place.name, place.rights, CASE WHEN place.hasoid
        THEN pg_catalog.format(' AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_init_privs i '
          'CROSS JOIN LATERAL pg_catalog.aclexplode(i.initprivs) d WHERE i.classoid = %s '
          'AND i.objoid = x.oid AND d.grantee = a.grantee '
          'AND d.privilege_type = a.privilege_type)', place.catalog)
        ELSE '' END);
  BEGIN
    IF NOT place.hasoid THEN
      RAISE EXCEPTION USING ERRCODE = 'undefined_object';
    END IF;
    EXECUTE pg_catalog.format(query, pg_catalog.format('i.type, i.identity '
        'FROM pg_catalog.pg_identify_object(%s, x.oid, 0) i', CASE
          WHEN place.name = 'pg_largeobject_metadata'
            THEN 'pg_catalog.pg_largeobject'::pg_catalog.regclass::pg_catalog.oid
          ELSE place.catalog END))
      INTO unread;
  EXCEPTION WHEN OTHERS THEN
    EXECUTE pg_catalog.format(query, 'NULL::pg_catalog.text, NULL::pg_catalog.text') INTO unread;
  END;
  judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
    SELECT 24 AS rank, s.late, s.indirect,
      pg_catalog.format('%s holds %s on an object of catalog pg_catalog.%I (column %I), a place '
        'for rights this setup does not know: take that right back from %s%s, or set the '
        'database up with a release of Tallykeep that knows the place', s.who,
        (SELECT pg_catalog.string_agg(DISTINCT v.privilege, ', ')
          FROM pg_catalog.jsonb_to_recordset(unread) AS v (grantee pg_catalog.oid,
            privilege pg_catalog.text)
          WHERE v.grantee = s.role), place.name, place.rights, s.holder,
        CASE WHEN pg_catalog.bool_and(s.identity IS NOT NULL) THEN pg_catalog.format(' (%s)',
          pg_catalog.string_agg(pg_catalog.format('REVOKE %s ON %s %s FROM %s, which role %I, '
            'which granted it, may run', s.privileges, CASE s.type
              WHEN 'foreign-data wrapper' THEN 'FOREIGN DATA WRAPPER'
              WHEN 'server' THEN 'FOREIGN SERVER' WHEN 'parameter ACL' THEN 'PARAMETER'
              WHEN 'view' THEN 'TABLE' WHEN 'materialized view' THEN 'TABLE'
              WHEN 'foreign table' THEN 'TABLE' ELSE pg_catalog.upper(s.type) END, s.identity,
            s.sqlname, pg_catalog.pg_get_userbyid(s.grantor)), '; '
            ORDER BY s.identity, s.grantor)) ELSE '' END) AS what
      FROM (SELECT h.role, h.who, h.holder, h.sqlname, h.late, h.indirect, u.type, u.identity,
            u.grantor, pg_catalog.string_agg(DISTINCT u.privilege, ', ') AS privileges
          FROM pg_catalog.jsonb_to_recordset(unread) AS u (grantee pg_catalog.oid,
              grantor pg_catalog.oid, privilege pg_catalog.text, type pg_catalog.text,
              identity pg_catalog.text)
            JOIN @HOLDING@ ON h.role = u.grantee
          GROUP BY h.role, h.who, h.holder, h.sqlname, h.late, h.indirect, u.type, u.identity,
            u.grantor) s
      GROUP BY s.role, s.who, s.holder, s.late, s.indirect) entry), '[]');
END LOOP;
