-- Demo data of the reference target: one enabled collector (interface id 1) with variables in
-- two facilities, time zones, users, and a source database V58237SRC with three days of samples
-- ending now. Run by `scripts/target-db.sh --demo` after NVXROOT, PLANT1 and PLANT2 exist.
-- Re-running it resets the demo rows and regenerates the samples; a sample's value depends only
-- on its tag and time stamp, so the same minute always carries the same value.

USE NVXROOT;

-- Collector 1 links to this program (lu_id 58237) at its version; collector 2 is disabled.
REPLACE INTO g2_server (interface_id, name, description, enabled, override_audituser, collector_dateadjust,
                        collector_nvxtimezoneid, lu_id, lu_version, audituser, audittimestamp)
VALUES (1, 'Demo collector', 'Reference target demo', -1, NULL, 0, 1, 58237, '1.0.0', 'DEMO', NOW()),
       (2, 'Retired collector', 'Disabled demo collector', 0, NULL, 0, 2, 58237, '1.0.0', 'DEMO', NOW());

REPLACE INTO NVXTIMEZONE (NVXTIMEZONEID, TIMEZONENAME)
VALUES (1, 'UTC'), (2, 'Eastern Standard Time'), (3, 'W. Europe Standard Time');

-- Yearly switch dates from 2007, local time: US rules (second Sunday of March 02:00, first Sunday
-- of November 02:00), European rules (last Sunday of March 02:00, last Sunday of October 03:00).
SET SESSION max_recursive_iterations = 100000;
DELETE FROM nvxtimezone_bias WHERE nvxtimezoneid IN (1, 2, 3);
REPLACE INTO nvxtimezone_bias (nvxtimezoneid, yearid, bias_standard, bias_daylight, start_standard, start_daylight)
WITH RECURSIVE years (y) AS (SELECT 2007 UNION ALL SELECT y + 1 FROM years WHERE y < 2060),
     anchors AS (
         SELECT y,
                MAKEDATE(y, 1) + INTERVAL 2 MONTH + INTERVAL 7 DAY AS mar8,
                MAKEDATE(y, 1) + INTERVAL 10 MONTH AS nov1,
                MAKEDATE(y, 1) + INTERVAL 2 MONTH + INTERVAL 30 DAY AS mar31,
                MAKEDATE(y, 1) + INTERVAL 9 MONTH + INTERVAL 30 DAY AS oct31
           FROM years)
SELECT 1, y, 0, 0, NULL, NULL FROM anchors
UNION ALL
SELECT 2, y, 300, 240,
       TIMESTAMP(nov1 + INTERVAL ((8 - DAYOFWEEK(nov1)) % 7) DAY, '02:00:00'),
       TIMESTAMP(mar8 + INTERVAL ((8 - DAYOFWEEK(mar8)) % 7) DAY, '02:00:00')
  FROM anchors
UNION ALL
SELECT 3, y, -60, -120,
       TIMESTAMP(oct31 - INTERVAL (DAYOFWEEK(oct31) - 1) DAY, '03:00:00'),
       TIMESTAMP(mar31 - INTERVAL (DAYOFWEEK(mar31) - 1) DAY, '02:00:00')
  FROM anchors;

-- Both users have the password SUPER (stored encoded); only ADMIN is a super user.
REPLACE INTO `USER` (USERNAME, Password, usertype)
VALUES ('ADMIN', 'AB2&287XYZ', 'Super'), ('OPERATOR', 'AB2&287XYZ', 'Operator');

-- Tag-list table of collector 1; the program fills it from the source's tags.
CREATE TABLE IF NOT EXISTS G2_V58237_1_TAGS (
    TAG VARCHAR(200) NULL,
    DESCRIPTION VARCHAR(500) NULL,
    UNITS VARCHAR(100) NULL,
    UD1 VARCHAR(100) NULL,
    UD2 VARCHAR(100) NULL,
    UD3 VARCHAR(100) NULL,
    UD4 VARCHAR(100) NULL,
    UD5 VARCHAR(100) NULL
) ENGINE = InnoDB;

-- PLANT1: hourly AVERAGE, 15-minute MAXIMUM, daily TOTAL and hourly TWA, an hourly text (the last
-- operating mode of each hour), one disabled variable and one of the retired collector. Times of day sit on the zero date 1899-12-30.
USE PLANT1;
DELETE FROM Vardesc WHERE Varid BETWEEN 101 AND 199;
INSERT INTO Vardesc (Varid, varnum, name, vartype, units, decplaces, description, scadatag, statistic, scalefactor,
                     SOURCE_CNN_APPROVAL, DEADBAND, FILTERTAG, FILTEROP, FILTERVAL, HIGHRANGE, INTERFACETYPE,
                     LOWRANGE, STARTTIME, STOPTIME, LOCID, G2_Interface_ID, G2_Enabled)
VALUES (101, 1001, 'Feed flow', 'H', 'm3/h', 2, 'Feed flow, hourly average', 'FIC101.PV', 'AVERAGE', 1,
        1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, NULL, NULL, 'PLANT1/FEED', 1, -1),
       (102, 1002, 'Reactor temperature', 'F', 'degC', 1, 'Reactor temperature, 15-minute maximum', 'TI102.PV',
        'MAXIMUM', 1, 1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, NULL, NULL, 'PLANT1/REACTOR', 1, -1),
       (103, 1003, 'Feed volume', 'P', 'm3', 0, 'Feed volume, daily total of the minute volumes', 'FQ103.TOT',
        'TOTAL', 1, 1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, '1899-12-30 00:00:00', '1899-12-30 23:59:00',
        'PLANT1/FEED', 1, -1),
       (104, 1004, 'Tank level', 'H', '%', 2, 'Tank level, hourly time-weighted average', 'LI104.PV', 'TWA', 1,
        1, NULL, NULL, NULL, NULL, 100, 'SAME', 0, NULL, NULL, 'PLANT1/TANK', 1, -1),
       (105, 1005, 'Spare flow', 'H', 'm3/h', 2, 'Not imported: disabled', 'FIC101.PV', 'AVERAGE', 1,
        1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, NULL, NULL, 'PLANT1/FEED', 1, 0),
       (106, 1006, 'Old flow', 'H', 'm3/h', 2, 'Not imported: other collector', 'FIC101.PV', 'AVERAGE', 1,
        1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, NULL, NULL, 'PLANT1/FEED', 2, -1),
       (107, 1007, 'Reactor mode', 'B', '', 0, 'Reactor operating mode, last of each hour', 'EVENTS@@MODE102',
        'LAST', 1, 1, NULL, NULL, NULL, NULL, NULL, 'SAME', NULL, NULL, NULL, 'PLANT1/REACTOR', 1, -1);
REPLACE INTO Settings (Setting, curvalue) VALUES ('LockDate', '2020-01-01 00:00:00');
REPLACE INTO approvalini (id, description) VALUES (0, 'Raw'), (1, 'Collected'), (2, 'Verified'), (3, 'Approved');
REPLACE INTO logbook (id, name) VALUES (1, 'Operations');

-- PLANT2: 4-hour AVERAGE, and a 30-minute LAST read from the source table with a source column.
-- No LockDate row: the program takes 1 January 1970.
USE PLANT2;
DELETE FROM Vardesc WHERE Varid BETWEEN 201 AND 299;
INSERT INTO Vardesc (Varid, varnum, name, vartype, units, decplaces, description, scadatag, statistic, scalefactor,
                     SOURCE_CNN_APPROVAL, INTERFACETYPE, LOCID, G2_Interface_ID, G2_Enabled)
VALUES (201, 2001, 'Header pressure', '4', 'bar', 3, 'Header pressure, 4-hour average', 'PI201.PV', 'AVERAGE', 1,
        1, 'SAME', 'PLANT2/HEADER', 1, -1),
       (202, 2002, 'Unit 1 value', '3', '', 2, 'Unit 1, last value of each half hour', 'HISTORY2::UNIT1@@PV',
        'LAST', 1, 1, 'SAME', 'PLANT2/UNIT1', 1, -1);
REPLACE INTO approvalini (id, description) VALUES (0, 'Raw'), (1, 'Collected'), (2, 'Verified'), (3, 'Approved');

-- Source database: HISTORY (date, tag, value, status) sampled every minute, HISTORY2 (date, source,
-- tag, value) every five minutes, EVENTS (date, tag, text) every 20 minutes, and a tag list.
CREATE DATABASE IF NOT EXISTS V58237SRC CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
GRANT SELECT ON V58237SRC.* TO 'NVXDBA'@'%', 'NVXDBA'@'localhost';
USE V58237SRC;

CREATE TABLE IF NOT EXISTS HISTORY (
    TIMEDATE DATETIME NOT NULL,
    TAG VARCHAR(100) NOT NULL,
    DATA DOUBLE NULL,
    STATUS VARCHAR(10) NULL,
    KEY history_tag_date (TAG, TIMEDATE)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS HISTORY2 (
    TIMEDATE DATETIME NOT NULL,
    SOURCE VARCHAR(100) NOT NULL,
    TAG VARCHAR(100) NOT NULL,
    DATA DOUBLE NULL,
    KEY history2_tag_date (TAG, SOURCE, TIMEDATE)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS EVENTS (
    TIMEDATE DATETIME NOT NULL,
    TAG VARCHAR(100) NOT NULL,
    DATA VARCHAR(100) NULL,
    KEY events_tag_date (TAG, TIMEDATE)
) ENGINE = InnoDB;

CREATE TABLE IF NOT EXISTS TAGS (
    TAGNAME VARCHAR(100) NOT NULL,
    PRIMARY KEY (TAGNAME)
) ENGINE = InnoDB;

SET @demo_end = NOW() - INTERVAL SECOND(NOW()) SECOND;
SET @demo_minutes = 3 * 1440;

-- Replaced in one transaction, so that readers and a concurrent re-run never see a half-filled table.
START TRANSACTION;
DELETE FROM HISTORY;
INSERT INTO HISTORY (TIMEDATE, TAG, DATA, STATUS)
WITH RECURSIVE minutes (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM minutes WHERE n < @demo_minutes - 1),
     stamps AS (
         SELECT @demo_end - INTERVAL n MINUTE AS t,
                TIMESTAMPDIFF(MINUTE, '2000-01-01 00:00:00', @demo_end - INTERVAL n MINUTE) AS m
           FROM minutes)
SELECT t, 'FIC101.PV', ROUND(120 + 30 * SIN(2 * PI() * m / 1440) + 5 * SIN(2 * PI() * m / 37), 4),
       IF(m % 997 = 0, 'BAD', 'GOOD') FROM stamps
UNION ALL
SELECT t, 'TI102.PV', ROUND(65 + 8 * SIN(2 * PI() * m / 1440 - 1) + 2 * SIN(m / 11), 4), 'GOOD' FROM stamps
UNION ALL
SELECT t, 'FQ103.TOT', ROUND(2 + SIN(2 * PI() * m / 1440), 4), 'GOOD' FROM stamps
UNION ALL
-- The level is logged only when it moves: every seventh minute, so time weighting matters.
SELECT t, 'LI104.PV', ROUND(40 + 20 * SIN(2 * PI() * m / 720), 4), 'GOOD' FROM stamps WHERE m % 7 = 0
UNION ALL
SELECT t, 'PI201.PV', ROUND(4.2 + 0.3 * SIN(2 * PI() * m / 240), 4), 'GOOD' FROM stamps;

DELETE FROM HISTORY2;
INSERT INTO HISTORY2 (TIMEDATE, SOURCE, TAG, DATA)
WITH RECURSIVE minutes (n) AS (SELECT 0 UNION ALL SELECT n + 5 FROM minutes WHERE n < @demo_minutes - 5),
     stamps AS (
         SELECT @demo_end - INTERVAL n MINUTE AS t,
                TIMESTAMPDIFF(MINUTE, '2000-01-01 00:00:00', @demo_end - INTERVAL n MINUTE) AS m
           FROM minutes)
SELECT t, 'UNIT1', 'PV', ROUND(10 + 3 * SIN(2 * PI() * m / 360), 4) FROM stamps
UNION ALL
SELECT t, 'UNIT2', 'PV', ROUND(12 + 2 * COS(2 * PI() * m / 360), 4) FROM stamps;

-- The reactor's mode changes every few hours; each text depends only on its minute.
DELETE FROM EVENTS;
INSERT INTO EVENTS (TIMEDATE, TAG, DATA)
WITH RECURSIVE minutes (n) AS (SELECT 0 UNION ALL SELECT n + 20 FROM minutes WHERE n < @demo_minutes - 20),
     stamps AS (
         SELECT @demo_end - INTERVAL n MINUTE AS t,
                TIMESTAMPDIFF(MINUTE, '2000-01-01 00:00:00', @demo_end - INTERVAL n MINUTE) AS m
           FROM minutes)
SELECT t, 'MODE102', ELT(1 + FLOOR(m / 200) % 4, 'RUNNING', 'RUNNING', 'CLEANING', 'STANDBY') FROM stamps;
COMMIT;

REPLACE INTO TAGS (TAGNAME) VALUES ('FIC101.PV'), ('TI102.PV'), ('FQ103.TOT'), ('LI104.PV'), ('PI201.PV'),
                                   ('MODE102');
