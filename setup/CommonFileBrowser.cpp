/*
 * A folder-picking dialog. The caller calls Init, adds patterns with SetFileType, sets StartPath
 * and shows the dialog. On the first show, Form_Load fills the type list and opens the start
 * folder. showFolder lists the subfolders, puts the folder's path in the text box and calls
 * refreshFiles, which lists the files matching the chosen pattern. Save records the text box and
 * the selected file; Cancel restores StartPath and clears the file.
 */
#include "setup/CommonFileBrowser.h"
#include "ui_CommonFileBrowser.h"

#include <QDir>
#include <QFileInfo>

#include "ui/Guarded.h"

namespace setup {

CommonFileBrowser::CommonFileBrowser(QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::CommonFileBrowser>())
{
    m_ui->setupUi(this);
    setObjectName("CommonFileBrowser");
    setWindowTitle("Select the Historical Data Directory");
    // One entry per drive root, which on a Unix-like system is only "/".
    for (const QFileInfo& drive : QDir::drives()) {
        m_ui->lstDrive->addItem(drive.absoluteFilePath());
    }
    ui::connectGuarded(m_ui->cmbType, &QComboBox::currentTextChanged, this, &CommonFileBrowser::refreshFiles);
    ui::connectGuarded(m_ui->lstDir, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // An item's text is relative to m_folder; ".." is resolved to the parent by cleanPath in
        // showFolder.
        showFolder(QDir(m_folder).absoluteFilePath(item->text()));
    });
    ui::connectGuarded(m_ui->lstDrive, &QComboBox::textActivated, this, &CommonFileBrowser::showFolder);
    ui::connectGuarded(m_ui->btnSave, &QPushButton::clicked, this, &CommonFileBrowser::btnSave_Click);
    ui::connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &CommonFileBrowser::reject);
}

// Defined here, where the Ui type is complete, as the std::unique_ptr requires.
CommonFileBrowser::~CommonFileBrowser() = default;

void CommonFileBrowser::Init()
{
    m_patterns.clear();
    m_chosenFile.clear();
}

void CommonFileBrowser::SetFileType(const std::string& pattern)
{
    m_patterns.push_back(pattern);
}

void CommonFileBrowser::showEvent(QShowEvent* event)
{
    // Form_Load runs only on the first show, so later shows keep the lists they already have.
    if (!m_loaded) {
        m_loaded = true;
        ui::runGuarded([this] { Form_Load(); });
    }
    QDialog::showEvent(event);
}

void CommonFileBrowser::Form_Load()
{
    m_selectedPath.clear();
    for (const std::string& p : m_patterns) {
        m_ui->cmbType->addItem(QString::fromStdString(p));
    }
    QString start = QString::fromStdString(StartPath);
    // "/data/" becomes "/data", but the root "/" is kept because its size is 1.
    if (start.size() > 1 && start.endsWith('/')) {
        start.chop(1);
    }
    // Paths such as "//server/share", or any path not starting with '/', are only put into the
    // text box, with no folder listing.
    if (!start.startsWith('/') || start.startsWith("//")) {
        // Not a local path (a network path, say): shown as it is.
        m_ui->txtFile->setText(start);
        return;
    }
    // A start folder that does not exist falls back to the current directory.
    showFolder(QFileInfo::exists(start) ? start : QDir::currentPath());
}

void CommonFileBrowser::showFolder(const QString& folder)
{
    // Folds ".." entries, so "/a/b/.." becomes "/a".
    m_folder = QDir::cleanPath(folder);
    m_ui->lstDir->clear();
    const QDir dir(m_folder);
    // The root has no parent, so it gets no ".." entry.
    if (!dir.isRoot()) {
        m_ui->lstDir->addItem("..");
    }
    m_ui->lstDir->addItems(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name));
    m_ui->txtFile->setText(m_folder);
    refreshFiles();
}

void CommonFileBrowser::refreshFiles()
{
    m_ui->lstFile->clear();
    if (m_folder.isEmpty()) {
        return;
    }
    const QString pattern = m_ui->cmbType->currentText().isEmpty() ? "*.*" : m_ui->cmbType->currentText();
    // "*.*" means every file, also those without a dot.
    const QStringList filters = pattern == "*.*" ? QStringList{"*"} : QStringList{pattern};
    m_ui->lstFile->addItems(QDir(m_folder).entryList(filters, QDir::Files, QDir::Name));
}

void CommonFileBrowser::btnSave_Click()
{
    // Taken from the text box, which the operator may have edited; the chosen file is empty when
    // no file is selected.
    m_selectedPath = m_ui->txtFile->text().toStdString();
    const QListWidgetItem* file = m_ui->lstFile->currentItem();
    m_chosenFile = file ? file->text().toStdString() : "";
    m_result = Save;
    accept();
}

void CommonFileBrowser::reject()
{
    // Cancelling hands back the start path, so the caller sees no change.
    m_selectedPath = StartPath;
    m_chosenFile.clear();
    m_result = Cancel;
    QDialog::reject();
}

} // namespace setup
