-- Every other place the server keeps rights: a catalog column of rights that none of the places
-- above reads (a later release may add one) stops the setup while a person holds a right there
-- beyond its default (what initdb or an extension left, pg_init_privs), an owner's own entry
-- aside. The places above read these columns, or let a person hold what they keep: USAGE on a
-- type or a language (only trusted languages take grants), rights on a large object or a
-- tablespace, and rights on the other databases and on the other tables, columns and schemas,
-- none of which the setup's tables or statements use. pg_init_privs holds the defaults, not
-- grants.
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
  EXECUTE pg_catalog.format('SELECT COALESCE(pg_catalog.jsonb_agg(pg_catalog.jsonb_build_object('
      '''grantee'', a.grantee, ''privilege'', a.privilege_type)), ''[]'') '
      'FROM pg_catalog.%I x CROSS JOIN LATERAL pg_catalog.aclexplode(x.%I) a '
      'WHERE a.grantee <> a.grantor%s', place.name, place.rights, CASE WHEN place.hasoid
        THEN pg_catalog.format(' AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_init_privs i '
          'CROSS JOIN LATERAL pg_catalog.aclexplode(i.initprivs) d WHERE i.classoid = %s '
          'AND i.objoid = x.oid AND d.grantee = a.grantee '
          'AND d.privilege_type = a.privilege_type)', place.catalog)
        ELSE '' END)
    INTO unread;
  judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
    SELECT 24 AS rank, h.late, h.indirect,
      pg_catalog.format('%s holds %s on an object of catalog pg_catalog.%I (column %I), a place '
        'for rights this setup does not know: take that right back from %s, or set the '
        'database up with a release of Tallykeep that knows the place', h.who,
        pg_catalog.string_agg(DISTINCT u.privilege, ', '), place.name, place.rights, h.holder)
        AS what
      FROM pg_catalog.jsonb_to_recordset(unread) AS u (grantee pg_catalog.oid,
          privilege pg_catalog.text)
        JOIN @HOLDING@ ON h.role = u.grantee
      GROUP BY h.who, h.holder, h.late, h.indirect) entry), '[]');
END LOOP;
