-- The judge reads every place the server keeps a right, an ownership or a setting that reaches a
-- person (a person's role, a role a person can become, everyone), says what a person may have
-- there, and refuses the rest. First the rights beyond a person's, place by place; then what stops
-- the setup, the rights among it.
@REACH@
granted := COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_TABLES@
) entry), '[]');
granted := granted || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_FUNCTIONS@
) entry), '[]');
granted := granted || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_SERVER_RELATIONS@
) entry), '[]');
IF pg_catalog.current_setting('server_version_num')::pg_catalog.int4 >= 150000 THEN
  granted := granted || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_PARAMETERS@
  ) entry), '[]');
END IF;
granted := granted || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_FOREIGN_DATA@
) entry), '[]');
granted := granted || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_OWNERS_RIGHTS@
) entry), '[]');

judged := COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_MADE@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_ROLES@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_CREATION@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_DEFAULT_PRIVILEGES@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_RIGHTS@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_FOREIGN_OWNERS@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_SETTINGS@
) entry), '[]');
judged := judged || COALESCE((SELECT pg_catalog.jsonb_agg(entry) FROM (
@JUDGE_EVENT_TRIGGERS@
) entry), '[]');
@JUDGE_CATALOGS@
