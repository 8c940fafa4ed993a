-- What row-level security cannot say: no row changes its key, and someone other than the owner
-- changes nothing but what its grant allows (a root's fields, with its change tag moved on by
-- one; its own acceptance). The guards run as the person who writes, so each pins its search
-- path: an operator of that person's own making never takes part in a comparison.
CREATE OR REPLACE FUNCTION public.ck_records_guard() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (NEW.container, NEW.owner, NEW.zone_name, NEW.record_name)
       IS DISTINCT FROM (OLD.container, OLD.owner, OLD.zone_name, OLD.record_name) THEN
    RAISE EXCEPTION 'records keep their key' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF session_user <> OLD.owner AND (
       (NEW.record_type, NEW.parent_name, NEW.share_name, NEW.share_root, NEW.share_token,
        NEW.share_title, NEW.public_permission)
         IS DISTINCT FROM (OLD.record_type, OLD.parent_name, OLD.share_name, OLD.share_root,
        OLD.share_token, OLD.share_title, OLD.public_permission)
       OR NEW.change_tag <> OLD.change_tag + 1) THEN
    RAISE EXCEPTION 'only the owner changes this' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_records_guard BEFORE UPDATE ON public.ck_records
  FOR EACH ROW EXECUTE FUNCTION public.ck_records_guard();

CREATE OR REPLACE FUNCTION public.ck_participants_guard() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (NEW.container, NEW.owner, NEW.zone_name, NEW.share_name, NEW.login)
       IS DISTINCT FROM (OLD.container, OLD.owner, OLD.zone_name, OLD.share_name, OLD.login) THEN
    RAISE EXCEPTION 'participants keep their key' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF session_user <> OLD.owner
       AND (NEW.position, NEW.role, NEW.permission) IS DISTINCT FROM
           (OLD.position, OLD.role, OLD.permission) THEN
    RAISE EXCEPTION 'only the owner changes this' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_participants_guard BEFORE UPDATE ON public.ck_participants
  FOR EACH ROW EXECUTE FUNCTION public.ck_participants_guard();
