/*
 * Binds the delete and write comment procedures to a connection once, then fills their parameters
 * by position before each call. Connect must run first, because WriteData and deletecmts use the
 * commands it builds.
 */
#include "target/CommentsInt.h"

#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/Procedures.h"

namespace target {

using namespace procedures;

void CommentsInt::Connect(platform::db::Connection& aCnn)
{
    // The order of this list fixes the parameter indexes used below. The audit user is not stored
    // here; it is read fresh on each call.
    m_delete = make(aCnn, "deletecmts", {{"date", Date}, {"varId", Integer}, {"audituser", VarChar, In, 50}});
    m_write =
        make(aCnn,
             "WRITETBL_C",
             {{"date", Date}, {"varId", Integer}, {"comment_in", VarWChar, In, 2000}, {"audittuser", VarChar, In, 50}});
}

void CommentsInt::WriteData(vb::VbDate DateValue, int32_t VarId, const std::string& Comment)
{
    // Indexes 0 to 3 follow Connect's order: date, variable id, comment, audit user.
    m_write.parameter(0) = vb::Variant(DateValue);
    m_write.parameter(1) = vb::Variant(VarId);
    m_write.parameter(2) = vb::Variant(Comment);
    m_write.parameter(3) = vb::Variant(GetAuditUser());
    m_write.execute();
}

void CommentsInt::deletecmts(vb::VbDate DateValue, int32_t VarId)
{
    // The indexes follow deletecmts' list in Connect: date, variable id, audit user.
    m_delete.parameter(0) = vb::Variant(DateValue);
    m_delete.parameter(1) = vb::Variant(VarId);
    m_delete.parameter(2) = vb::Variant(GetAuditUser());
    m_delete.execute();
}

void CommentsInt::Seekcmts(vb::VbDate, int32_t, std::string&, std::string*, vb::VbDate*) {}

} // namespace target
