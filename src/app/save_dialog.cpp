#include "app/save_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#include "app/open_dialog.h"

namespace app {

TSaveImageDialog::TSaveImageDialog(QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog, true);  // the button lives inside the dialog
  setOption(QFileDialog::HideNameFilterDetails, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowTitle("Save");
  setSizeGripEnabled(true);
  fNameEdit = findChild<QLineEdit*>("fileNameEdit");
  fTypeList = findChild<QComboBox*>("fileTypeCombo");
  fAdvanced = new QPushButton("Advanced", this);
  fAdvanced->setObjectName("AdvancedButton");
  fAdvanced->setAutoDefault(false);
  fAdvanced->setEnabled(false);
  if (auto* buttons = findChild<QDialogButtonBox*>("buttonBox"))
    buttons->addButton(fAdvanced, QDialogButtonBox::ActionRole);
  connect(fAdvanced, &QPushButton::clicked, this, [this] {
    fCore.NameChanged(fNameEdit ? fNameEdit->text().toStdString() : "");
    fCore.Advanced();
  });
  // The list's index changes before the dialog's own handling of the new type rewrites
  // the name, so the name is noted first.
  if (fTypeList && fNameEdit)
    connect(fTypeList, &QComboBox::currentIndexChanged, this, [this] { fNameBeforeType = fNameEdit->text(); });
  connect(this, &QFileDialog::filterSelected, this, [this] { TypeSelected(); });
  if (fNameEdit) connect(fNameEdit, &QLineEdit::textChanged, this, [this](const QString& t) { NameEdited(t); });
}

void TSaveImageDialog::SetFilter(const QString& filter) {
  fCore.SetFilter(filter.toStdString());
  fFilters = NameFiltersFromText(filter);
  setNameFilters(fFilters);
}

void TSaveImageDialog::SetFilterIndex(int index) {
  if (index >= 1 && index <= fFilters.size()) selectNameFilter(fFilters[index - 1]);
}

int TSaveImageDialog::SelectedType() const {
  // The list shows the descriptions alone, so the position is what identifies the type.
  if (fTypeList) return fTypeList->currentIndex() + 1;
  return std::max(1, static_cast<int>(fFilters.indexOf(selectedNameFilter())) + 1);
}

void TSaveImageDialog::TypeSelected() {
  if (!fRunning || !fNameEdit) return;
  const int index = SelectedType();
  const QString before = fTypeList ? fNameBeforeType : fNameEdit->text();
  const std::string shown = fCore.TypeChanged(index, before.toStdString());
  if (fNameEdit->text().toStdString() != shown) {
    const QSignalBlocker quiet(fNameEdit);
    fNameEdit->setText(QString::fromStdString(shown));
  }
  UpdateAdvanced();
}

void TSaveImageDialog::NameEdited(const QString& text) {
  if (!fRunning) return;
  fCore.NameChanged(text.toStdString());
  UpdateAdvanced();
}

void TSaveImageDialog::UpdateAdvanced() { fAdvanced->setEnabled(fCore.AdvancedEnabled()); }

void TSaveImageDialog::accept() {
  const QString typed = fNameEdit ? fNameEdit->text().trimmed() : QString();
  const QString path = typed.isEmpty() ? QString() : QDir(directory()).absoluteFilePath(typed);
  // A folder or nothing: the dialog's own handling (it opens the folder).
  if (path.isEmpty() || QFileInfo(path).isDir()) {
    QFileDialog::accept();
    return;
  }
  // Selecting the final name makes the dialog ask before replacing the file that will
  // really be written, and makes it take the typed name even after the edit was emptied
  // and typed again (it would otherwise take the folder).
  selectFile(QString::fromStdString(fCore.Accept(path.toStdString())));
  QFileDialog::accept();
}

bool TSaveImageDialog::Execute() {
  fCore.Begin(fFileName.toStdString(), SelectedType());
  fRunning = true;
  bool ok;
  QString name = fFileName;
  if (ExecuteHook) {
    ok = ExecuteHook(*this, name);
    if (ok) name = QString::fromStdString(fCore.Accept(name.toStdString()));
  } else {
    if (!fFileName.isEmpty()) selectFile(fFileName);
    UpdateAdvanced();
    ok = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
    if (ok) name = selectedFiles().first();
  }
  fRunning = false;
  if (ok) {
    fFileName = name;
  } else {
    fCore.Cancel();
  }
  return ok;
}

}  // namespace app
