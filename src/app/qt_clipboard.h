#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "platform/clipboard.h"

namespace app {

// The desktop clipboard through Qt. What is put between Open and Close is gathered and
// handed to the desktop on Close, replacing what it held:
// - a bitmap block (CF_DIB) is offered as "image/bmp", the block behind a 14-byte file
//   header, and as an image (Qt offers it as "image/png" and in its other image types),
//   so that image editors, office suites and chat windows paste it;
// - a private format travels under its own MIME type: "PXBITMAP RAW FORMAT" as
//   "application/x-pxbitmap-raw", any other name as "application/x-" and the name in
//   lower case with dashes.
// The desktop asks this process for the data while it owns the clipboard.
class TQtClipboard : public px::TPxClipboard {
 public:
  TQtClipboard();
  ~TQtClipboard() override;

  // Fails only while this process already has it open: Qt serialises all other access.
  bool TryOpen() override;
  void Close() override;
  bool Empty() override;
  // Refuses a block while closed, an unknown format, and a bitmap block whose header is
  // not a 40-byte info header or which is shorter than its header says.
  bool SetData(px::TClipboardFormat format, std::vector<uint8_t> block) override;
  px::TClipboardFormat RegisterFormat(const std::string& name) override;

  // The MIME type of a registered format; empty for an unknown number.
  QString MimeType(px::TClipboardFormat format) const;
  // A bitmap block as a BMP file: the 14-byte file header, then the block; empty for a
  // block shorter than its header.
  static QByteArray BmpFileFromBlock(const std::vector<uint8_t>& block);

 private:
  bool fOpen = false;
  std::unique_ptr<QMimeData> fPending;  // set once the clipboard was emptied or given data
  std::map<std::string, px::TClipboardFormat> fRegistered;
  std::map<px::TClipboardFormat, QString> fMimeTypes;
};

}  // namespace app
