-- Root database of the reference target: collectors, facilities, time zones, last runs,
-- calculation requests, stored files, users and interface definitions.
-- Runs any number of times: every object is created only when it is missing.
-- Needs a server with lower_case_table_names=1 (the program spells table names in several cases).

CREATE DATABASE IF NOT EXISTS NVXROOT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE NVXROOT;

-- One row per facility; filename is also the name of the facility's database.
CREATE TABLE IF NOT EXISTS Facility (
    filename VARCHAR(64) NOT NULL,
    name VARCHAR(255) NULL,
    directory VARCHAR(255) NULL,
    PRIMARY KEY (filename)
) ENGINE = InnoDB;

-- One row per collector. enabled: -1 (or 1) true, 0 false. lu_id/lu_version link the collector to
-- an interface definition (r2_Ozuzar_OR); this program's rows carry lu_id 58237.
CREATE TABLE IF NOT EXISTS g2_server (
    interface_id INT NOT NULL,
    name VARCHAR(255) NOT NULL DEFAULT '',
    description VARCHAR(255) NULL,
    enabled SMALLINT NOT NULL DEFAULT -1,
    override_audituser VARCHAR(50) NULL,
    collector_dateadjust DOUBLE NOT NULL DEFAULT 0,
    collector_nvxtimezoneid INT NOT NULL DEFAULT 0,
    lu_id INT NULL,
    lu_version VARCHAR(50) NULL,
    audituser VARCHAR(50) NULL,
    audittimestamp DATETIME NULL,
    PRIMARY KEY (interface_id),
    KEY g2_server_lu (lu_id)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS NVXTIMEZONE (
    NVXTIMEZONEID INT NOT NULL,
    TIMEZONENAME VARCHAR(255) NOT NULL,
    PRIMARY KEY (NVXTIMEZONEID)
) ENGINE = InnoDB;

-- Biases in minutes, UTC minus local time (the operating system's sign); the daylight bias is the
-- whole offset during daylight time. Starts are local date-times of the year's switches; a zone
-- without daylight time leaves start_daylight NULL.
CREATE TABLE IF NOT EXISTS nvxtimezone_bias (
    nvxtimezoneid INT NOT NULL,
    yearid INT NOT NULL,
    bias_standard INT NOT NULL DEFAULT 0,
    bias_daylight INT NOT NULL DEFAULT 0,
    start_standard DATETIME NULL,
    start_daylight DATETIME NULL,
    PRIMARY KEY (nvxtimezoneid, yearid)
) ENGINE = InnoDB;

-- Last run of each collector and facility; FileName holds the facility key.
CREATE TABLE IF NOT EXISTS g2_server_run (
    interface_id INT NOT NULL,
    FileName VARCHAR(64) NOT NULL,
    LASTRUN DATETIME NULL,
    AUDITUSER VARCHAR(50) NULL,
    AUDITTIMESTAMP DATETIME NULL,
    WorkStation VARCHAR(255) NULL,
    NetUser VARCHAR(255) NULL,
    IP VARCHAR(255) NULL,
    LOCALPATH VARCHAR(1024) NULL,
    PRIMARY KEY (interface_id, FileName)
) ENGINE = InnoDB;

-- Calculation requests; the program only inserts (status 0 = new).
CREATE TABLE IF NOT EXISTS CALCQUEUE (
    ID INT NOT NULL AUTO_INCREMENT,
    status INT NOT NULL DEFAULT 0,
    vlist VARCHAR(4000) NULL,
    datestart DATETIME NULL,
    dateend DATETIME NULL,
    facility VARCHAR(64) NULL,
    audituser VARCHAR(50) NULL,
    PRIMARY KEY (ID)
) ENGINE = InnoDB;

-- Whole files addressed by directory and file name (both stored upper case).
CREATE TABLE IF NOT EXISTS FILES (
    ID INT NOT NULL AUTO_INCREMENT,
    DIRNAME VARCHAR(255) NOT NULL,
    FILENAME VARCHAR(255) NOT NULL,
    AUDITUSER VARCHAR(100) NULL,
    AUDITTIMESTAMP DATETIME NULL,
    FILEDATA LONGBLOB NULL,
    PRIMARY KEY (ID),
    UNIQUE KEY FILES_NAME (DIRNAME, FILENAME)
) ENGINE = InnoDB;

-- Users of the target; USERNAME upper case, Password in the target's encoded form,
-- usertype 'Super' for super users.
CREATE TABLE IF NOT EXISTS `USER` (
    USERNAME VARCHAR(50) NOT NULL,
    Password VARCHAR(255) NULL,
    usertype VARCHAR(20) NULL,
    PRIMARY KEY (USERNAME)
) ENGINE = InnoDB;

-- Interface definitions, one row per collector kind, locale and version.
CREATE TABLE IF NOT EXISTS r2_Ozuzar_OR (
    LU_ID INT NOT NULL,
    LU_VERSION VARCHAR(50) NOT NULL,
    LU_LOCALE_ID VARCHAR(50) NOT NULL,
    QUICK_DESC VARCHAR(255) NULL,
    COLLECTOR_CONTEXT VARCHAR(255) NULL,
    COLLECTOR_TYPE VARCHAR(50) NULL,
    COLLECTOR_COM VARCHAR(255) NULL,
    BROWSER_IMPLEMENTED SMALLINT NULL,
    CHM_FILE_ID INT NULL,
    UD_REQ1 SMALLINT NULL,
    UD_REQ2 SMALLINT NULL,
    UD_REQ3 SMALLINT NULL,
    UD_REQ4 SMALLINT NULL,
    UD_REQ5 SMALLINT NULL,
    UD_CAPTION1 VARCHAR(255) NULL,
    UD_CAPTION2 VARCHAR(255) NULL,
    UD_CAPTION3 VARCHAR(255) NULL,
    UD_CAPTION4 VARCHAR(255) NULL,
    UD_CAPTION5 VARCHAR(255) NULL,
    BROWSER_PLUGIN_FILE_ID INT NULL,
    BROWSER_CHM_ARTICLE_ID VARCHAR(50) NULL,
    BROWSER_REQ1 SMALLINT NULL,
    BROWSER_REQ2 SMALLINT NULL,
    BROWSER_REQ3 SMALLINT NULL,
    BROWSER_REQ4 SMALLINT NULL,
    BROWSER_REQ5 SMALLINT NULL,
    BROWSER_CAPTION1 VARCHAR(255) NULL,
    BROWSER_CAPTION2 VARCHAR(255) NULL,
    BROWSER_CAPTION3 VARCHAR(255) NULL,
    BROWSER_CAPTION4 VARCHAR(255) NULL,
    BROWSER_CAPTION5 VARCHAR(255) NULL,
    COLLECTOR_DATEADJUST_IMP SMALLINT NULL,
    COLLECTOR_DATEADJUST_CAPTION VARCHAR(255) NULL,
    PRIMARY KEY (LU_ID, LU_LOCALE_ID, LU_VERSION)
) ENGINE = InnoDB;

-- Feature rows of an interface definition. Duplicates are allowed; the surrogate ID only gives
-- record sets a key.
CREATE TABLE IF NOT EXISTS g2_LU_F_LU (
    ID INT NOT NULL AUTO_INCREMENT,
    LU_ID INT NOT NULL,
    LU_VERSION VARCHAR(50) NOT NULL,
    LU_LOCALE_ID VARCHAR(50) NOT NULL,
    KEYVALUE VARCHAR(100) NULL,
    CURVALUE VARCHAR(255) NULL,
    KEY_DESC VARCHAR(255) NULL,
    PRIMARY KEY (ID),
    KEY g2_lu_f_lu_def (LU_ID, LU_LOCALE_ID, LU_VERSION)
) ENGINE = InnoDB;

DELIMITER //

-- The server's clock in its own local time, for measuring the offset to this computer's clock.
CREATE OR REPLACE PROCEDURE GETSERVERTIME(OUT p_date_out DATETIME)
BEGIN
    SET p_date_out = NOW();
END //

DELIMITER ;
