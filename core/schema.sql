-- The register's database file "data.mdb".
-- Text equality ignores ASCII letter case (COLLATE NOCASE), as the stored
-- data has always been compared. Nothing here refuses values the program
-- may store: no CHECK, NOT NULL or UNIQUE constraints; sizes are the
-- typing limits of the windows, not of the table.
PRAGMA journal_mode = DELETE;
PRAGMA user_version = 1;

CREATE TABLE S_license (
    ID                 TEXT COLLATE NOCASE,
    CORP_NAME          TEXT COLLATE NOCASE,
    REG_ADDRESS        TEXT COLLATE NOCASE,
    CORPORATION        TEXT COLLATE NOCASE,
    PRINCIPAL          TEXT COLLATE NOCASE,
    QUALITY_PRINCIPAL  TEXT COLLATE NOCASE,
    WORKING_MODE       TEXT COLLATE NOCASE,
    WORKING_SCOPE      TEXT COLLATE NOCASE,
    STOREHOUSE_ADDRESS TEXT COLLATE NOCASE,
    LICENSE_NUM        TEXT COLLATE NOCASE,
    MONITOR_ORG_NAME   TEXT COLLATE NOCASE,
    LICENSE_DATE       TEXT COLLATE NOCASE,
    LICENSE_START_DATE TEXT COLLATE NOCASE,
    LICENSE_END_DATE   TEXT COLLATE NOCASE,
    STATUS             INTEGER,
    -- 'yyyy-MM-dd HH:mm:ss': sorts chronologically as text.
    LAST_UPDATE_TIME   TEXT,
    GSP_NUM            TEXT COLLATE NOCASE,
    GSP_DATE           TEXT COLLATE NOCASE,
    GSP_END_DATE       TEXT COLLATE NOCASE,
    IS_LOGOUT          INTEGER,
    LOGOUT_DATE        TEXT COLLATE NOCASE
);
CREATE INDEX S_license_ID ON S_license (ID);
CREATE INDEX S_license_LICENSE_NUM ON S_license (LICENSE_NUM);
CREATE INDEX S_license_CORP_NAME ON S_license (CORP_NAME);
CREATE INDEX S_license_LAST_UPDATE_TIME ON S_license (LAST_UPDATE_TIME DESC, CORP_NAME);

CREATE TABLE S_config (
    CNAME  TEXT COLLATE NOCASE,
    CVALUE TEXT
);

CREATE TABLE S_zone (
    ZONE_CODE TEXT COLLATE NOCASE,
    ZONE_NAME TEXT COLLATE NOCASE
);
CREATE INDEX S_zone_ZONE_CODE ON S_zone (ZONE_CODE);
