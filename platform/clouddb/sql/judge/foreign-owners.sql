-- Foreign servers and foreign tables a person owns, or may become the owner of: an owner uses them
-- without a grant, connecting as the role its user mapping, or the mapping for everyone, names,
-- this database among the targets. A server a person made while it could still use its wrapper
-- stays the person's.
SELECT 20 AS rank, b.late, b.indirect,
  pg_catalog.format('%s %s %s (it connects to a database as the role a user mapping names)%s: '
    'give it to a role no person can become (%s OWNER TO ..., which a superuser may run)%s',
    b.who, CASE WHEN b.indirect THEN 'may become the owner of' ELSE 'owns' END, o.object,
    CASE WHEN b.indirect THEN pg_catalog.format(', role %I, %s', b.rolname, b.how) ELSE '' END,
    o.statement, CASE WHEN b.indirect THEN pg_catalog.format(', or %s', b.fix) ELSE '' END)
    AS what
  FROM (SELECT s.srvowner AS owner, pg_catalog.format('foreign server %I', s.srvname) AS object,
        pg_catalog.format('ALTER SERVER %I', s.srvname) AS statement
      FROM pg_catalog.pg_foreign_server s
    UNION ALL
    SELECT c.relowner, pg_catalog.format('foreign table %I.%I', n.nspname, c.relname),
        pg_catalog.format('ALTER FOREIGN TABLE %I.%I', n.nspname, c.relname)
      FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      WHERE c.relkind = 'f') o
    JOIN @REACHED@ ON b.role = o.owner AND NOT b.definer
