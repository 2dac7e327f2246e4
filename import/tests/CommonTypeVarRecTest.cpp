/*
 * Tests the variable record's setters: how the type, interface type and start/stop values combine
 * into window minutes, and how the other setters normalise what they store.
 */
#include "import/CommonTypeVarRec.h"

#include <gtest/gtest.h>

using importing::CommonTypeVarRec;
using vb::Variant;

namespace {

Variant timeOfDay(int h, int m)
{
    return Variant(vb::VbDate(vb::timeSerial(h, m, 0)));
}

} // namespace

TEST(CommonTypeVarRec, StartAndStopMinutesFollowTypeAndInterfaceType)
{
    struct Case
    {
        const char* name;
        const char* type;
        Variant interfaceType;
        Variant start, stop;
        int32_t startMinutes, stopMinutes;
    };
    // An 18:00 stop with SAME gives 18*60+1 = 1081, and "other" moves it a day on to 2521. With
    // Null times the window is the whole day, even without SAME. An hourly start past the hour
    // gives 0, and the stop is capped at 60. A value carrying a calendar date gives 0, and text
    // such as "00:05" is read as a time.
    const Case cases[] = {
        {"daily SAME 06:00-18:00", "P", Variant("SAME"), timeOfDay(6, 0), timeOfDay(18, 0), 360, 1081},
        {"daily next day 06:00-18:00", "P", Variant("other"), timeOfDay(6, 0), timeOfDay(18, 0), 360, 2521},
        {"daily stop 23:59", "P", Variant("same"), timeOfDay(0, 0), timeOfDay(23, 59), 0, 1440},
        {"daily stop Null", "P", Variant("Same"), Variant(vb::Null), Variant(vb::Null), 0, 1440},
        {"daily next day without times: the whole day",
         "P",
         Variant(vb::Null),
         Variant(vb::Null),
         Variant(vb::Null),
         0,
         1440},
        {"hourly 00:15-00:45", "H", Variant("SAME"), timeOfDay(0, 15), timeOfDay(0, 45), 15, 45},
        {"hourly stop capped", "H", Variant("SAME"), timeOfDay(0, 15), timeOfDay(2, 0), 15, 60},
        {"hourly start past the slot gives 0", "H", Variant("SAME"), timeOfDay(1, 30), Variant(vb::Null), 0, 60},
        {"a calendar date gives 0",
         "P",
         Variant("SAME"),
         Variant(vb::makeDate(2024, 3, 1, 6)),
         Variant(vb::Null),
         0,
         1440},
        {"time text", "F", Variant("SAME"), Variant("00:05"), Variant("00:10"), 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonTypeVarRec rec;
        rec.Vartype(c.type);
        rec.InterfaceType(c.interfaceType);
        rec.StartTime(c.start);
        rec.StopTime(c.stop);
        EXPECT_EQ(rec.gStartTimeMinutes(), c.startMinutes);
        EXPECT_EQ(rec.gStopTimeMinutes(), c.stopMinutes);
    }
}

TEST(CommonTypeVarRec, SettersNormaliseStoredValues)
{
    CommonTypeVarRec rec;
    // Both a zero and a Null factor read back as 1, and the text "2.5" is converted.
    rec.ScadaFactor(Variant(0.0));
    EXPECT_EQ(rec.gScadaFactor(), 1);
    rec.ScadaFactor(Variant(vb::Null));
    EXPECT_EQ(rec.gScadaFactor(), 1);
    rec.ScadaFactor(Variant("2.5"));
    EXPECT_EQ(rec.gScadaFactor(), 2.5);
    // Null or non-numeric decimals give 5. 1e12 is clamped to 32767, the int16 maximum.
    rec.DecPlaces(Variant(vb::Null));
    EXPECT_EQ(rec.gDecPlaces(), 5);
    rec.DecPlaces(Variant("abc"));
    EXPECT_EQ(rec.gDecPlaces(), 5);
    rec.DecPlaces(Variant(1e12));
    EXPECT_EQ(rec.gDecPlaces(), 32767) << "clamped, not overflowed";
    rec.DecPlaces(Variant(int32_t(2)));
    EXPECT_EQ(rec.gDecPlaces(), 2);
    rec.ScadaTag(Variant("  history@@FLOW1 "));
    EXPECT_EQ(rec.gScadaTag(), "history@@FLOW1");
    rec.ScadaStat(Variant("average"));
    EXPECT_EQ(rec.gScadaStat(), "AVERAGE");
    rec.Name(Variant(vb::Null));
    EXPECT_EQ(rec.gName(), "");
    rec.FilterValue(Variant("x"));
    EXPECT_EQ(rec.gFilterValue(), 0);
    rec.Number(Variant("42"));
    EXPECT_EQ(rec.gNumber(), 42);
}
