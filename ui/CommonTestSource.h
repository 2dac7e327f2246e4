#pragma once

#include <QDialog>

#include <memory>

#include "ui/SourceReadTest.h"

namespace Ui {
class CommonTestSource;
}

namespace ui {

// Reads one value from the configured source by hand: tag, statistic, window and the optional filter,
// range and dead-band settings go into a fresh source value engine, and a message shows the answer.
// Writes nothing anywhere.
class CommonTestSource : public QDialog
{
    Q_OBJECT

  public:
    explicit CommonTestSource(QWidget* parent = nullptr);
    ~CommonTestSource() override;

    // What the boxes hold now.
    SourceReadRequest request(bool textRead) const;

  private:
    void testRead(bool textRead);

    std::unique_ptr<Ui::CommonTestSource> m_ui;
};

} // namespace ui
