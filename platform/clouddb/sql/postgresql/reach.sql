-- Every role a person can become, and the same with everyone (PUBLIC), whose rights every role
-- holds.
reached := COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_PERSONS@
) entry), '[]');
holding := reached || pg_catalog.jsonb_build_array(pg_catalog.jsonb_build_object('person', 0,
  'role', 0, 'rolname', 'PUBLIC', 'sqlname', 'PUBLIC', 'holder', 'PUBLIC', 'who', 'everyone',
  'rolsuper', false, 'rolcanlogin', false, 'isperson', false, 'indirect', false, 'late', false,
  'definer', false));
