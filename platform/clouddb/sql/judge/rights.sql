-- Every right beyond a person's that the places of rights found (tables.sql, functions.sql,
-- server-relations.sql, parameters.sql, foreign-data.sql, owners-rights.sql), named at once for
-- each role that holds them and each place: one refusal for each right would take a run of the
-- setup each. Each comes with the statement that takes it back and who may run it: a superuser
-- acts as an object's owner and so takes back what the owner granted; what another role granted,
-- that role takes back.
WITH objects AS (
  SELECT g.grantee, g.rank, g.object, g.target, g.optiononly, g.grantor, g.owner,
      pg_catalog.min(g.why) AS why, pg_catalog.count(*) AS count,
      pg_catalog.string_agg(g.privilege, ', ' ORDER BY g.privilege) AS privileges
    FROM @GRANTED@
    GROUP BY g.grantee, g.rank, g.object, g.target, g.optiononly, g.grantor, g.owner
), statements AS (
  SELECT o.grantee, o.rank, o.mayrun, pg_catalog.count(*) AS count,
      pg_catalog.string_agg(pg_catalog.format('REVOKE %s%s ON %s FROM %s', CASE WHEN o.optiononly
        THEN 'GRANT OPTION FOR ' ELSE '' END, o.privileges, o.target, CASE WHEN o.grantee = 0
        THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(o.grantee)) END),
        '; ' ORDER BY o.object, o.optiononly) AS phrase
    FROM (SELECT objects.*, CASE WHEN objects.grantor = objects.owner
          THEN pg_catalog.format('a superuser or role %I',
            pg_catalog.pg_get_userbyid(objects.owner))
          ELSE pg_catalog.format('role %I, which granted it,',
            pg_catalog.pg_get_userbyid(objects.grantor)) END AS mayrun FROM objects) o
    GROUP BY o.grantee, o.rank, o.mayrun
), fixes AS (
  SELECT s.grantee, s.rank, pg_catalog.string_agg(pg_catalog.format(CASE WHEN s.count = 1
      THEN '%s, which %s may run' ELSE '%s, each of which %s may run' END, s.phrase, s.mayrun),
      '; ' ORDER BY s.mayrun) AS phrase
    FROM statements s GROUP BY s.grantee, s.rank
), uses AS (
  SELECT o.grantee, o.rank, pg_catalog.min(o.why) AS why, pg_catalog.sum(o.count) AS count,
      pg_catalog.string_agg(pg_catalog.format('%s %s on %s%s', CASE WHEN o.optiononly
        THEN 'grant' ELSE 'use' END, o.privileges, o.object, CASE WHEN o.optiononly
        THEN ' to others' ELSE '' END), ', ' ORDER BY o.object, o.optiononly) AS phrase
    FROM objects o GROUP BY o.grantee, o.rank
)
SELECT u.rank, h.late, h.indirect,
  pg_catalog.format('%s may %s, %s, by the %s to %s: revoke %s (%s)', h.who, u.phrase, u.why,
    CASE WHEN u.count = 1 THEN 'grant' ELSE 'grants' END, h.holder,
    CASE WHEN u.count = 1 THEN 'it' ELSE 'them' END, f.phrase) AS what
  FROM uses u JOIN fixes f ON f.grantee = u.grantee AND f.rank = u.rank
    JOIN @HOLDING@ ON h.role = u.grantee
