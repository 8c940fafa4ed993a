-- SQLite only. Whoever may write a record could otherwise store fields of any size, which no
-- reader would take in again: a shared root grown so would stay unreadable to its owner and
-- everyone else. The database refuses such a write itself, at the bound every read keeps, so that
-- a writer who is not the app cannot get past it. SQLite counts the bytes of a text value only
-- once it is cast to a blob. Each statement ends with a semicolon at the end of its line.
CREATE TRIGGER IF NOT EXISTS ck_records_bound_insert BEFORE INSERT ON ck_records
  WHEN length(CAST(NEW.fields AS BLOB)) > @FIELDS_LIMIT@
  BEGIN SELECT RAISE(ABORT, '@FIELDS_TOO_LARGE@'); END;
CREATE TRIGGER IF NOT EXISTS ck_records_bound_update BEFORE UPDATE ON ck_records
  WHEN length(CAST(NEW.fields AS BLOB)) > @FIELDS_LIMIT@
  BEGIN SELECT RAISE(ABORT, '@FIELDS_TOO_LARGE@'); END;
