/*
 * Gives the CSV catalogue a last-run store that declines every call, and has the CSV value writer
 * pass each value with the record's type, id, approval, source tag, stop-time minutes and
 * statistic.
 */
#include "import/CsvCatalogue.h"

#include "import/CommonFacilityWriterCSV.h"
#include "import/CommonTypeVarRec.h"

namespace importing {

bool CsvCatalogue::PersistLastRunDate(int32_t, const std::string&, vb::VbDate)
{
    return false;
}

bool CsvValueWriter::write(const CommonTypeVarRec& record, vb::VbDate date, double value, const std::string& text)
{
    // A null pointer and an empty VbDate fill the seventh and last arguments; the writer's result
    // is returned unchanged.
    return m_writer->WriteToKestDRAV(record.gVarType(),
                                     record.gID(),
                                     date,
                                     value,
                                     text,
                                     record.gDataApproval(),
                                     nullptr,
                                     record.gScadaTag(),
                                     record.gStopTimeMinutes(),
                                     record.gScadaStat(),
                                     vb::VbDate());
}

} // namespace importing
