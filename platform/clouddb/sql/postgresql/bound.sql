-- The bound of every read, kept by every write as on SQLite; a code of its own tells the app
-- that the record, not the server, is at fault. Rows stored before the bound existed stay as
-- they are: reads refuse them.
CREATE OR REPLACE FUNCTION public.ck_records_bound() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF length(NEW.fields) > @FIELDS_LIMIT@ THEN
    RAISE EXCEPTION '@FIELDS_TOO_LARGE@' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
CREATE OR REPLACE TRIGGER ck_records_bound BEFORE INSERT OR UPDATE ON public.ck_records
  FOR EACH ROW EXECUTE FUNCTION public.ck_records_bound();
