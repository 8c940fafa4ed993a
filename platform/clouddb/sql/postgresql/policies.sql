-- Rows belong to the login role that connected (session_user): every person may SET ROLE to the
-- group role, which changes current_user, and would then act as one identity shared by all.

-- Everyone reads the version of the schema, which only the setup writes.
DROP POLICY IF EXISTS ck_schema_read ON public.ck_schema;
CREATE POLICY ck_schema_read ON public.ck_schema FOR SELECT USING (true);

-- Anyone may look a user up by record name; each person adds only their own entry.
DROP POLICY IF EXISTS ck_users_read ON public.ck_users;
CREATE POLICY ck_users_read ON public.ck_users FOR SELECT USING (true);
DROP POLICY IF EXISTS ck_users_join ON public.ck_users;
CREATE POLICY ck_users_join ON public.ck_users FOR INSERT WITH CHECK (login = session_user);

-- A private database, its zones and records belong to their owner alone.
DROP POLICY IF EXISTS ck_zones_owner ON public.ck_zones;
CREATE POLICY ck_zones_owner ON public.ck_zones
  USING (owner = session_user) WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS ck_records_owner ON public.ck_records;
CREATE POLICY ck_records_owner ON public.ck_records
  USING (owner = session_user) WITH CHECK (owner = session_user);

-- A share's root record: readable by its accepted participants, writable by the accepted ones
-- with read-write permission. The share record itself: readable by pending and accepted
-- participants, for its metadata. Removed participants see nothing.
DROP POLICY IF EXISTS ck_records_read_root ON public.ck_records;
CREATE POLICY ck_records_read_root ON public.ck_records FOR SELECT USING (
  ck_records.share_name IS NOT NULL AND ck_records.share_root IS NULL
  AND EXISTS (SELECT 1 FROM public.ck_participants p
    WHERE p.container = ck_records.container AND p.owner = ck_records.owner
      AND p.zone_name = ck_records.zone_name AND p.share_name = ck_records.share_name
      AND p.login = session_user AND p.role = 3 AND p.acceptance = 2));
DROP POLICY IF EXISTS ck_records_write_root ON public.ck_records;
CREATE POLICY ck_records_write_root ON public.ck_records FOR UPDATE USING (
  ck_records.share_name IS NOT NULL AND ck_records.share_root IS NULL
  AND EXISTS (SELECT 1 FROM public.ck_participants p
    WHERE p.container = ck_records.container AND p.owner = ck_records.owner
      AND p.zone_name = ck_records.zone_name AND p.share_name = ck_records.share_name
      AND p.login = session_user AND p.role = 3 AND p.acceptance = 2 AND p.permission = 3))
WITH CHECK (
  ck_records.share_name IS NOT NULL AND ck_records.share_root IS NULL
  AND EXISTS (SELECT 1 FROM public.ck_participants p
    WHERE p.container = ck_records.container AND p.owner = ck_records.owner
      AND p.zone_name = ck_records.zone_name AND p.share_name = ck_records.share_name
      AND p.login = session_user AND p.role = 3 AND p.acceptance = 2 AND p.permission = 3));
DROP POLICY IF EXISTS ck_records_read_share ON public.ck_records;
CREATE POLICY ck_records_read_share ON public.ck_records FOR SELECT USING (
  ck_records.share_root IS NOT NULL
  AND EXISTS (SELECT 1 FROM public.ck_participants p
    WHERE p.container = ck_records.container AND p.owner = ck_records.owner
      AND p.zone_name = ck_records.zone_name AND p.share_name = ck_records.record_name
      AND p.login = session_user AND p.role = 3 AND p.acceptance IN (1, 2)));

-- The owner of a share keeps its participant list; a participant sees its own entry while it is
-- pending or accepted, and may only accept it.
DROP POLICY IF EXISTS ck_participants_owner ON public.ck_participants;
CREATE POLICY ck_participants_owner ON public.ck_participants
  USING (owner = session_user) WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS ck_participants_self ON public.ck_participants;
CREATE POLICY ck_participants_self ON public.ck_participants FOR SELECT
  USING (login = session_user AND role = 3 AND acceptance IN (1, 2));
DROP POLICY IF EXISTS ck_participants_accept ON public.ck_participants;
CREATE POLICY ck_participants_accept ON public.ck_participants FOR UPDATE
  USING (login = session_user AND role = 3 AND acceptance = 1)
  WITH CHECK (login = session_user AND role = 3 AND acceptance = 2);
