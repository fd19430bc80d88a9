#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "cli/save_dialog_core.h"

namespace app {

// The save dialog: the toolkit's own file dialog with an "Advanced" button that opens
// the parameters form of the format the name and type on screen give. The decisions
// (format, backup and restore of the parameters, the extension) are TSaveImageDialogCore's.
class TSaveImageDialog : public QFileDialog {
 public:
  explicit TSaveImageDialog(QWidget* parent = nullptr);

  // The object whose parameters the dialog edits.
  px::TImageIO* AttachedImageIO() const { return fCore.AttachedImageIO; }
  void SetAttachedImageIO(px::TImageIO* io) { fCore.AttachedImageIO = io; }
  // The exact filter text ("JPEG Bitmap (JPG)|*.jpg|...").
  void SetFilter(const QString& filter);
  void SetDefaultExt(const QString& ext) { fCore.DefaultExt = ext.toStdString(); }
  int FilterIndex() const { return fCore.FilterIndex(); }
  void SetFilterIndex(int index);

  // Runs the dialog; true when the user confirmed a name, FileName() then holds it.
  // Raises EIOError without an attached object. Cancel restores the parameters that
  // "Advanced" changed.
  bool Execute();
  QString FileName() const { return fFileName; }
  void SetFileName(const QString& name) { fFileName = name; }

  QPushButton* AdvancedButton() const { return fAdvanced; }
  QLineEdit* NameEdit() const { return fNameEdit; }
  TSaveImageDialogCore& Core() { return fCore; }

  // Lets tests stand in for the user: called instead of showing the dialog, with the
  // dialog's decisions already begun (the hook may call Core().Advanced()).
  std::function<bool(TSaveImageDialog& dialog, QString& fileName)> ExecuteHook;

 protected:
  void accept() override;

 private:
  int SelectedType() const;
  void TypeSelected();
  void NameEdited(const QString& text);
  void UpdateAdvanced();

  TSaveImageDialogCore fCore;
  QPushButton* fAdvanced;
  QLineEdit* fNameEdit;
  QComboBox* fTypeList;
  QStringList fFilters;
  QString fFileName;
  // The name as the user left it when the type list moved: the file dialog swaps any
  // extension for the new type's before our rule runs.
  QString fNameBeforeType;
  bool fRunning = false;
};

}  // namespace app
