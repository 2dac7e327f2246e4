#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/ProgramEntryPoint.h"
#include "import/RunWindows.h"
#include "setup/ConfigPassword.h"
#include "setup/Prompts.h"
#include "ui/InteractiveProgram.h"
#include "ui/testing/GuiTesting.h"

namespace setup::testing {

// The prompts of the recorded operator messages, in order.
inline std::vector<std::string> promptsOf(const ui::guitest::RecordingPresenter& presenter)
{
    std::vector<std::string> out;
    for (const auto& m : presenter.messages) {
        out.push_back(m.prompt);
    }
    return out;
}

// A fresh application folder with the program's keys declared, operator messages and plain boxes
// recorded, and the windows of an interactive program behind the run seams (help pages, the real
// password form).
struct SetupFixture : ::testing::Test
{
    ui::guitest::AppFolder folder;
    ui::guitest::RecordingPresenter presenter;
    std::vector<std::string> plainMessages;

    void SetUp() override
    {
        importing::setRunWindowFactories({});
        ui::installRunWindows();
        installConfigPasswordForm();
        setPlainMessage([this](const std::string& prompt, const std::string&) { plainMessages.push_back(prompt); });
    }

    void TearDown() override
    {
        setPlainMessage({});
        setFileChoosers({});
        importing::setRunWindowFactories({});
    }

    std::vector<std::string> prompts() const { return promptsOf(presenter); }

    // Starts the program again over the same folder: the tree then holds what the file holds.
    void restartProgram()
    {
        foundation::resetAppServices();
        foundation::AppMsgBox().setPresenter(&presenter);
        ASSERT_TRUE(importing::startUp(""));
    }

    std::string configFile() const { return folder.path() + "/v58237.xml"; }
};

inline std::string item(const std::string& key)
{
    return foundation::AppConfig().item(key);
}

inline void store(const std::string& key, const std::string& value)
{
    foundation::AppConfig().setItem(key, value);
}

template <class T> T* child(QWidget* w, const char* name)
{
    T* found = w->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QLineEdit* box(QWidget* form, const char* name)
{
    return child<QLineEdit>(form, name);
}

// The text a line edit shows.
inline std::string shown(QWidget* form, const char* name)
{
    return box(form, name)->text().toStdString();
}

// Clicks the named button as an operator does.
inline void click(QWidget* form, const char* name)
{
    QTest::mouseClick(child<QAbstractButton>(form, name), Qt::LeftButton);
}

} // namespace setup::testing
