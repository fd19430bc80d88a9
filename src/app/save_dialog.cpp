#include "app/save_dialog.h"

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
  connect(this, &QFileDialog::filterSelected, this, [this](const QString& f) { TypeSelected(f); });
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

void TSaveImageDialog::TypeSelected(const QString& filter) {
  if (!fRunning || !fNameEdit) return;
  const int index = static_cast<int>(fFilters.indexOf(filter)) + 1;
  const std::string shown = fCore.TypeChanged(index, fNameEdit->text().toStdString());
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
  const QString final = QString::fromStdString(fCore.Accept(path.toStdString()));
  if (final != path) {
    // The dialog asks before replacing the file that will really be written.
    const QSignalBlocker quiet(fNameEdit);
    fNameEdit->setText(QFileInfo(final).fileName());
  }
  QFileDialog::accept();
}

bool TSaveImageDialog::Execute() {
  const int index = std::max(1, static_cast<int>(fFilters.indexOf(selectedNameFilter())) + 1);
  fCore.Begin(fFileName.toStdString(), index);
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
