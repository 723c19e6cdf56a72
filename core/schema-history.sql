-- The history of the register: one row per changed licence record, written
-- in the same transaction as the change. A batch is one operator action (an
-- import, a delete of a selection, an editor save, an upload, an undo).
-- OLD_VALUES and NEW_VALUES are JSON objects of column name to value: every
-- column for a delete (OLD), the changed columns only for an update, STATUS
-- only for an upload marking. An insert has neither: its values are the
-- record's own, each column as the first later row of the record that names
-- it had it before, else as the record holds it now.
CREATE TABLE S_license_history (
    HISTORY_ID    INTEGER PRIMARY KEY,
    BATCH_ID      INTEGER,
    CHANGE_TIME   TEXT,
    ACTION        TEXT,
    SOURCE        TEXT,
    OPERATOR      TEXT,
    LICENSE_ROWID INTEGER,
    ID            TEXT COLLATE NOCASE,
    LICENSE_NUM   TEXT COLLATE NOCASE,
    CORP_NAME     TEXT COLLATE NOCASE,
    OLD_VALUES    TEXT,
    NEW_VALUES    TEXT,
    -- The batch an undo took back, on each of the undo's rows.
    UNDOES_BATCH  INTEGER
);
CREATE INDEX S_license_history_BATCH_ID ON S_license_history (BATCH_ID);
CREATE INDEX S_license_history_LICENSE_ROWID ON S_license_history (LICENSE_ROWID);
CREATE INDEX S_license_history_UNDOES_BATCH ON S_license_history (UNDOES_BATCH)
    WHERE UNDOES_BATCH IS NOT NULL;
PRAGMA user_version = 2;
