// IPTC-IIM datasets and Photoshop image resource blocks (Adobe's "8BIM" resources).

#include "imaging/io/codecs/iptc.h"

#include <cstring>

#include "platform/byte_order.h"

namespace px {

namespace {

constexpr char kPhotoshopId[] = "Photoshop 3.0";          // followed by a zero byte
constexpr size_t kPhotoshopIdLen = sizeof(kPhotoshopId);  // with the zero
constexpr uint16_t kResourceIPTC = 0x0404;
constexpr uint16_t kResourceResolution = 0x03ED;

// Appends v big-endian, high byte first; PutBE32 calls it twice, high half first, so 0x12345678
// becomes 12 34 56 78.
void PutBE16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}

void PutBE32(std::string& s, uint32_t v) {
  PutBE16(s, static_cast<uint16_t>(v >> 16));
  PutBE16(s, static_cast<uint16_t>(v));
}

// One image resource: where its header and data lie inside the block.
struct TResource {
  uint16_t Id = 0;
  size_t Start = 0;      // the "8BIM" signature
  size_t DataStart = 0;  // the data after the size field
  size_t DataSize = 0;
  // Clamped to the block's size when an odd-sized resource is the last one and its pad byte is
  // missing.
  size_t End = 0;  // after the data and its pad byte
};

// The resources of a Photoshop block, as far as they are well formed.
std::vector<TResource> ListResources(std::span<const uint8_t> b) {
  std::vector<TResource> list;
  if (b.size() < kPhotoshopIdLen || std::memcmp(b.data(), kPhotoshopId, kPhotoshopIdLen) != 0) return list;
  size_t p = kPhotoshopIdLen;
  // 12 is the smallest header: signature 4, id 2, name at least 2, size 4.
  while (p + 12 <= b.size() && std::memcmp(b.data() + p, "8BIM", 4) == 0) {
    TResource r;
    r.Start = p;
    r.Id = static_cast<uint16_t>((b[p + 4] << 8) | b[p + 5]);
    // The name is a Pascal string padded to an even length, its length byte included.
    const size_t nameLen = b[p + 6];
    // Example: a name length of 0 takes 2 bytes, so the size field sits at p + 8. A length of 3
    // takes (3 + 2) & ~1 = 4 bytes, and a length of 4 takes 6.
    size_t q = p + 6 + ((nameLen + 2) & ~size_t{1});
    if (q + 4 > b.size()) break;
    r.DataSize = LoadBE32(b.data() + q);
    r.DataStart = q + 4;
    // Compared by subtraction so that a huge size field cannot overflow DataStart + DataSize.
    if (r.DataSize > b.size() - r.DataStart) break;
    r.End = r.DataStart + r.DataSize + (r.DataSize & 1);
    if (r.End > b.size()) r.End = b.size();
    list.push_back(r);
    p = r.End;
  }
  return list;
}

}  // namespace

// Datasets are parsed into a local list, so records is left untouched whenever false is returned.
bool ParseIPTCRecords(std::span<const uint8_t> data, std::vector<TIPTCRecord>& records) {
  std::vector<TIPTCRecord> out;
  size_t p = 0;
  while (p < data.size() && data[p] == 0x1C) {
    if (p + 5 > data.size()) return false;
    TIPTCRecord r;
    r.Record = data[p + 1];
    r.DataSet = data[p + 2];
    size_t length = (data[p + 3] << 8) | data[p + 4];
    p += 5;
    if (length & 0x8000) {
      // Extended dataset: the low 15 bits count the bytes of the real length.
      const size_t lengthBytes = length & 0x7FFF;
      // More than 8 length bytes would not fit in size_t. A count of 0 gives a zero-length
      // dataset.
      if (lengthBytes > 8 || p + lengthBytes > data.size()) return false;
      length = 0;
      for (size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | data[p + i];
      p += lengthBytes;
    }
    if (length > data.size() - p) return false;
    r.Data.assign(reinterpret_cast<const char*>(data.data() + p), length);
    p += length;
    out.push_back(std::move(r));
  }
  for (; p < data.size(); ++p)
    if (data[p] != 0) break;
  if (out.empty()) return false;
  records = std::move(out);
  return true;
}

std::string BuildIPTCRecords(const std::vector<TIPTCRecord>& records) {
  std::string s;
  for (const TIPTCRecord& r : records) {
    s += '\x1C';
    s += static_cast<char>(r.Record);
    s += static_cast<char>(r.DataSet);
    // Data of 0x8000 bytes or more uses the extended form with four length bytes. Example: 40000
    // bytes are written as 80 04 00 00 9C 40.
    if (r.Data.size() < 0x8000) {
      PutBE16(s, static_cast<uint16_t>(r.Data.size()));
    } else {
      PutBE16(s, 0x8004);
      PutBE32(s, static_cast<uint32_t>(r.Data.size()));
    }
    s += r.Data;
  }
  return s;
}

// Only the first IPTC resource is parsed; any later ones are ignored.
bool ParsePhotoshopIPTC(std::span<const uint8_t> app13, std::vector<TIPTCRecord>& records) {
  for (const TResource& r : ListResources(app13))
    if (r.Id == kResourceIPTC) return ParseIPTCRecords(app13.subspan(r.DataStart, r.DataSize), records);
  return false;
}

// The output keeps the order of the other resources. The new IPTC resource takes the place of the
// first old one, or is appended when there was none. Any further old IPTC resources are dropped.
std::string ReplacePhotoshopIPTC(const std::string& block, const std::vector<TIPTCRecord>& records) {
  const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  std::string out(kPhotoshopId, kPhotoshopIdLen);
  bool placed = false;
  bool any = false;
  auto putIPTC = [&]() {
    const std::string data = BuildIPTCRecords(records);
    out += "8BIM";
    PutBE16(out, kResourceIPTC);
    // The name length byte 0 and its pad byte.
    PutBE16(out, 0);  // empty name, padded
    PutBE32(out, static_cast<uint32_t>(data.size()));
    out += data;
    if (data.size() & 1) out += '\0';
    placed = any = true;
  };
  for (const TResource& r : ListResources(b)) {
    if (r.Id == kResourceIPTC) {
      if (!placed && !records.empty()) putIPTC();
      continue;
    }
    out.append(block, r.Start, r.End - r.Start);
    // Headers and padded data are even in length, so an odd copy means the pad byte was clamped
    // away at the block's end; it is restored here.
    if ((r.End - r.Start) & 1) out += '\0';
    any = true;
  }
  if (!placed && !records.empty()) putIPTC();
  // Without any resource the identifier alone is not returned.
  return any ? out : std::string();
}

bool RewritePhotoshopResolution(std::string& block, int dpiX, int dpiY) {
  const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  for (const TResource& r : ListResources(b)) {
    if (r.Id != kResourceResolution || r.DataSize < 16) continue;
    std::string rec;
    // Values are 16.16 fixed point, so 300 dpi is written as 0x012C0000. Each value is followed by
    // two 16-bit fields set to 1.
    PutBE32(rec, static_cast<uint32_t>(dpiX) << 16);
    PutBE16(rec, 1);
    PutBE16(rec, 1);
    PutBE32(rec, static_cast<uint32_t>(dpiY) << 16);
    PutBE16(rec, 1);
    PutBE16(rec, 1);
    // Exactly 16 bytes are replaced, so the block's size and the offsets of the later resources
    // stay the same.
    block.replace(r.DataStart, 16, rec);
    return true;
  }
  return false;
}

}  // namespace px
