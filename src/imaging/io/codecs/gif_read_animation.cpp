// The GIF load of the input/output object: a frame of an animation composed on its
// logical screen.
#include "imaging/io/codecs/gif_format.h"

#include <algorithm>
#include <vector>

#include "platform/numeric.h"

namespace px {

namespace {

TColor AsColor(TRGB c) { return RGBToColor(c.r, c.g, c.b); }

// Takes source's pixels (and alpha) into target, moving the storage when target holds no
// caller's block.
void TakeInto(TPxBitmap& target, TPxBitmap& source, bool move) {
  if (move && !target.EncapsulatedFromTBitmap() && !target.EncapsulatedFromMemory()) {
    source.SwitchTo(target);
  } else {
    target.Assign(source);
  }
}

// A GIF frame's alpha is 0 or 255: its opaque pixels replace the canvas's, exactly. (The
// blended drawing would take 255 as 255/256 and move colours by a step.)
void CopyOpaquePixels(TPxBitmap& frame, TPxBitmap& canvas, int left, int top) {
  TPxBitmap* alpha = frame.AlphaChannel();
  const int width = std::min(frame.Width(), canvas.Width() - left);
  const int height = std::min(frame.Height(), canvas.Height() - top);
  std::vector<TRGB> colors(static_cast<size_t>(std::max(width, 0)));
  const TPxRowWriter canvasRows = canvas.UpdateRows();
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = alpha->ReadRows().Row(y);
    for (int x = 0; x < width; ++x)
      if (a[x] == 255) colors[x] = frame.PixelAsRGB(x, y);
    TRGB* row = canvasRows.RowAs<TRGB>(top + y) + left;
    for (int x = 0; x < width; ++x)
      if (a[x] == 255) row[x] = colors[x];
  }
}

// Back to black and white from a canvas drawn only in black and white. (The general
// conversion thresholds at the picture's average and would turn an all-black one white.)
void ToBlackAndWhite(TPxBitmap& bitmap) {
  TPxBitmap bw;
  bw.SetMinFileSize(bitmap.MinFileSize());
  if (!bw.Allocate(bitmap.Width(), bitmap.Height(), px1g)) return;
  const TPxRowReader rows = bitmap.ReadRows();
  const TPxRowWriter bwRows = bw.WriteRows();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const TRGB* src = rows.RowAs<TRGB>(y);
    uint8_t* row = bwRows.Row(y);
    std::fill(row, row + bw.RowLen(), uint8_t{0});
    for (int x = 0; x < bitmap.Width(); ++x)
      if (21 * src[x].r + 71 * src[x].g + 8 * src[x].b >= 128 * 100)
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  TakeInto(bitmap, bw, true);
}

// Draws frame onto canvas at the frame's place, after the previous frame's disposal; the
// canvas grows to the logical screen and the frame as needed. False when no canvas could
// be had.
struct TComposer {
  TPxBitmap canvas;
  TPxGIFAction previousAction = ioGIF_None;
  TRect previousRect;

  bool Draw(TPxBitmap& frame, TIOParamsVals& p) {
    const TColor background = AsColor(p.GIF_Background);
    if (previousAction == ioGIF_DrawBackground && !canvas.IsEmpty() && !previousRect.IsEmpty()) {
      canvas.FillRect(previousRect.Left, previousRect.Top, previousRect.Right - 1, previousRect.Bottom - 1, background);
      canvas.AlphaChannel()->FillRect(previousRect.Left, previousRect.Top, previousRect.Right - 1,
                                      previousRect.Bottom - 1, 0);
    }
    const int width = std::max(p.GIF_WinWidth, frame.Width());
    const int height = std::max(p.GIF_WinHeight, frame.Height());
    if (canvas.IsEmpty()) {
      canvas.SetMinFileSize(frame.MinFileSize());
      if (!canvas.Allocate(width, height, px24RGB)) return false;
      canvas.Fill(background);
      canvas.AlphaChannel()->Fill(0);
    }
    if (canvas.PixelFormat() != px24RGB) canvas.SetPixelFormat(px24RGB);
    if (canvas.Width() < width || canvas.Height() < height) {
      // Growing only: an earlier frame wider than the screen keeps its columns.
      canvas.Resize(std::max(canvas.Width(), width), std::max(canvas.Height(), height), background, 255, pxhLeft,
                    pxvTop);
    }
    if (frame.HasAlphaChannel()) {
      CopyOpaquePixels(frame, canvas, p.GIF_XPos, p.GIF_YPos);
    } else {
      std::vector<uint8_t*> rows;
      std::vector<int32_t> xLut, yLut;
      frame.RenderToTPxBitmap(canvas, rows, xLut, yLut, nullptr, p.GIF_XPos, p.GIF_YPos, frame.Width(), frame.Height(),
                              0, 0, frame.Width(), frame.Height(), true, false, 255, rfNone, true, pxlNormal);
    }
    frame.MergeAlphaRectTo(canvas, 0, 0, p.GIF_XPos, p.GIF_YPos, frame.Width(), frame.Height());
    canvas.AlphaChannel()->SetFull(false);

    previousRect = TRect{p.GIF_XPos, p.GIF_YPos, p.GIF_XPos + frame.Width(), p.GIF_YPos + frame.Height()};
    previousAction = p.GIF_Action;
    p.GIF_Action = ioGIF_DrawBackground;
    p.GIF_XPos = p.GIF_YPos = 0;
    return true;
  }
};

}  // namespace

int LoadGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                  std::unique_ptr<TPxMask>& AlphaMask) {
  const int64_t start = Stream.Position();
  const int requested = Params.GIF_ImageIndex;
  TComposer composer;
  int count = 0;
  for (int i = 0;; ++i) {
    Stream.SetPosition(start);
    Params.SetImageIndex(i);
    TPxBitmap frame;
    frame.SetMinFileSize(Bitmap.MinFileSize());
    std::unique_ptr<TPxMask> mask;
    DecodeGIFStream(Stream, frame, count, Params, Progress, false, mask, false);
    if (Progress.Aborted()) break;
    if (frame.IsEmpty()) {
      // No such frame: a load that gives no picture is not a success.
      Progress.Fail("GIF: no frame " + std::to_string(i));
      break;
    }
    const TPxPixelFormat format = frame.PixelFormat();

    if (count >= 2) {
      if (mask) mask->CopyToAlphaChannel(frame);
      if (!composer.Draw(frame, Params)) {
        Progress.Fail("GIF: cannot allocate the logical screen");
        break;
      }
      TakeInto(Bitmap, composer.canvas, false);
      AlphaMask = TPxMask::FromAlphaChannel(Bitmap);
      Bitmap.RemoveAlphaChannel(false, clBlack);
      if (format == px1g) {
        ToBlackAndWhite(Bitmap);
      } else if (Bitmap.PixelFormat() != format) {
        Bitmap.SetPixelFormat(format);
      }
    } else {
      TakeInto(Bitmap, frame, true);
      AlphaMask = std::move(mask);
    }
    Progress.Report(static_cast<int>(Trunc(i * (100.0 / count))));
    if (i + 1 >= count || i == requested) break;
  }
  Params.SetImageIndex(requested);
  return count;
}

}  // namespace px
