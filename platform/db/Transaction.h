#pragma once

// Rolls back unless committed:
//   platform::db::Transaction tx(cnn);
//   cnn.execute(...); cnn.execute(...);
//   tx.commit();

#include "platform/db/Connection.h"

namespace platform::db {

class Transaction
{
  public:
    explicit Transaction(Connection& cnn)
        : m_cnn(&cnn)
    {
        cnn.beginTrans();
    }
    ~Transaction()
    {
        if (m_cnn) {
            try {
                m_cnn->rollbackTrans();
            } catch (const DbError&) {
                // A lost connection has rolled back on the server already.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        Connection* cnn = m_cnn;
        m_cnn = nullptr;
        cnn->commitTrans();
    }

  private:
    Connection* m_cnn;
};

} // namespace platform::db
