#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "import/ProgramEntryPoint.h"
#include "setup/Prompts.h"
#include "setup/tests/SetupTesting.h"
#include "target/CommonGlobals.h"
#include "target/tests/TargetDbFixture.h"
#include "ui/testing/GuiTesting.h"

namespace setup::testing {

// The reference target with every key of the program declared, operator messages recorded, and the
// file choosers and connection progress window put back after the test.
class SetupDbFixture : public TargetDbFixture
{
  protected:
    void SetUp() override
    {
        TargetDbFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(importing::startUp(""));
        foundation::AppMsgBox().setPresenter(&presenter);
    }
    void TearDown() override
    {
        setFileChoosers({});
        target::setConnectionProgressFactory({});
        foundation::AppMsgBox().setPresenter(nullptr);
        TargetDbFixture::TearDown();
    }

    std::vector<std::string> prompts() const { return promptsOf(presenter); }

    ui::guitest::RecordingPresenter presenter;
};

} // namespace setup::testing
