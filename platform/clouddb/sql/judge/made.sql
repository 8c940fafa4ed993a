-- What the setup made stands as it meant to make it once its statements have run: code that runs
-- in them (an administrator's event trigger) could have changed any of it, so each object is read
-- whole, not only by its name. A table keeps row-level security, its owner and only the rights it
-- held before, its owner's, what default privileges give a new one and what the setup grants
-- persons. A trigger keeps its table, events, timing, level, firing mode and function, with no
-- condition, columns or arguments. A function keeps the body, language, security, volatility,
-- settings and owner the setup gave it; the right to run one goes unread, since a trigger function
-- runs only as a trigger. A policy keeps its table, command, kind, roles and both expressions, as
-- the server reads back the setup's own text made again under other names (meant): code that
-- changes the setup's policies whatever their names changes those copies too, and is not found.
SELECT 0 AS rank, false AS late, false AS indirect, entry.what || ', once the setup''s own '
    'statements ran: something that runs in them changed it' || fix.how AS what
  FROM (
    SELECT pg_catalog.format('table public.%I is missing', t.name) AS what
      FROM (VALUES @TABLE_ROWS@) t (name)
      WHERE pg_catalog.to_regclass(pg_catalog.format('public.%I', t.name)) IS NULL
    UNION ALL
    SELECT pg_catalog.format('table public.%I %s', c.relname, pg_catalog.concat_ws(' and ',
        CASE WHEN NOT c.relrowsecurity THEN 'has row-level security off' END,
        CASE WHEN c.relowner <> runner THEN pg_catalog.format('belongs to role %I',
          pg_catalog.pg_get_userbyid(c.relowner)) END))
      FROM pg_catalog.pg_class c
      WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND c.relname IN (@TABLE_NAMES@)
        AND (NOT c.relrowsecurity OR c.relowner <> runner)
    UNION ALL
    SELECT pg_catalog.format('table public.%I gives %s, which the setup did not grant',
        a.tablename, pg_catalog.string_agg(pg_catalog.format('%s%s to %s%s', a.privilege,
          CASE WHEN a.columnname IS NULL THEN '' ELSE pg_catalog.format(' (%I)', a.columnname) END,
          CASE WHEN a.grantee = 0 THEN 'everyone'
            ELSE pg_catalog.format('role %I', pg_catalog.pg_get_userbyid(a.grantee)) END,
          CASE WHEN a.grantable THEN ' with grant option' ELSE '' END), ', '
          ORDER BY a.privilege, a.columnname, a.grantee))
      FROM (SELECT c.relname::pg_catalog.text AS tablename, col.attname::pg_catalog.text
            AS columnname, e.grantee, e.privilege_type AS privilege, e.is_grantable AS grantable
          FROM pg_catalog.pg_class c
            JOIN (VALUES @RIGHT_ROWS@) t (name, rights) ON t.name = c.relname::pg_catalog.text
            CROSS JOIN LATERAL (SELECT NULL::pg_catalog.name AS attname,
                COALESCE(c.relacl, pg_catalog.acldefault('r', c.relowner)) AS acl
              UNION ALL
              SELECT at.attname, at.attacl FROM pg_catalog.pg_attribute at
                WHERE at.attrelid = c.oid AND at.attacl IS NOT NULL) col
            CROSS JOIN LATERAL pg_catalog.aclexplode(col.acl) e
          WHERE c.relnamespace = 'public'::pg_catalog.regnamespace AND e.grantee <> c.relowner
            AND NOT (col.attname IS NULL AND NOT e.is_grantable
              AND e.grantee = (SELECT r.oid FROM pg_catalog.pg_roles r
                WHERE r.rolname = '@PERSON@')
              AND e.privilege_type = ANY (pg_catalog.string_to_array(t.rights, ', ')))
            AND NOT (col.attname IS NULL AND c.relname = ANY (fresh) AND EXISTS (
              SELECT 1 FROM pg_catalog.pg_default_acl d
                CROSS JOIN LATERAL pg_catalog.aclexplode(d.defaclacl) x
              WHERE d.defaclrole = runner AND d.defaclobjtype = 'r'
                AND d.defaclnamespace IN (0, 'public'::pg_catalog.regnamespace)
                AND (x.grantee, x.privilege_type, x.is_grantable)
                  = (e.grantee, e.privilege_type, e.is_grantable)))
            AND NOT kept @> pg_catalog.jsonb_build_array(pg_catalog.jsonb_build_object(
              'tablename', c.relname, 'columnname', col.attname, 'grantee', e.grantee,
              'privilege', e.privilege_type, 'grantable', e.is_grantable))) a
      GROUP BY a.tablename
    UNION ALL
    SELECT CASE WHEN d.differs IS NULL
        THEN pg_catalog.format('table public.%I lacks %s %I', d.tablename, d.kind, d.name)
        ELSE pg_catalog.format('%s %I on table public.%I differs from what the setup made in its '
          '%s', d.kind, d.name, d.tablename, d.differs) END
      FROM (SELECT 'trigger' AS kind, t.tablename, t.name, CASE WHEN g.oid IS NOT NULL
            THEN pg_catalog.concat_ws(', ',
            CASE WHEN g.tgtype <> t.type THEN 'events, timing or level' END,
            CASE WHEN g.tgenabled <> 'O' THEN 'firing mode' END,
            CASE WHEN g.tgfoid IS DISTINCT FROM pg_catalog.to_regprocedure(
              pg_catalog.format('public.%I()', t.name)) THEN 'function' END,
            CASE WHEN g.tgqual IS NOT NULL THEN 'condition' END,
            CASE WHEN g.tgattr <> ''::pg_catalog.int2vector THEN 'columns' END,
            CASE WHEN g.tgnargs <> 0 THEN 'arguments' END,
            CASE WHEN g.tgconstraint <> 0 OR g.tgdeferrable OR g.tgoldtable IS NOT NULL
              OR g.tgnewtable IS NOT NULL THEN 'kind' END) END AS differs
          FROM (VALUES @MADE_TRIGGER_ROWS@) t (tablename, name, type)
            LEFT JOIN (pg_catalog.pg_trigger g JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid
                AND c.relnamespace = 'public'::pg_catalog.regnamespace)
              ON c.relname = t.tablename AND g.tgname = t.name
          UNION ALL
          SELECT 'policy', t.tablename, t.name, CASE WHEN p.oid IS NOT NULL
            THEN pg_catalog.concat_ws(', ',
            CASE WHEN p.polcmd::pg_catalog.text IS DISTINCT FROM m.cmd THEN 'command' END,
            CASE WHEN p.polpermissive IS DISTINCT FROM m.permissive THEN 'kind' END,
            CASE WHEN p.polroles::pg_catalog.text IS DISTINCT FROM m.roles THEN 'roles' END,
            CASE WHEN pg_catalog.pg_get_expr(p.polqual, p.polrelid) IS DISTINCT FROM m.qual
              THEN 'USING expression' END,
            CASE WHEN pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid) IS DISTINCT FROM m.checks
              THEN 'WITH CHECK expression' END) END
          FROM (VALUES @POLICY_ROWS@) t (tablename, name)
            LEFT JOIN (pg_catalog.pg_policy p JOIN pg_catalog.pg_class c ON c.oid = p.polrelid
                AND c.relnamespace = 'public'::pg_catalog.regnamespace)
              ON c.relname = t.tablename AND p.polname = t.name
            LEFT JOIN pg_catalog.jsonb_to_recordset(meant) AS m (tablename pg_catalog.text,
                name pg_catalog.text, cmd pg_catalog.text, permissive pg_catalog.bool,
                roles pg_catalog.text, qual pg_catalog.text, checks pg_catalog.text)
              ON m.tablename = t.tablename AND m.name = t.name) d
      WHERE d.differs IS DISTINCT FROM ''
    UNION ALL
    SELECT CASE WHEN d.differs IS NULL
        THEN pg_catalog.format('function public.%I() is missing', d.name)
        ELSE pg_catalog.format('function public.%I() differs from what the setup made in its %s',
          d.name, d.differs) END
      FROM (SELECT f.name, CASE WHEN p.oid IS NOT NULL THEN pg_catalog.concat_ws(', ',
            CASE WHEN p.prosrc <> f.body THEN 'body' END,
            CASE WHEN p.prolang <> (SELECT l.oid FROM pg_catalog.pg_language l
              WHERE l.lanname = 'plpgsql') THEN 'language' END,
            CASE WHEN p.prosecdef THEN 'security' END,
            CASE WHEN p.provolatile <> 'v' THEN 'volatility' END,
            CASE WHEN p.proconfig IS DISTINCT FROM
              ARRAY['search_path=pg_catalog, pg_temp']::pg_catalog.text[] THEN 'settings' END,
            CASE WHEN p.proowner <> runner THEN 'owner' END) END AS differs
          FROM (VALUES @MADE_FUNCTION_ROWS@) f (name, body)
            LEFT JOIN pg_catalog.pg_proc p
              ON p.oid = pg_catalog.to_regprocedure(pg_catalog.format('public.%I()', f.name))) d
      WHERE d.differs IS DISTINCT FROM ''
  ) entry
  -- The code that runs in every statement that changes a schema: the enabled event triggers.
  CROSS JOIN (SELECT CASE pg_catalog.count(*)
      WHEN 0 THEN ', such as code a library the server loads adds to them'
      WHEN 1 THEN pg_catalog.format(', such as event trigger %I: disable it (%s, which a '
        'superuser may run)', pg_catalog.min(e.evtname), pg_catalog.min(e.fix))
      ELSE pg_catalog.format(', such as event triggers %s: disable them (%s, each of which a '
        'superuser may run)',
        pg_catalog.string_agg(pg_catalog.quote_ident(e.evtname), ', ' ORDER BY e.evtname),
        pg_catalog.string_agg(e.fix, '; ' ORDER BY e.evtname)) END AS how
    FROM (SELECT t.evtname::pg_catalog.text AS evtname,
        pg_catalog.format('ALTER EVENT TRIGGER %I DISABLE', t.evtname) AS fix
      FROM pg_catalog.pg_event_trigger t
      WHERE t.evtenabled <> 'D' AND t.evtevent <> 'login') e) fix
