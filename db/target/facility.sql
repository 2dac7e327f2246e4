-- Template of one facility database: run it inside the facility's database (USE first).
-- Tables are created only when missing and procedures are replaced, so it runs any number of times.
-- The procedures of the six intra-day tables come from intraday.sql.in, expanded once per table.
--
-- Procedure parameters carry a p_ prefix: a parameter named like a column would shadow the column
-- inside the body (WHERE varid = varid is always true). Callers bind by position, so the prefix
-- is invisible to them; the names the program gives each position are in the comments.

-- Variables of the facility. G2_Enabled -1 = enabled for the collector G2_Interface_ID.
-- STARTTIME/STOPTIME hold times of day on the zero date (1899-12-30 hh:mm:ss).
CREATE TABLE IF NOT EXISTS Vardesc (
    Varid INT NOT NULL,
    varnum INT NULL,
    name VARCHAR(255) NULL,
    vartype VARCHAR(1) NOT NULL,
    units VARCHAR(50) NULL,
    decplaces SMALLINT NULL,
    description VARCHAR(255) NULL,
    scadatag VARCHAR(255) NULL,
    statistic VARCHAR(50) NULL,
    scalefactor DOUBLE NULL,
    SOURCE_CNN_APPROVAL INT NULL,
    DEADBAND DOUBLE NULL,
    FILTERTAG VARCHAR(255) NULL,
    FILTEROP VARCHAR(10) NULL,
    FILTERVAL DOUBLE NULL,
    HIGHRANGE DOUBLE NULL,
    INTERFACETYPE VARCHAR(10) NULL,
    LOWRANGE DOUBLE NULL,
    STARTTIME DATETIME NULL,
    STOPTIME DATETIME NULL,
    LOCID VARCHAR(255) NULL,
    G2_Interface_ID INT NULL,
    G2_Enabled SMALLINT NOT NULL DEFAULT 0,
    PRIMARY KEY (Varid),
    KEY vardesc_collector (G2_Interface_ID, G2_Enabled),
    -- An empty type code would match every interval group of the type functions.
    CONSTRAINT vardesc_vartype CHECK (vartype <> '')
) ENGINE = InnoDB;

-- Facility settings; the row 'LockDate' holds 'yyyy-mm-dd hh:mm:ss'.
CREATE TABLE IF NOT EXISTS Settings (
    Setting VARCHAR(64) NOT NULL,
    curvalue VARCHAR(255) NULL,
    PRIMARY KEY (Setting)
) ENGINE = InnoDB;

-- Approval levels; the program counts it as a connection probe before every write.
CREATE TABLE IF NOT EXISTS approvalini (
    id INT NOT NULL,
    description VARCHAR(255) NULL,
    PRIMARY KEY (id)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS logbook (
    id INT NOT NULL,
    name VARCHAR(255) NULL,
    PRIMARY KEY (id)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS logbookentries (
    id INT NOT NULL AUTO_INCREMENT,
    lbid INT NULL,
    `comment` VARCHAR(2000) NULL,
    `timestamp` DATETIME NULL,
    datestamp DATETIME NULL,
    audituser VARCHAR(50) NULL,
    audittimestamp DATETIME NULL,
    PRIMARY KEY (id)
) ENGINE = InnoDB;

-- Daily values (one row per variable and day, DATESTAMP at midnight), their comments and their
-- additional information. The intra-day tables have the same shape (intraday.sql.in).
CREATE TABLE IF NOT EXISTS DATATBL (
    VARID INT NOT NULL,
    DATESTAMP DATETIME NOT NULL,
    CURVALUE DOUBLE NULL,
    TEXTVALUE VARCHAR(255) NULL,
    AUDITUSER VARCHAR(50) NULL,
    AUDITTIMESTAMP DATETIME NULL,
    STATUS INT NOT NULL DEFAULT 0,
    FORCED INT NOT NULL DEFAULT 0,
    PRIMARY KEY (VARID, DATESTAMP)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS DATATBL_C (
    VARID INT NOT NULL,
    DATESTAMP DATETIME NOT NULL,
    `COMMENT` VARCHAR(2000) NULL,
    AUDITUSER VARCHAR(50) NULL,
    AUDITTIMESTAMP DATETIME NULL,
    PRIMARY KEY (VARID, DATESTAMP)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS DATATBL_I (
    varid INT NOT NULL,
    datestamp DATETIME NOT NULL,
    audituser VARCHAR(50) NULL,
    audittimestamp DATETIME NULL,
    INFO1 VARCHAR(255) NULL,
    INFO2 VARCHAR(255) NULL,
    PRIMARY KEY (varid, datestamp)
) ENGINE = InnoDB;

DELIMITER //

-- seekddatevarid(datestamp_1, varid_2, ->curvalue_3, ->textvalue_4, ->varid_5, ->audituser,
--                ->audittimestamp, ->forced, ->status)
-- The row of one day; p_varid_5 stays NULL when there is none (the only "not found" signal).
CREATE OR REPLACE PROCEDURE seekddatevarid(
    IN p_datestamp_1 DATETIME,
    IN p_varid_2 INT,
    OUT p_curvalue_3 DOUBLE,
    OUT p_textvalue_4 VARCHAR(255),
    OUT p_varid_5 INT,
    OUT p_audituser VARCHAR(50),
    OUT p_audittimestamp DATETIME,
    OUT p_forced INT,
    OUT p_status INT)
BEGIN
    SET p_curvalue_3 = NULL, p_textvalue_4 = NULL, p_varid_5 = NULL, p_audituser = NULL,
        p_audittimestamp = NULL, p_forced = NULL, p_status = NULL;
    IF EXISTS (SELECT 1 FROM DATATBL WHERE VARID = p_varid_2 AND DATESTAMP = p_datestamp_1) THEN
        SELECT CURVALUE, TEXTVALUE, VARID, AUDITUSER, AUDITTIMESTAMP, FORCED, STATUS
          INTO p_curvalue_3, p_textvalue_4, p_varid_5, p_audituser, p_audittimestamp, p_forced, p_status
          FROM DATATBL WHERE VARID = p_varid_2 AND DATESTAMP = p_datestamp_1;
    END IF;
END //

-- writedtbl(date, varid, value, textvalue, audituser, status)
-- Inserts or replaces the day's row; an existing row keeps its FORCED flag.
CREATE OR REPLACE PROCEDURE writedtbl(
    IN p_date DATETIME,
    IN p_varid INT,
    IN p_value DOUBLE,
    IN p_textvalue VARCHAR(255),
    IN p_audituser VARCHAR(50),
    IN p_status INT)
BEGIN
    IF p_date IS NULL OR p_varid IS NULL THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'writedtbl: date and varid are required';
    END IF;
    INSERT INTO DATATBL (VARID, DATESTAMP, CURVALUE, TEXTVALUE, AUDITUSER, AUDITTIMESTAMP, STATUS, FORCED)
    VALUES (p_varid, p_date, p_value, p_textvalue, p_audituser, NOW(), COALESCE(p_status, 0), 0)
    ON DUPLICATE KEY UPDATE CURVALUE = VALUES(CURVALUE), TEXTVALUE = VALUES(TEXTVALUE),
        AUDITUSER = VALUES(AUDITUSER), AUDITTIMESTAMP = VALUES(AUDITTIMESTAMP), STATUS = VALUES(STATUS);
END //

-- deletedtbl(date, varid, audituser)
CREATE OR REPLACE PROCEDURE deletedtbl(
    IN p_date DATETIME,
    IN p_varid INT,
    IN p_audituser VARCHAR(50))
BEGIN
    DELETE FROM DATATBL WHERE VARID = p_varid AND DATESTAMP = p_date;
END //

-- SETFORCED(date, varid, audituser, forced)
CREATE OR REPLACE PROCEDURE SETFORCED(
    IN p_date DATETIME,
    IN p_varid INT,
    IN p_audituser VARCHAR(50),
    IN p_forced INT)
BEGIN
    UPDATE DATATBL SET FORCED = COALESCE(p_forced, 0), AUDITUSER = p_audituser, AUDITTIMESTAMP = NOW()
     WHERE VARID = p_varid AND DATESTAMP = p_date;
END //

-- WRITETBL_C(date, varId, comment_in, audittuser)
CREATE OR REPLACE PROCEDURE WRITETBL_C(
    IN p_date DATETIME,
    IN p_varId INT,
    IN p_comment_in VARCHAR(2000),
    IN p_audittuser VARCHAR(50))
BEGIN
    IF p_date IS NULL OR p_varId IS NULL THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'WRITETBL_C: date and varId are required';
    END IF;
    INSERT INTO DATATBL_C (VARID, DATESTAMP, `COMMENT`, AUDITUSER, AUDITTIMESTAMP)
    VALUES (p_varId, p_date, p_comment_in, p_audittuser, NOW())
    ON DUPLICATE KEY UPDATE `COMMENT` = VALUES(`COMMENT`), AUDITUSER = VALUES(AUDITUSER),
        AUDITTIMESTAMP = VALUES(AUDITTIMESTAMP);
END //

-- deletecmts(date, varId, audituser)
CREATE OR REPLACE PROCEDURE deletecmts(
    IN p_date DATETIME,
    IN p_varId INT,
    IN p_audituser VARCHAR(50))
BEGIN
    DELETE FROM DATATBL_C WHERE VARID = p_varId AND DATESTAMP = p_date;
END //

DELIMITER ;
