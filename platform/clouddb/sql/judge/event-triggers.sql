-- Code a person can change that runs in the setup's own statements: an event trigger runs its
-- function in every statement that changes a schema, as whoever runs that statement, so a person
-- who owns the function, or can become its owner, would act as the role that runs the setup. Read
-- before the setup's first such statement, and again after its last. Changing a function takes
-- its owner's role itself: a SECURITY DEFINER function acts as its owner only in what its own code
-- does, and persons.sql judges that. An event trigger's function
-- that calls other code, or a superuser's own code in general, the setup cannot judge.
SELECT 23 AS rank, b.late, b.indirect,
  pg_catalog.format('%s may change function %I.%I(), which event trigger %I runs in every '
    'statement that changes a schema, the setup''s own among them, %s: disable the trigger '
    '(ALTER EVENT TRIGGER %I DISABLE, which a superuser may run) or give the function to a role '
    'no person can become (ALTER FUNCTION %I.%I() OWNER TO ..., which a superuser may run)%s',
    b.who, n.nspname, p.proname, e.evtname, CASE WHEN b.indirect
      THEN pg_catalog.format('as role %I, which owns it and which it may become %s', b.rolname,
        b.how)
      ELSE 'as its owner' END, e.evtname, n.nspname, p.proname,
    CASE WHEN b.indirect THEN pg_catalog.format(', or %s', b.fix) ELSE '' END) AS what
  FROM pg_catalog.pg_event_trigger e JOIN pg_catalog.pg_proc p ON p.oid = e.evtfoid
    JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
    JOIN @REACHED@ ON b.role = p.proowner
  WHERE e.evtenabled <> 'D' AND NOT b.definer
