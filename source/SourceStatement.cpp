#include "source/SourceStatement.h"

#include "source/SourceSettings.h"

namespace source {

std::string dateMarker(int dbmsType)
{
    return dbmsType == dbms::Citect ? "dbo.ToBigInt(?)" : "?";
}

vb::Variant dateParameter(int dbmsType, vb::VbDate date)
{
    switch (dbmsType) {
    case dbms::Citect:
        return vb::Variant(vb::FormatDate(date, "yyyy-mm-dd hh:mm:ss"));
    case dbms::Ip21:
        return vb::Variant(vb::FormatDate(date, "d-mmm-yy hh:mm:ss"));
    default:
        return vb::Variant(vb::roundToSecond(date));
    }
}

} // namespace source
