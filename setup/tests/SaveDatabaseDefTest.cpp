/*
 * Tests the dialog that chooses the folder and name of a database-definition file, and the folder
 * browser it opens. The first test checks the static helpers that complete a typed name and a
 * typed location. It then drives the dialog through Save and Cancel and shows that a later dialog
 * in the same run offers the last name. The second test opens the browser from Browse, inspects
 * its path, filter and listing, and picks a subfolder; it also checks Cancel on a path that is not
 * local. A screenshot test renders both windows.
 */
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/vb/AppInfo.h"
#include "setup/CommonFileBrowser.h"
#include "setup/frmSaveDatabaseDef.h"
#include "setup/tests/SetupTesting.h"

using namespace setup;
using namespace setup::testing;

namespace {

using SaveDefinition = SetupFixture;

} // namespace

TEST_F(SaveDefinition, SaveCompletesTheFolderAndName)
{
    struct Case
    {
        const char* typed;
        const char* saved;
    };
    // The ".xml" check is case-sensitive, so "defs.XML" gets a second suffix. A name that is only
    // ".xml" also gets one. An empty name falls back to the default file name.
    for (const Case& c : {Case{"defs", "defs.xml"},
                          Case{"defs.XML", "defs.XML.xml"},
                          Case{"a.xml", "a.xml"},
                          Case{".xml", ".xml.xml"},
                          Case{"ab", "ab.xml"},
                          Case{"", "V58237DatabaseDef.xml"}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(frmSaveDatabaseDef::savedFileName(c.typed), c.saved);
    }
    // An empty location falls back to the application path. A trailing slash is added only when it
    // is missing, so "/data/out/" is not doubled.
    EXPECT_EQ(frmSaveDatabaseDef::savedLocation(""), vb::AppInfo::path() + "/");
    EXPECT_EQ(frmSaveDatabaseDef::savedLocation("/data/out"), "/data/out/");
    EXPECT_EQ(frmSaveDatabaseDef::savedLocation("/data/out/"), "/data/out/");

    frmSaveDatabaseDef dialog;
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtFileName")->text(), "V58237DatabaseDef.xml");
    // A new dialog shows the fixture's application folder as its location.
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtLocation")->text().toStdString(), folder.path());
    // With the location cleared, Save must fall back to the application path, which here is the
    // fixture's folder plus a slash.
    child<QLineEdit>(&dialog, "txtLocation")->setText("");
    child<QLineEdit>(&dialog, "txtFileName")->setText("tags");
    click(&dialog, "btnSave");
    EXPECT_EQ(dialog.Result(), frmSaveDatabaseDef::Save);
    EXPECT_EQ(dialog.location(), folder.path() + "/");
    EXPECT_EQ(dialog.fileName(), "tags.xml");

    frmSaveDatabaseDef again; // within one run it offers what was used last
    EXPECT_EQ(again.fileName(), "tags.xml");
    // Rejecting the dialog, as its close box or Escape does, reports Cancel.
    again.reject();
    EXPECT_EQ(again.Result(), frmSaveDatabaseDef::Cancel);
}

TEST_F(SaveDefinition, BrowseOpensTheFolderBrowserOnTheLocation)
{
    const std::string sub = folder.path() + "/defs";
    std::filesystem::create_directories(sub + "/inner");
    std::ofstream(sub + "/a.xml") << "x";
    std::ofstream(sub + "/notes") << "x";
    frmSaveDatabaseDef dialog;
    child<QLineEdit>(&dialog, "txtLocation")->setText(QString::fromStdString(sub + "/"));
    std::vector<std::string> files;
    // The browser runs modally inside the Browse click, so the checks are registered before the
    // click at the end and run once the browser is shown.
    ui::guitest::whenModalShown([&](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "CommonFileBrowser");
        // The browser shows the start path without its trailing slash.
        EXPECT_EQ(child<QLineEdit>(modal, "txtFile")->text().toStdString(), sub);
        EXPECT_EQ(child<QComboBox>(modal, "cmbType")->currentText(), "*.*");
        auto* list = child<QListWidget>(modal, "lstFile");
        for (int i = 0; i < list->count(); ++i) {
            files.push_back(list->item(i)->text().toStdString());
        }
        // The second file type narrows the list from the two files to one.
        child<QComboBox>(modal, "cmbType")->setCurrentIndex(1);
        EXPECT_EQ(list->count(), 1);
        auto* dirs = child<QListWidget>(modal, "lstDir");
        // Activating "inner" enters that folder. Save then returns its path, without a trailing
        // slash, to the dialog's location box.
        emit dirs->itemActivated(dirs->findItems("inner", Qt::MatchExactly).value(0));
        click(modal, "btnSave");
    });
    click(&dialog, "btnBrowse");
    // Captured under "*.*": both files are listed, and the subfolder "inner" is not among the
    // files.
    EXPECT_EQ(files, (std::vector<std::string>{"a.xml", "notes"}));
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtLocation")->text().toStdString(), sub + "/inner");

    // Cancel keeps the location; a path that is not local is only shown.
    CommonFileBrowser browser;
    // Cancel leaves SelectedPath equal to the start path, trailing slash included, while the box
    // shows it without the slash.
    browser.StartPath = "//server/share/";
    ui::guitest::whenModalShown([&](QWidget* modal) {
        EXPECT_EQ(child<QLineEdit>(modal, "txtFile")->text(), "//server/share");
        click(modal, "btnCancel");
    });
    browser.exec();
    EXPECT_EQ(browser.SelectedPath(), "//server/share/");
    EXPECT_EQ(browser.result(), CommonFileBrowser::Cancel);
}

TEST(Screenshots, SaveDatabaseDef)
{
    ui::guitest::AppFolder folder;
    frmSaveDatabaseDef dialog;
    // Widens the dialog to at least 560 pixels and keeps the height it asks for.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(560, 0)));
    ui::guitest::screenshot(&dialog, "save-database-def");
    CommonFileBrowser browser;
    browser.StartPath = folder.path();
    // Both file types are registered in this order, so the filter box holds two entries.
    browser.SetFileType("*.*");
    browser.SetFileType("*.xml");
    browser.show();
    ui::guitest::screenshot(&browser, "common-file-browser");
}
