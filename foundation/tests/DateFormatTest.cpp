/*
 * Checks date formatting, the en-US general and short texts, and month-first parsing against fixed
 * tables. It then checks that formatted texts parse back to the same serial.
 */
#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbError.h"

#include <gtest/gtest.h>

using namespace vb;

TEST(DateFormat, EveryPatternTheSystemUses)
{
    // Month and day are single digits, so zero padding and month-first order show in every
    // pattern.
    const VbDate d = makeDate(2024, 3, 5, 14, 7, 9);
    struct Case
    {
        const char* pattern;
        VbDate date;
        const char* expected;
    };
    // After hh, mm reads as minutes, and AMPM gives a 12-hour clock where hour 0 is 12 AM. A
    // fraction of a second rounds, so 0.6 second past 14:07:09 shows 14:07:10, and 86399.6 seconds
    // into 31 Dec 2024 rolls into 2025. The serial -1.25 is day -1 (1899-12-29) plus a forward
    // quarter day (06:00).
    const Case cases[] = {
        {"mm/dd/yyyy HH:nn:ss", d, "03/05/2024 14:07:09"},
        {"mm/dd/yyyy hh:nn", d, "03/05/2024 14:07"},
        {"mm/dd/yyyy hh:mm:ss", d, "03/05/2024 14:07:09"},
        {"MM-dd-yyyy HH:mm:ss", d, "03-05-2024 14:07:09"},
        {"mm_dd_yyyy__hh_nn_ss", d, "03_05_2024__14_07_09"},
        {"hh:mm:ss", d, "14:07:09"},
        {"dd-mmm-yyyy hh:mm:ss AMPM", d, "05-Mar-2024 02:07:09 PM"},
        {"dd-mmm-yyyy hh:mm:ss AMPM", makeDate(2024, 3, 5, 0, 7, 9), "05-Mar-2024 12:07:09 AM"},
        {"yyyy-mm-dd hh:mm:ss", d, "2024-03-05 14:07:09"},
        {"d-mmm-yy hh:mm:ss", d, "5-Mar-24 14:07:09"},
        {"yyyy/m/d h:nn", makeDate(2024, 3, 5, 6, 15), "2024/3/5 6:15"},
        {"yyyy-mm-ddThh:mm:ssZ", d, "2024-03-05T14:07:09Z"},
        {"yyyymmdd", d, "20240305"},
        {"mmmm dddd ddd", d, "March Tuesday Tue"},
        {"h:nn am/pm", d, "2:07 pm"},
        {"h:nn AM/PM", makeDate(2024, 3, 5, 12, 0), "12:00 PM"},
        {"hh:nn:ss", VbDate(d.serial + 0.6 / 86400), "14:07:10"},
        {"MM-dd-yyyy HH:mm:ss", VbDate(makeDate(2024, 12, 31).serial + 86399.6 / 86400), "01-01-2025 00:00:00"},
        {"yyyy-mm-dd hh:mm:ss", VbDate(-1.25), "1899-12-29 06:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDate(c.date, c.pattern), c.expected);
    }
}

TEST(DateFormat, GeneralAndShortDateTextsAreEnUs)
{
    struct Case
    {
        const char* name;
        VbDate date;
        const char* general;
        const char* shortText;
    };
    // Serial 0 is 12/30/1899; the general text drops a midnight time or a day-zero date, while the
    // short text keeps the date.
    const Case cases[] = {
        {"date and time", makeDate(2024, 3, 5, 14, 7, 9), "3/5/2024 2:07:09 PM", "3/5/2024"},
        {"midnight leaves the time out", makeDate(2024, 3, 5), "3/5/2024", "3/5/2024"},
        {"day zero leaves the date out", VbDate(0.25), "6:00:00 AM", "12/30/1899"},
        {"the zero date", VbDate(0), "12:00:00 AM", "12/30/1899"},
        {"negative serial", VbDate(-1.25), "12/29/1899 6:00:00 AM", "12/29/1899"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GeneralDateText(c.date), c.general);
        EXPECT_EQ(ShortDateText(c.date), c.shortText);
    }
}

TEST(DateFormat, ParsesTheTextsTheSystemReadsMonthFirst)
{
    const VbDate d = makeDate(2024, 3, 5, 14, 7, 9);
    struct Case
    {
        const char* text;
        VbDate expected;
    };
    // The two-digit year pivot lies between 29 (2029) and 30 (1930). A text holding only a time
    // gives a day-zero serial, and outer spaces and # marks are dropped. Fractional seconds are
    // kept.
    const Case cases[] = {
        {"03-05-2024 14:07:09", d},
        {"3/5/2024 2:07:09 PM", d},
        {"3/5/2024 2:07:09PM", d},
        {"3/5/2024 2:07 pm", makeDate(2024, 3, 5, 14, 7)},
        {"3/5/2024 12:30 AM", makeDate(2024, 3, 5, 0, 30)},
        {"2024-03-05 14:07:09", d},
        {"03-05-24 14:07:09", d},
        {"03-05-29", makeDate(2029, 3, 5)},
        {"03-05-30", makeDate(1930, 3, 5)},
        {"05-Mar-2024 02:07:09 PM", d},
        {"5-mar-24 14:07:09", d},
        {"March-05-2024", makeDate(2024, 3, 5)},
        {"14:07:09", VbDate(timeSerial(14, 7, 9))},
        {"6:15 AM", VbDate(timeSerial(6, 15, 0))},
        {"3/5/2024", makeDate(2024, 3, 5)},
        {"  #3/5/2024 14:07:09#  ", d},
        {"2024-03-05 14:07:09.250", VbDate(d.serial + 0.25 / 86400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VbDate got;
        ASSERT_TRUE(TryParseDate(c.text, got));
        // A tolerance of 1e-9 of a day allows for rounding in the summed serial.
        EXPECT_NEAR(got.serial, c.expected.serial, 1e-9);
    }
}

TEST(DateFormat, RejectsTextsThatAreNoDates)
{
    // Impossible months, days, hours and minutes are rejected, as are 13 PM, trailing words, mixed
    // separators, a meridiem before the time, and bare numbers.
    for (const char* text : {"",
                             "   ",
                             "abc",
                             "13/5/2024",
                             "2/30/2024",
                             "3/5",
                             "3/5/2024 25:00",
                             "3/5/2024 13:00 PM",
                             "3/5/2024 10:60",
                             "1.5",
                             "45356",
                             "3/5/2024 x",
                             "#",
                             "3-5/2024",
                             "PM 2:07"}) {
        SCOPED_TRACE(text);
        VbDate got;
        EXPECT_FALSE(TryParseDate(text, got));
    }
    try {
        ParseDate("tomorrow");
        FAIL();
    } catch (const VbError& e) {
        // ParseDate raises 13 where TryParseDate would return false.
        EXPECT_EQ(e.number, 13);
    }
}

TEST(DateFormat, FormattedTextsParseBack)
{
    const VbDate d = makeDate(2031, 12, 24, 23, 59, 58);
    for (const char* pattern :
         {"MM-dd-yyyy HH:mm:ss", "mm/dd/yyyy hh:mm:ss", "dd-mmm-yyyy hh:mm:ss AMPM", "yyyy-mm-dd hh:mm:ss"}) {
        SCOPED_TRACE(pattern);
        // Exact equality can hold because d has whole seconds and every pattern carries them.
        EXPECT_EQ(ParseDate(FormatDate(d, pattern)).serial, d.serial);
    }
    EXPECT_EQ(ParseDate(GeneralDateText(d)).serial, d.serial);
}
