/*
 * Gathers what the program puts on the clipboard into one pending QMimeData between TryOpen and
 * Close, then hands it to the Qt clipboard in one step. TryOpen drops any earlier pending set,
 * Empty starts a fresh empty one, and SetData adds a format, creating the set if Empty was
 * skipped. A bitmap block is checked, wrapped as a BMP file and also offered as a decoded image;
 * any other format needs the number and MIME type that RegisterFormat gave it.
 */
#include "app/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cctype>

#include "imaging/proc/clipboard.h"
#include "platform/byte_order.h"

namespace app {

namespace {

// Registered formats are numbered from here, as the desktop's own registered formats are.
constexpr px::TClipboardFormat kFirstRegistered = 0xC000;

// Writes v little-endian, low byte first, as the BMP file header needs.
void Put32(QByteArray& a, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) a[at + i] = char(v >> (8 * i));
}

}  // namespace

TQtClipboard::TQtClipboard() = default;
TQtClipboard::~TQtClipboard() = default;

bool TQtClipboard::TryOpen() {
  if (fOpen) return false;
  fOpen = true;
  fPending.reset();
  return true;
}

void TQtClipboard::Close() {
  if (!fOpen) return;
  fOpen = false;
  if (!fPending) return;  // nothing was changed
  QClipboard* clipboard = QGuiApplication::clipboard();
  // An Empty with no SetData after it leaves a set with no formats; that clears the desktop
  // clipboard rather than offering an empty set.
  if (fPending->formats().isEmpty()) {
    fPending.reset();
    clipboard->clear();
  } else {
    clipboard->setMimeData(fPending.release());  // the clipboard owns it now
  }
}

bool TQtClipboard::Empty() {
  if (!fOpen) return false;
  fPending = std::make_unique<QMimeData>();
  return true;
}

QByteArray TQtClipboard::BmpFileFromBlock(const std::vector<uint8_t>& block) {
  if (block.size() < 40) return {};
  // Offset 14 of the 40-byte info header holds the bits per pixel.
  const int bits = block[14] | block[15] << 8;
  // Only pixels of 8 bits or fewer have a colour table, at 4 bytes per entry: 8 bits gives 4 << 8
  // = 1024 bytes, 1 bit gives 8 bytes, 24 bits none.
  const int tableBytes = bits <= 8 ? 4 << bits : 0;
  QByteArray file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, uint32_t(14 + block.size()));
  // For 8-bit pixels the rows start at 14 + 40 + 1024 = 1078.
  Put32(file, 10, uint32_t(14 + 40 + tableBytes));  // where the rows start
  file.append(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
  return file;
}

bool TQtClipboard::SetData(px::TClipboardFormat format, std::vector<uint8_t> block) {
  if (!fOpen) return false;
  if (format == px::CF_DIB) {
    if (block.size() < 40 || px::LoadLE32(block.data()) != 40) return false;
    const int32_t width = int32_t(px::LoadLE32(block.data() + 4)), height = int32_t(px::LoadLE32(block.data() + 8));
    const int bits = block[14] | block[15] << 8;
    if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24)) return false;
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, rounded up to 96, so
    // 12 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // Computed in 64 bits so that a huge width or height cannot wrap round and let a short block
    // pass.
    if (40 + (bits <= 8 ? 4u << bits : 0u) + stride * uint64_t(height) > block.size()) return false;
    if (!fPending) fPending = std::make_unique<QMimeData>();
    const QByteArray bmp = BmpFileFromBlock(block);
    block = {};
    fPending->setData("image/bmp", bmp);
    // The same picture for programs that paste images in their own favourite type.
    const QImage image = QImage::fromData(bmp, "BMP");
    if (!image.isNull()) fPending->setImageData(image);
    return true;
  }
  const QString mime = MimeType(format);
  if (mime.isEmpty()) return false;
  if (!fPending) fPending = std::make_unique<QMimeData>();
  fPending->setData(mime, QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size())));
  return true;
}

px::TClipboardFormat TQtClipboard::RegisterFormat(const std::string& name) {
  if (name.empty()) return 0;
  if (auto known = fRegistered.find(name); known != fRegistered.end()) return known->second;
  QString mime;
  if (name == px::kPxBitmapRawFormatName) {
    mime = "application/x-pxbitmap-raw";
  } else {
    std::string tail;
    for (unsigned char c : name) tail += std::isalnum(c) ? char(std::tolower(c)) : '-';
    mime = QString::fromStdString("application/x-" + tail);
  }
  // Numbers follow the registry's size, so each new name gets the next number, and a repeated name
  // returns its first number through the lookup above.
  const px::TClipboardFormat number = kFirstRegistered + px::TClipboardFormat(fRegistered.size());
  fRegistered.emplace(name, number);
  fMimeTypes.emplace(number, mime);
  return number;
}

QString TQtClipboard::MimeType(px::TClipboardFormat format) const {
  const auto found = fMimeTypes.find(format);
  return found == fMimeTypes.end() ? QString() : found->second;
}

}  // namespace app
