// Build tool: renders the program's icon into a hicolor icon theme folder,
//   tint-roulette-icons FOLDER SIZE...
// writing FOLDER/SIZExSIZE/apps/tint-roulette.png for each size.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "app/icons.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tint-roulette-icons FOLDER SIZE...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "tint-roulette-icons: bad size '%s'\n", argv[i]);
      return 2;
    }
    const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = dir + "/tint-roulette.png";
    if (!QDir().mkpath(dir) || !app::RenderApplicationIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "tint-roulette-icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
