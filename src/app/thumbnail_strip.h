#pragma once

#include <QImage>
#include <QListWidget>
#include <QTimer>
#include <functional>
#include <vector>

namespace app {

// A horizontal strip with one thumbnail per frame of a multi-frame file. A frame is read
// only when its cell is first painted, one frame per turn of the event loop, so a file
// of a hundred pages shows at once and reads only what the user scrolls to.
class TThumbnailStrip : public QListWidget {
 public:
  // One cell, the frame's picture inside a border on every side.
  static constexpr int kThumbWidth = 175;
  static constexpr int kThumbHeight = 189;
  static constexpr int kBorder = 4;

  // A frame as the loader gives it: a null image when it cannot be read, and how long it
  // stays on screen when the frames are played (milliseconds).
  struct TFrame {
    QImage image;
    int delayMs = 0;
  };
  using TFrameLoader = std::function<TFrame(int index)>;

  explicit TThumbnailStrip(QWidget* parent = nullptr);

  // Empties the strip and forgets the loads not yet done.
  void Clear();
  // Shows count empty cells whose pictures come from loader when they are needed.
  void SetFrames(int count, TFrameLoader loader);
  int FrameCount() const { return count(); }
  // The frame (0 <= index < FrameCount()), read now when it has not been read yet.
  const TFrame& Frame(int index);
  bool IsLoaded(int index) const;
  int LoadedCount() const;

  // For the cell painter: the frame when it is loaded, else null and a load is queued.
  const TFrame* FrameForPaint(int index);

 private:
  enum TState : uint8_t { fsNone, fsQueued, fsLoaded };
  void LoadQueued();

  TFrameLoader fLoader;
  std::vector<TFrame> fFrames;
  std::vector<TState> fStates;
  std::vector<int> fQueue;
  QTimer fLoadTimer;
};

}  // namespace app
