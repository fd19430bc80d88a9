#pragma once

// The parameters form of the save dialog as the input/output object sees it: which pages
// to show, the options of the form, and the provider through which the window layer
// shows it (this layer knows no window system).

#include <cstdint>
#include <functional>

#include "imaging/io/registry.h"
#include "platform/set.h"

namespace px {

class TImageIO;

// Options of the parameters form.
enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = TSet<TIOPreviewsParamsItem>;

// The page of a file type (ppJPEG for 3 and so on), or none for a type without one.
TPreviewParams PreviewPageOf(int fileType);

// The pages of xpp to show: ppAUTO adds the page of fileType and is itself dropped.
// Empty when nothing is left to show.
TPreviewParams ResolvePreviewPages(TPreviewParams xpp, int fileType);

// Shows the parameters form for the pages of the object's picture and parameters; true
// when the user pressed OK. The window layer installs one at start-up.
using TPreviewsProvider = std::function<bool(TImageIO& io, TPreviewParams pages)>;
TPreviewsProvider& PreviewsProvider();

}  // namespace px
