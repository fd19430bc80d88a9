/*
 * Shows a horizontal strip of numbered thumbnail cells whose pictures are loaded lazily through a
 * loader the caller supplies. A cell goes from none to queued when the delegate first paints it,
 * and to loaded once LoadQueued or Frame has called the loader. LoadQueued runs from a zero-delay
 * single-shot timer, loads at most one visible frame per run and restarts the timer while the
 * queue holds more, so the event loop keeps turning between loads. Clear and SetFrames drop every
 * frame, state and queued index together.
 */
#include "app/thumbnail_strip.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace app {

namespace {

constexpr int kCaptionHeight = 16;
constexpr int kSpacing = 2;

// Paints a cell: the frame fitted inside the border above its 1-based number; the
// border takes the selection colour.
class TThumbDelegate : public QStyledItemDelegate {
 public:
  explicit TThumbDelegate(TThumbnailStrip* strip) : QStyledItemDelegate(strip), fStrip(strip) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {TThumbnailStrip::kThumbWidth, TThumbnailStrip::kThumbHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QRect cell = option.rect;
    // The whole cell is filled first, so the border left around inner shows the selection colour.
    painter->fillRect(cell, selected ? palette.highlight() : palette.base());
    const QRect inner = cell.adjusted(TThumbnailStrip::kBorder, TThumbnailStrip::kBorder, -TThumbnailStrip::kBorder,
                                      -TThumbnailStrip::kBorder);
    // The caption takes the bottom kCaptionHeight pixels of the inner area, and the picture gets
    // the rest.
    const QRect pictureBox = inner.adjusted(0, 0, 0, -kCaptionHeight);
    painter->fillRect(inner, palette.base());
    if (const TThumbnailStrip::TFrame* frame = fStrip->FrameForPaint(index.row()); frame && !frame->image.isNull()) {
      const QImage& image = frame->image;
      // Scaled to fit and centred: an image of 200 x 100 in a 100 x 60 box becomes 100 x 50,
      // placed 5 pixels down.
      const QSize size = image.size().scaled(pictureBox.size(), Qt::KeepAspectRatio);
      const QRect target(pictureBox.x() + (pictureBox.width() - size.width()) / 2,
                         pictureBox.y() + (pictureBox.height() - size.height()) / 2, size.width(), size.height());
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(target, image);
    }
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(inner.x(), pictureBox.bottom() + 1, inner.width(), kCaptionHeight), Qt::AlignCenter,
                      QString::number(index.row() + 1));
  }

 private:
  TThumbnailStrip* fStrip;
};

}  // namespace

TThumbnailStrip::TThumbnailStrip(QWidget* parent) : QListWidget(parent) {
  setObjectName("ThumbnailStrip");
  setItemDelegate(new TThumbDelegate(this));
  setFlow(QListView::LeftToRight);
  setWrapping(false);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSpacing(kSpacing);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  horizontalScrollBar()->setSingleStep(kThumbWidth / 4);
  // Tall enough for one row of cells, with spacing above and below, the frame and the scroll bar
  // that is always shown.
  setFixedHeight(kThumbHeight + 2 * kSpacing + 2 * frameWidth() + horizontalScrollBar()->sizeHint().height());
  fLoadTimer.setSingleShot(true);
  // With a zero interval the load runs once control returns to the event loop, after the paint
  // that queued the cell.
  fLoadTimer.setInterval(0);
  connect(&fLoadTimer, &QTimer::timeout, this, [this] { LoadQueued(); });
}

void TThumbnailStrip::Clear() {
  fLoadTimer.stop();
  fQueue.clear();
  fFrames.clear();
  fStates.clear();
  fLoader = nullptr;
  clear();
}

void TThumbnailStrip::SetFrames(int count, TFrameLoader loader) {
  Clear();
  fLoader = std::move(loader);
  fFrames.resize(static_cast<size_t>(count));
  fStates.resize(static_cast<size_t>(count), fsNone);
  for (int i = 0; i < count; ++i) addItem(QString());
}

// Frame has no range check, so index must lie within the frames SetFrames made. Without a loader
// the frame stays empty but is still marked loaded.
const TThumbnailStrip::TFrame& TThumbnailStrip::Frame(int index) {
  const size_t i = static_cast<size_t>(index);
  if (fStates[i] != fsLoaded) {
    if (fLoader) fFrames[i] = fLoader(index);
    fStates[i] = fsLoaded;
    // Repaints the cell so that the delegate draws the newly loaded picture.
    viewport()->update(visualRect(model()->index(index, 0)));
  }
  return fFrames[i];
}

bool TThumbnailStrip::IsLoaded(int index) const {
  return index >= 0 && index < static_cast<int>(fStates.size()) && fStates[static_cast<size_t>(index)] == fsLoaded;
}

int TThumbnailStrip::LoadedCount() const {
  return static_cast<int>(std::count(fStates.begin(), fStates.end(), fsLoaded));
}

const TThumbnailStrip::TFrame* TThumbnailStrip::FrameForPaint(int index) {
  if (index < 0 || index >= static_cast<int>(fStates.size())) return nullptr;
  TState& state = fStates[static_cast<size_t>(index)];
  if (state == fsLoaded) return &fFrames[static_cast<size_t>(index)];
  if (state == fsNone) {
    // A cell is queued only once; later paints of a queued cell add nothing.
    state = fsQueued;
    fQueue.push_back(index);
    fLoadTimer.start();
  }
  return nullptr;
}

void TThumbnailStrip::LoadQueued() {
  // A cell scrolled away before its turn goes back to waiting for its next paint.
  while (!fQueue.empty()) {
    const int index = fQueue.front();
    fQueue.erase(fQueue.begin());
    if (fStates[static_cast<size_t>(index)] != fsQueued) continue;
    if (!visualRect(model()->index(index, 0)).intersects(viewport()->rect())) {
      fStates[static_cast<size_t>(index)] = fsNone;
      continue;
    }
    Frame(index);
    // One load per timer run, so a slow loader holds up the event loop for only one frame at a
    // time.
    break;
  }
  if (!fQueue.empty()) fLoadTimer.start();
}

}  // namespace app
