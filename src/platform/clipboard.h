#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace px {

// A clipboard format number. Standard formats have fixed numbers; a private format gets
// its number from RegisterFormat.
using TClipboardFormat = uint32_t;

// The device-independent bitmap block: a 40-byte info header, the colour table, the
// rows bottom-up and four unused bytes.
constexpr TClipboardFormat CF_DIB = 8;

// The desktop clipboard as the imaging library uses it: open it, empty it, hand it
// blocks of data, close it. An implementation lives with the window toolkit; tests use
// a fake.
class TPxClipboard {
 public:
  virtual ~TPxClipboard() = default;

  // Opens the clipboard: up to kOpenTries tries, waiting kOpenRetryMs after each failed
  // one. False when every try failed; the clipboard is then untouched.
  bool Open();
  static constexpr int kOpenTries = 10;
  static constexpr int kOpenRetryMs = 20;

  // One try to open the clipboard for this program; false while it is busy.
  virtual bool TryOpen() = 0;
  // Ends the access opened by Open; what was put since becomes what others paste.
  virtual void Close() = 0;
  // Drops everything the clipboard holds. Only while open.
  virtual bool Empty() = 0;
  // Hands block over as data of format. Only while open. False when the clipboard
  // refuses it; the block is then dropped.
  virtual bool SetData(TClipboardFormat format, std::vector<uint8_t> block) = 0;
  // The number of a private format by its name, the same number for the same name
  // during the process's life; 0 when the name cannot be registered.
  virtual TClipboardFormat RegisterFormat(const std::string& name) = 0;

 protected:
  // The pause between two tries of Open.
  virtual void Wait(int milliseconds);
};

// The process's clipboard, set by the application at start-up; nullptr before (and in
// programs without a desktop), where every clipboard operation fails.
TPxClipboard* PxClipboard();
void SetPxClipboard(TPxClipboard* clipboard);

}  // namespace px
