-- The cloud database's tables, written once for SQLite and PostgreSQL alike: the schema (public
-- on PostgreSQL), the 64-bit integer and the byte types are filled in for each. A table made
-- before is kept as it is. Raw values: a participant's role is 1 (owner) or 3 (private user), its
-- permission 2 (read-only) or 3 (read-write), its acceptance 1 (pending), 2 (accepted) or 3
-- (removed); a share's public permission is only ever 1 (none). Each statement ends with a
-- semicolon at the end of its line, and none has one anywhere else.
CREATE TABLE IF NOT EXISTS @SCHEMA@ck_schema (
  version INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS @SCHEMA@ck_users (
  login TEXT PRIMARY KEY,
  record_name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS @SCHEMA@ck_zones (
  container TEXT NOT NULL,
  owner TEXT NOT NULL REFERENCES @SCHEMA@ck_users (login),
  zone_name TEXT NOT NULL,
  PRIMARY KEY (container, owner, zone_name)
);
CREATE TABLE IF NOT EXISTS @SCHEMA@ck_records (
  container TEXT NOT NULL,
  owner TEXT NOT NULL,
  zone_name TEXT NOT NULL,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  change_tag @INT64@ NOT NULL,
  parent_name TEXT,
  share_name TEXT,
  fields @BYTES@ NOT NULL,
  share_root TEXT,
  share_token TEXT UNIQUE,
  share_title TEXT,
  public_permission INTEGER CHECK (public_permission IS NULL OR public_permission = 1),
  PRIMARY KEY (container, owner, zone_name, record_name),
  FOREIGN KEY (container, owner, zone_name) REFERENCES @SCHEMA@ck_zones
);
CREATE TABLE IF NOT EXISTS @SCHEMA@ck_participants (
  container TEXT NOT NULL,
  owner TEXT NOT NULL,
  zone_name TEXT NOT NULL,
  share_name TEXT NOT NULL,
  login TEXT NOT NULL REFERENCES @SCHEMA@ck_users (login),
  position INTEGER NOT NULL,
  role INTEGER NOT NULL CHECK (role IN (1, 3)),
  permission INTEGER NOT NULL CHECK (permission IN (2, 3)),
  acceptance INTEGER NOT NULL CHECK (acceptance IN (1, 2, 3)),
  PRIMARY KEY (container, owner, zone_name, share_name, login),
  FOREIGN KEY (container, owner, zone_name, share_name) REFERENCES @SCHEMA@ck_records
);
