/*
 * Test base that gives each test its own temporary home folder, a fresh fake cloud and reset
 * module state, and captures what the code would show or log. SetUp points the home variable at
 * the folder, resets the app services, installs a presenter that records message prompts, and
 * routes activity lines into two parallel vectors. TearDown removes the fake and the hooks and
 * resets the services again, so no hook outlives its test.
 */
#pragma once

#include "cloud/CloudActivity.h"
#include "cloud/CloudLookupState.h"
#include "cloud/CloudSettings.h"
#include "cloud/CommonVarList.h"
#include "cloud/CsvUpload.h"
#include "cloud/tests/FakeCloud.h"
#include "foundation/AppServices.h"
#include "foundation/MsgBoxPresenter.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cloud::testing {

// Records every message instead of showing it, answering OK.
class RecordingPresenter : public foundation::MsgBoxPresenter
{
  public:
    int32_t show(const foundation::MsgBoxRequest& request) override
    {
        // Only the prompt is kept, and the tests compare whole message texts against it.
        messages.push_back(request.prompt);
        return foundation::NVXmsgBoxHandler::vbOK;
    }
    std::vector<std::string> messages;
};

// A fresh fake cloud, message handler and module state per test; the process folder is a temporary one.
class CloudFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("V58237_HOME", m_home.c_str(), 1);
        foundation::resetAppServices();
        foundation::AppMsgBox().setPresenter(&m_presenter);
        setActivitySink([this](const std::string& text, int level) {
            activity.push_back(text);
            activityLevels.push_back(level);
        });
        // Module state is static and outlives a test, so it is reset here; otherwise one test's
        // lists would leak into the next.
        lookupState() = CloudLookupState{};
        UploadTargets().clear();
        CommonVarList::VarListTable.clear();
        fake = std::make_unique<FakeCloud>();
        settings.CsvExpUrl = FakeCloud::PortalUrl;
        settings.CsvExpUser = "alice@example.test";
        // A space, "&", "=", "+" and a non-ASCII letter exercise the token request's form
        // encoding.
        settings.CsvExpPassword = "pa ss&=+é";
        settings.CsvExpPlant = "Plant X";
        settings.CsvExpPlantId = "OP-X";
        settings.CsvInPath = m_home.string();
        settings.CsvInFileName = "varlist.csv";
    }

    void TearDown() override
    {
        fake.reset();
        setActivitySink({});
        foundation::AppMsgBox().setPresenter(nullptr);
        foundation::resetAppServices();
    }

    std::string writeFile(const std::string& name, const std::string& content)
    {
        const std::string path = m_tmp.file(name);
        writeWholeFile(path, content);
        return path;
    }

    const std::vector<std::string>& messages() const { return m_presenter.messages; }

    std::unique_ptr<FakeCloud> fake;
    CloudSettings settings;
    std::vector<std::string> activity;
    std::vector<int> activityLevels; // of the lines above
    TempFolder m_tmp;
    // Declared after m_tmp so it is initialised from a folder that already exists; members are
    // constructed in declaration order.
    const std::filesystem::path m_home = m_tmp.path();

  private:
    RecordingPresenter m_presenter;
};

} // namespace cloud::testing
