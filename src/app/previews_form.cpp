/*
 * Builds the dialog that previews how a picture will look and how large it will be once saved with
 * the chosen format parameters. Each format gets a page of controls, and every control writes
 * straight into fValues; the dochange flag stops those writes while LoadControls fills the
 * controls in. Changed either recomputes the preview at once (when Lock Preview is on) or drops
 * the figure until Preview is pressed. Each preview runs on a worker thread against a reduced copy
 * of the picture, and its result is posted back to the GUI thread, where a generation number
 * throws away results for outdated values. Activate runs once, on the first show; OK writes only
 * the active page's values into fParams.
 */
#include "app/previews_form.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include <QApplication>

namespace app {

// Window title while a result picture is shown; JobDone switches to the next caption when the
// outcome has no picture.
const char* const TfIOPreviews::kCaption = "Parameters preview";
const char* const TfIOPreviews::kNoResultCaption = "Result can not be shown but parameters may be entered";

// The snapshot handed to one worker run: a full copy of the parameters with the active page
// applied, so later edits on the GUI thread never reach a running job. Generation tags the result
// so JobDone can tell whether it still matches the values on screen.
struct TfIOPreviews::TJob {
  uint64_t Generation = 0;
  px::TIOParamsVals Params;
  int FileType = px::ioUnknown;
  px::TPxDitherMethod Dither = px::pxThreshold;
  // Shared by the job and fCancelFlag, so the GUI thread can stop a run that it no longer owns a
  // pointer to.
  std::shared_ptr<std::atomic<bool>> Cancel;
};

namespace {

// The longer side of the copies the views show: enough for the views at any size the
// form takes, far less work than the whole picture.
constexpr int kDisplaySide = 800;

// A list with a minimum width of 150, so short item texts still give a usable list.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItems(items);
  combo->setMinimumWidth(150);
  return combo;
}

// Turns a colour-choice table into list items in table order, so a list index later serves
// directly as an index into the same table.
QStringList Captions(const std::vector<TColoursChoice>& list) {
  QStringList out;
  for (const TColoursChoice& c : list) out << c.Caption;
  return out;
}

// A narrow field for numbers (48 pixels unless told otherwise). It has no validator; the handlers
// read the text with a fallback instead.
QLineEdit* NumberEdit(QWidget* parent, const char* name, int width = 48) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFixedWidth(width);
  return edit;
}

// The label goes to the control's parent so both sit in the same grid. setBuddy makes the label's
// &-mnemonic move focus to the control.
QLabel* Buddy(const QString& caption, QWidget* control) {
  auto* label = new QLabel(caption, control->parentWidget());
  label->setBuddy(control);
  return label;
}

QColor ToQColor(px::TRGB c) { return QColor(c.r, c.g, c.b); }
// The braces fill TRGB's members in declaration order, so this blue, green, red order must match
// how TRGB declares them, while ToQColor reads them by name.
px::TRGB FromQColor(const QColor& c) { return px::TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())}; }

// The button face shows the colour itself through a style sheet; the button has no text.
void ShowColour(QPushButton* button, px::TRGB c) {
  button->setStyleSheet(
      QString("QPushButton { background: %1; border: 1px solid #8a8f98; min-width: 36px; }").arg(ToQColor(c).name()));
}

}  // namespace

// ---- construction ----

TfIOPreviews::TfIOPreviews(px::TImageIO& io, QWidget* parent)
    : QDialog(parent),
      fIO(io),
      fParams(io.Params()),
      fSimplified(io.SimplifiedParamsDialogs),
      DefaultLockPreview(io.PreviewsParams.Contains(px::ioppDefaultLockPreview)),
      fDefaultDitherMethod(io.PxBitmap()->DefaultDitherMethod()) {
  setObjectName("fIOPreviews");
  setWindowTitle(kCaption);
  // With no primary screen the sizes are worked out for 96 dots per inch.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
  // At 96 ppi the tab area is 122 pixels tall in the simplified form and 250 in the full one.
  const int pageHeight = static_cast<int>(std::lround(ppi * (fSimplified ? 1.2708333 : 2.6041667)));
  // At 96 ppi: 360 pixels for the simplified form, and 360 + (250 − 122) = 488 for the full one,
  // so the extra page height is added to the form.
  const int formHeight = static_cast<int>(std::lround(ppi * 3.75)) + (fSimplified ? 0 : pageHeight - 122);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  // Makes one titled view box, gives it equal stretch in the top row and returns the view inside
  // it.
  auto viewBox = [this, top](const QString& title, const char* name) {
    auto* box = new QGroupBox(title, this);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(4, 4, 4, 4);
    auto* view = new TImageViewWidget(box);
    view->setObjectName(name);
    view->View().SetBackground(0xF0F0F0);
    view->View().SetScrollBars(px::ssNone);
    view->View().SetBorderStyle(px::bsNone);
    inner->addWidget(view);
    top->addWidget(box, 1);
    return view;
  };
  fSourceView = viewBox("Source", "SourceView");
  fResultView = viewBox("Result", "ResultView");

  auto* side = new QVBoxLayout;
  side->setSpacing(4);
  auto* sizeCaption = new QLabel("Compressed size:", this);
  fSize = new QLabel(this);
  fSize->setObjectName("CompressedSize");
  fSize->setMinimumWidth(110);
  QFont bold = fSize->font();
  bold.setBold(true);
  fSize->setFont(bold);
  fLock = new QCheckBox("Lock Preview", this);
  fLock->setObjectName("LockPreview");
  fPreview = new QPushButton("&Preview", this);
  fPreview->setObjectName("PreviewButton");
  fApply = new QPushButton("&Apply", this);
  fApply->setObjectName("ApplyButton");
  // The Apply button shows only when the caller asks for it, and it stays disabled until Changed
  // reports an edit.
  fApply->setVisible(io.PreviewsParams.Contains(px::ioppApplyButton));
  fApply->setEnabled(false);
  fOk = new QPushButton("OK", this);
  fOk->setObjectName("OkButton");
  fOk->setDefault(true);
  fCancel = new QPushButton("Cancel", this);
  fCancel->setObjectName("CancelButton");
  side->addWidget(sizeCaption);
  side->addWidget(fSize);
  side->addSpacing(6);
  side->addWidget(fLock);
  side->addWidget(fPreview);
  side->addStretch();
  side->addWidget(fApply);
  side->addWidget(fOk);
  side->addWidget(fCancel);
  top->addLayout(side);
  column->addLayout(top, 1);

  fPages = new QTabWidget(this);
  fPages->setObjectName("Pages");
  fPages->setFixedHeight(pageHeight);
  column->addWidget(fPages);
  // At 96 ppi this gives a width of 600 pixels for the simplified form and 672 for the full one.
  resize(static_cast<int>(std::lround(ppi * (fSimplified ? 6.25 : 7.0))), formHeight);

  // The pages are only built and held here; Activate decides which of them become tabs.
  AddPage(px::ppJPEG, BuildJPEGPage(), "JPEG");
  AddPage(px::ppTIFF, BuildTIFFPage(), "TIFF");
  AddPage(px::ppGIF, BuildGIFPage(), "GIF");
  AddPage(px::ppBMP, BuildBMPPage(), "BMP");
  AddPage(px::ppPCX, BuildPCXPage(), "PCX");
  AddPage(px::ppPNG, BuildPNGPage(), "PNG");
  AddPage(px::ppTGA, BuildTGAPage(), "TGA");

  // While the preview is locked, the Preview button is pointless and disabled. Turning the lock on
  // after Activate recomputes at once, so the figure matches the values.
  connect(fLock, &QCheckBox::toggled, this, [this](bool on) {
    fPreview->setEnabled(!on);
    if (on && fInitialized) RequestPreview();
  });
  connect(fPreview, &QPushButton::clicked, this, [this] { RequestPreview(); });
  connect(fApply, &QPushButton::clicked, this, [this] {
    ApplyValues();
    fApply->setEnabled(false);
  });
  connect(fOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { reject(); });
  // A different tab means a different format, so it counts as an edit. The fInitialized test keeps
  // the tabs that Activate adds from counting.
  connect(fPages, &QTabWidget::currentChanged, this, [this] {
    if (fInitialized) Changed();
  });

  // The picture as the views show it, made once.
  fDisplay = DisplayCopy(*fIO.PxBitmap(), kDisplaySide);
  // DisplayCopy may give nothing. In that case the source view stays empty and StartJob only
  // clears the size.
  if (fDisplay) {
    fSourceView->View().PxBitmap()->Assign(*fDisplay);
    fSourceView->View().Update();
  }
}

// The worker holds this and raw pointers into the form, so it is stopped and joined before any
// member goes away. Destroying a joinable std::thread would also terminate the program.
TfIOPreviews::~TfIOPreviews() { StopWorker(); }

// Stores a built page under its key together with its tab title; Activate reads that title back
// from the "pageTitle" property.
void TfIOPreviews::AddPage(px::TPreviewParamsItem page, QWidget* widget, const QString& title) {
  widget->setProperty("pageTitle", title);
  // Owned by the form until a tab takes it, so the pages left unshown go with the form.
  widget->setParent(this);
  widget->hide();
  fPageWidgets[page] = widget;
}

// The quality slider and its edit are kept in step with each other. Every other control maps
// one-to-one onto a field of fValues.
QWidget* TfIOPreviews::BuildJPEGPage() {
  auto* page = new QWidget;
  page->setObjectName("JPEGPage");
  auto* grid = new QGridLayout(page);
  fJPEGQuality = new QSlider(Qt::Horizontal, page);
  fJPEGQuality->setObjectName("JPEGQuality");
  fJPEGQuality->setRange(0, 100);
  fJPEGQuality->setTickInterval(10);
  fJPEGQuality->setTickPosition(QSlider::TicksBelow);
  fJPEGQualityEdit = NumberEdit(page, "JPEGQualityEdit", 40);
  grid->addWidget(Buddy("&Quality:", fJPEGQuality), 0, 0);
  grid->addWidget(fJPEGQuality, 0, 1);
  grid->addWidget(fJPEGQualityEdit, 0, 2);
  connect(fJPEGQuality, &QSlider::valueChanged, this, [this](int v) {
    // Set while LoadControls fills the controls in, so those programmatic changes neither write
    // back into fValues nor call Changed.
    if (dochange) return;
    fValues.JPEG_Quality = v;
    const QSignalBlocker quiet(fJPEGQualityEdit);
    fJPEGQualityEdit->setText(QString::number(v));
    Changed();
  });
  connect(fJPEGQualityEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (dochange) return;
    // Text that does not read as a number counts as 50.
    fValues.JPEG_Quality = std::clamp(ReadNumber(text.toStdString(), 50), 0, 100);
    // setValue would emit valueChanged, and the slider's handler would then write the value again
    // and call Changed a second time.
    const QSignalBlocker quiet(fJPEGQuality);
    // Example: typing "150" stores and shows 100; typing "x" stores 50.
    fJPEGQuality->setValue(fValues.JPEG_Quality);
    Changed();
  });
  // The simplified form leaves these controls unbuilt; LoadControls tests the pointers to know
  // whether they exist.
  if (!fSimplified) {
    fJPEGDCT = Combo(page, "JPEGDCTMethod", {"ISLOW", "IFAST", "FLOAT"});
    fJPEGSmooth = NumberEdit(page, "JPEGSmooth");
    fJPEGPhotometric = Combo(page, "JPEGPhotometric", {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
    fJPEGOptimal = new QCheckBox("&Optimal Huffman", page);
    fJPEGOptimal->setObjectName("JPEGOptimalHuffman");
    fJPEGProgressive = new QCheckBox("P&rogressive", page);
    fJPEGProgressive->setObjectName("JPEGProgressive");
    grid->addWidget(Buddy("&DCT method:", fJPEGDCT), 1, 0);
    grid->addWidget(fJPEGDCT, 1, 1);
    grid->addWidget(Buddy("&Smoothing:", fJPEGSmooth), 2, 0);
    grid->addWidget(fJPEGSmooth, 2, 1, Qt::AlignLeft);
    grid->addWidget(Buddy("P&hotometric:", fJPEGPhotometric), 3, 0);
    grid->addWidget(fJPEGPhotometric, 3, 1);
    grid->addWidget(fJPEGOptimal, 4, 0, 1, 2);
    grid->addWidget(fJPEGProgressive, 5, 0, 1, 2);
    connect(fJPEGDCT, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (dochange) return;
      // The index goes below zero only when the list is emptied; it is then taken as the first
      // method.
      fValues.JPEG_DCTMethod = px::TIOJPEGDctMethod(std::max(0, i));
      Changed();
    });
    connect(fJPEGSmooth, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (dochange) return;
      fValues.JPEG_Smooth = std::clamp(ReadNumber(t.toStdString(), 0), 0, 100);
      Changed();
    });
    connect(fJPEGPhotometric, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (dochange) return;
      fValues.JPEG_ColorSpace = px::TIOJPEGColorspace(std::max(0, i));
      Changed();
    });
    connect(fJPEGOptimal, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.JPEG_OptimalHuffman = on;
      Changed();
    });
    connect(fJPEGProgressive, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.JPEG_Progressive = on;
      Changed();
    });
  }
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* TfIOPreviews::BuildTIFFPage() {
  auto* page = new QWidget;
  page->setObjectName("TIFFPage");
  auto* grid = new QGridLayout(page);
  // Which compressions are offered depends on whether an LZW function is set in the parameters.
  fTIFFCompressions = TIFFCompressionList(static_cast<bool>(fParams.TIFF_LZWCompFunc));
  QStringList names;
  // The list items follow fTIFFCompressions one for one, so a list index maps back to a
  // compression through that vector.
  for (px::TIOTIFFCompression c : fTIFFCompressions) names << TIFFCompressionCaption(c);
  fTIFFCompression = Combo(page, "TIFFCompression", names);
  fTIFFColors = Combo(page, "TIFFColors", Captions(fSimplified ? kTIFFColours : kTIFFFullColours));
  grid->addWidget(Buddy("&Compression:", fTIFFCompression), 0, 0);
  grid->addWidget(fTIFFCompression, 0, 1);
  grid->addWidget(Buddy("C&olors:", fTIFFColors), 1, 0);
  grid->addWidget(fTIFFColors, 1, 1);
  connect(fTIFFCompression, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.SetTIFFCompression(fTIFFCompressions[i]);
    // The setter may adjust other TIFF values, so the lists are reselected from fValues to show
    // what it kept.
    ShowTIFFControls();
    Changed();
  });
  connect(fTIFFColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    // The same table the list was filled from, chosen by the same flag.
    const TColoursChoice& c = (fSimplified ? kTIFFColours : kTIFFFullColours)[i];
    fValues.SetTIFFColours(c.Samples, c.Bits);
    ShowTIFFControls();
    Changed();
  });
  if (!fSimplified) {
    fTIFFPhotometric =
        Combo(page, "TIFFPhotometric",
              {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"});
    fTIFFImageIndex = NumberEdit(page, "TIFFImageIndex");
    grid->addWidget(Buddy("&Photometric:", fTIFFPhotometric), 2, 0);
    grid->addWidget(fTIFFPhotometric, 2, 1);
    grid->addWidget(Buddy("&Image index:", fTIFFImageIndex), 3, 0);
    grid->addWidget(fTIFFImageIndex, 3, 1, Qt::AlignLeft);
    auto* scanned = new QGroupBox(" Scanned document info ", page);
    auto* form = new QGridLayout(scanned);
    fTIFFXPos = NumberEdit(scanned, "TIFFXPos");
    fTIFFYPos = NumberEdit(scanned, "TIFFYPos");
    fTIFFDocumentName = new QLineEdit(scanned);
    fTIFFDocumentName->setObjectName("TIFFDocumentName");
    fTIFFDescription = new QLineEdit(scanned);
    fTIFFDescription->setObjectName("TIFFDescription");
    fTIFFPageName = new QLineEdit(scanned);
    fTIFFPageName->setObjectName("TIFFPageName");
    fTIFFPageNumber = NumberEdit(scanned, "TIFFPageNumber");
    fTIFFPageCount = NumberEdit(scanned, "TIFFPageCount");
    form->addWidget(Buddy("&X pos. (inch):", fTIFFXPos), 0, 0);
    form->addWidget(fTIFFXPos, 0, 1);
    form->addWidget(Buddy("&Y pos. (inch):", fTIFFYPos), 0, 2);
    form->addWidget(fTIFFYPos, 0, 3);
    form->addWidget(Buddy("&Name:", fTIFFDocumentName), 1, 0);
    form->addWidget(fTIFFDocumentName, 1, 1, 1, 4);
    form->addWidget(Buddy("&Description:", fTIFFDescription), 2, 0);
    form->addWidget(fTIFFDescription, 2, 1, 1, 4);
    form->addWidget(Buddy("Pa&ge name:", fTIFFPageName), 3, 0);
    form->addWidget(fTIFFPageName, 3, 1, 1, 4);
    form->addWidget(Buddy("Page &number:", fTIFFPageNumber), 4, 0);
    form->addWidget(fTIFFPageNumber, 4, 1);
    form->addWidget(new QLabel("of", scanned), 4, 2, Qt::AlignRight);
    form->addWidget(fTIFFPageCount, 4, 3);
    grid->addWidget(scanned, 0, 2, 5, 1);
    connect(fTIFFPhotometric, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (dochange || i < 0) return;
      fValues.TIFF_PhotometInterpret = px::TIOTIFFPhotometInterpret(i);
      Changed();
    });
    // Hooks an edit to an int field of fValues. Text that does not read as a number stores the
    // fallback, which is -1 for the page number and page count and 0 for the rest.
    auto number = [this](QLineEdit* edit, int* field, int fallback) {
      connect(edit, &QLineEdit::textEdited, this, [this, field, fallback](const QString& t) {
        if (dochange) return;
        *field = ReadNumber(t.toStdString(), fallback);
        Changed();
      });
    };
    // Stores the text unchecked.
    auto text = [this](QLineEdit* edit, std::string* field) {
      connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& t) {
        if (dochange) return;
        *field = t.toStdString();
        Changed();
      });
    };
    // The pointers lead into the member fValues, so they stay valid for the form's lifetime.
    number(fTIFFImageIndex, &fValues.TIFF_ImageIndex, 0);
    number(fTIFFXPos, &fValues.TIFF_XPos, 0);
    number(fTIFFYPos, &fValues.TIFF_YPos, 0);
    number(fTIFFPageNumber, &fValues.TIFF_PageNumber, -1);
    number(fTIFFPageCount, &fValues.TIFF_PageCount, -1);
    text(fTIFFDocumentName, &fValues.TIFF_DocumentName);
    text(fTIFFDescription, &fValues.TIFF_ImageDescription);
    text(fTIFFPageName, &fValues.TIFF_PageName);
  }
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* TfIOPreviews::BuildGIFPage() {
  auto* page = new QWidget;
  page->setObjectName("GIFPage");
  auto* grid = new QGridLayout(page);
  QStringList colours;
  for (const std::string& c : kGIFColours) colours << QString::fromStdString(c);
  fGIFColors = Combo(page, "GIFColors", colours);
  grid->addWidget(Buddy("&Colors:", fGIFColors), 0, 0);
  grid->addWidget(fGIFColors, 0, 1);
  connect(fGIFColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    // Index 0 means 1 bit per sample and index 7 means 8 bits; LoadControls maps back with
    // clamp(bits, 1, 8) − 1.
    fValues.GIF_BitsPerSample = i + 1;
    Changed();
  });
  if (!fSimplified) {
    fGIFImageIndex = NumberEdit(page, "GIFImageIndex");
    fGIFTransparent = new QCheckBox("&Transparent color:", page);
    fGIFTransparent->setObjectName("GIFTransparent");
    fGIFTranspColor = new QPushButton(page);
    fGIFTranspColor->setObjectName("GIFTranspColor");
    fGIFBackground = new QPushButton(page);
    fGIFBackground->setObjectName("GIFBackground");
    fGIFInterlaced = new QCheckBox("&Interlaced", page);
    fGIFInterlaced->setObjectName("GIFInterlaced");
    fGIFDelay = NumberEdit(page, "GIFDelay");
    fGIFXPos = NumberEdit(page, "GIFXPos");
    fGIFYPos = NumberEdit(page, "GIFYPos");
    grid->addWidget(Buddy("Image inde&x:", fGIFImageIndex), 1, 0);
    grid->addWidget(fGIFImageIndex, 1, 1, Qt::AlignLeft);
    grid->addWidget(fGIFTransparent, 2, 0);
    grid->addWidget(fGIFTranspColor, 2, 1, Qt::AlignLeft);
    grid->addWidget(Buddy("&Background:", fGIFBackground), 3, 0);
    grid->addWidget(fGIFBackground, 3, 1, Qt::AlignLeft);
    grid->addWidget(fGIFInterlaced, 0, 2, 1, 2);
    grid->addWidget(Buddy("&Delay (1/100 s):", fGIFDelay), 1, 2);
    grid->addWidget(fGIFDelay, 1, 3);
    grid->addWidget(Buddy("&Position X:", fGIFXPos), 2, 2);
    grid->addWidget(fGIFXPos, 2, 3);
    grid->addWidget(Buddy("Position &Y:", fGIFYPos), 3, 2);
    grid->addWidget(fGIFYPos, 3, 3);
    auto number = [this](QLineEdit* edit, int* field) {
      connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& t) {
        if (dochange) return;
        *field = ReadNumber(t.toStdString(), 0);
        Changed();
      });
    };
    number(fGIFImageIndex, &fValues.GIF_ImageIndex);
    number(fGIFDelay, &fValues.GIF_DelayTime);
    number(fGIFXPos, &fValues.GIF_XPos);
    number(fGIFYPos, &fValues.GIF_YPos);
    connect(fGIFTransparent, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.GIF_FlagTranspColor = on;
      Changed();
    });
    connect(fGIFInterlaced, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.GIF_Interlaced = on;
      Changed();
    });
    // Opens a colour dialog seeded with the current value. Cancelling gives an invalid colour and
    // leaves everything as it was.
    auto colour = [this](QPushButton* button, px::TRGB* field) {
      connect(button, &QPushButton::clicked, this, [this, button, field] {
        const QColor c = QColorDialog::getColor(ToQColor(*field), this);
        if (!c.isValid()) return;
        *field = FromQColor(c);
        ShowColour(button, *field);
        Changed();
      });
    };
    colour(fGIFTranspColor, &fValues.GIF_TranspColor);
    colour(fGIFBackground, &fValues.GIF_Background);
  }
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* TfIOPreviews::BuildBMPPage() {
  auto* page = new QWidget;
  page->setObjectName("BMPPage");
  auto* grid = new QGridLayout(page);
  fBMPCompression = Combo(page, "BMPCompression", {"UNCOMPRESSED", "RLE"});
  fBMPColors = Combo(page, "BMPColors", Captions(kBMPColours));
  grid->addWidget(Buddy("&Compression:", fBMPCompression), 0, 0);
  grid->addWidget(fBMPCompression, 0, 1);
  grid->addWidget(Buddy("C&olors:", fBMPColors), 1, 0);
  grid->addWidget(fBMPColors, 1, 1);
  connect(fBMPCompression, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.BMP_Compression = px::TIOBMPCompression(i);
    Changed();
  });
  connect(fBMPColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.BMP_Colours = i;
    // Index 4 always stores 32 bits per pixel. Any other entry stores samples × bits, so a choice
    // of 3 samples of 8 bits gives 24.
    fValues.BMP_BitsPerPixel = i == 4 ? 32 : kBMPColours[i].Samples * kBMPColours[i].Bits;
    Changed();
  });
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  // Fixed at row 2 because this page always has exactly two rows.
  grid->setRowStretch(2, 1);
  return page;
}

QWidget* TfIOPreviews::BuildPCXPage() {
  auto* page = new QWidget;
  page->setObjectName("PCXPage");
  auto* grid = new QGridLayout(page);
  fPCXCompression = Combo(page, "PCXCompression", {"UNCOMPRESSED", "RLE"});
  fPCXColors = Combo(page, "PCXColors", Captions(kPCXColours));
  grid->addWidget(Buddy("&Compression:", fPCXCompression), 0, 0);
  grid->addWidget(fPCXCompression, 0, 1);
  grid->addWidget(Buddy("C&olors:", fPCXColors), 1, 0);
  grid->addWidget(fPCXColors, 1, 1);
  connect(fPCXCompression, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.PCX_Compression = px::TIOPCXCompression(i);
    Changed();
  });
  connect(fPCXColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    // Only the bit depth is stored; LoadControls finds the list index again through
    // PCXColoursIndex.
    fValues.PCX_BitsPerPixel = kPCXColours[i].Samples * kPCXColours[i].Bits;
    Changed();
  });
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  grid->setRowStretch(2, 1);
  return page;
}

QWidget* TfIOPreviews::BuildPNGPage() {
  auto* page = new QWidget;
  page->setObjectName("PNGPage");
  auto* grid = new QGridLayout(page);
  fPNGColors = Combo(page, "PNGColors", Captions(kPNGColours));
  grid->addWidget(Buddy("C&olors:", fPNGColors), 0, 0);
  grid->addWidget(fPNGColors, 0, 1);
  connect(fPNGColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.PNG_Colors = i;
    Changed();
  });
  if (!fSimplified) {
    fPNGBackground = new QPushButton(page);
    fPNGBackground->setObjectName("PNGBackground");
    auto* advanced = new QGroupBox(" Advanced ", page);
    auto* inner = new QGridLayout(advanced);
    fPNGFilter = Combo(advanced, "PNGFilter", {"None", "Sub", "Paeth"});
    // The list index is the compression level itself: "None" is 0 and "Max" is 9, which is why
    // LoadControls clamps to 0..9.
    fPNGCompression = Combo(advanced, "PNGCompression", {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
    fPNGInterlaced = new QCheckBox("&Interlaced", advanced);
    fPNGInterlaced->setObjectName("PNGInterlaced");
    inner->addWidget(Buddy("&Filter:", fPNGFilter), 0, 0);
    inner->addWidget(fPNGFilter, 0, 1);
    inner->addWidget(Buddy("Co&mpression:", fPNGCompression), 1, 0);
    inner->addWidget(fPNGCompression, 1, 1);
    inner->addWidget(fPNGInterlaced, 2, 0, 1, 2);
    grid->addWidget(Buddy("&Background:", fPNGBackground), 1, 0);
    grid->addWidget(fPNGBackground, 1, 1, Qt::AlignLeft);
    grid->addWidget(advanced, 0, 2, 3, 1);
    connect(fPNGFilter, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (dochange || i < 0) return;
      fValues.PNG_Filter = px::TIOPNGFilter(i);
      Changed();
    });
    connect(fPNGCompression, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (dochange || i < 0) return;
      fValues.PNG_Compression = i;
      Changed();
    });
    connect(fPNGInterlaced, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.PNG_Interlaced = on;
      Changed();
    });
    connect(fPNGBackground, &QPushButton::clicked, this, [this] {
      const QColor c = QColorDialog::getColor(ToQColor(fValues.PNG_Background), this);
      if (!c.isValid()) return;
      fValues.PNG_Background = FromQColor(c);
      ShowColour(fPNGBackground, fValues.PNG_Background);
      Changed();
    });
  }
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* TfIOPreviews::BuildTGAPage() {
  auto* page = new QWidget;
  page->setObjectName("TGAPage");
  auto* grid = new QGridLayout(page);
  fTGAColors = Combo(page, "TGAColors", Captions(kTGAColours));
  grid->addWidget(Buddy("C&olors:", fTGAColors), 0, 0);
  grid->addWidget(fTGAColors, 0, 1);
  connect(fTGAColors, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (dochange || i < 0) return;
    fValues.TGA_Colors = i;
    Changed();
  });
  if (!fSimplified) {
    fTGABackground = new QPushButton(page);
    fTGABackground->setObjectName("TGABackground");
    fTGAName = new QLineEdit(page);
    fTGAName->setObjectName("TGAName");
    // Caps the image name the user can type at 255 characters.
    fTGAName->setMaxLength(255);
    fTGADescription = new QLineEdit(page);
    fTGADescription->setObjectName("TGADescription");
    fTGACompressed = new QCheckBox("Co&mpressed", page);
    fTGACompressed->setObjectName("TGACompressed");
    grid->addWidget(Buddy("&Background:", fTGABackground), 1, 0);
    grid->addWidget(fTGABackground, 1, 1, Qt::AlignLeft);
    grid->addWidget(Buddy("&Name:", fTGAName), 2, 0);
    grid->addWidget(fTGAName, 2, 1);
    grid->addWidget(Buddy("&Description:", fTGADescription), 3, 0);
    grid->addWidget(fTGADescription, 3, 1);
    grid->addWidget(fTGACompressed, 4, 0, 1, 2);
    connect(fTGAName, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (dochange) return;
      fValues.TGA_ImageName = t.toStdString();
      Changed();
    });
    connect(fTGADescription, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (dochange) return;
      fValues.TGA_Descriptor = t.toStdString();
      Changed();
    });
    connect(fTGACompressed, &QCheckBox::toggled, this, [this](bool on) {
      if (dochange) return;
      fValues.TGA_Compressed = on;
      Changed();
    });
    connect(fTGABackground, &QPushButton::clicked, this, [this] {
      const QColor c = QColorDialog::getColor(ToQColor(fValues.TGA_Background), this);
      if (!c.isValid()) return;
      fValues.TGA_Background = FromQColor(c);
      ShowColour(fTGABackground, fValues.TGA_Background);
      Changed();
    });
  }
  // The lists keep their natural width; the room left goes to the right.
  grid->setColumnStretch(fSimplified ? 2 : 1, 1);
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

// ---- pages and controls ----

bool TfIOPreviews::SetPreviewParams(px::TPreviewParams xpp) {
  // Narrows the requested pages to those that suit the file type. False means no page is left, and
  // InstallPreviewsForm then returns without showing the form.
  pp = px::ResolvePreviewPages(xpp, fParams.FileType);
  return !pp.Empty();
}

// Finds the key of the current tab by comparing widgets; ppAUTO when no tab is current.
px::TPreviewParamsItem TfIOPreviews::ActivePage() const {
  QWidget* current = fPages->currentWidget();
  for (const auto& [page, widget] : fPageWidgets)
    if (widget == current) return page;
  return px::ppAUTO;
}

// Activate runs on the first show only, because it sets fInitialized.
void TfIOPreviews::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!fInitialized) Activate();
}

// Adds the requested tabs and selects the one for the file's own type; when none matches, the
// first tab added stays current. The blocker together with fInitialized being false keeps tab
// changes from counting as edits. Checking fLock runs its handler, which only sets the Preview
// button because fInitialized is still false.
void TfIOPreviews::Activate() {
  const QSignalBlocker quiet(fPages);
  fLock->setChecked(DefaultLockPreview);
  fPreview->setEnabled(!DefaultLockPreview);
  const bool all = pp.Contains(px::ppALL);
  const px::TPreviewParams own = px::PreviewPageOf(fParams.FileType);
  for (const auto& [page, widget] : fPageWidgets) {
    if (!all && !pp.Contains(page)) continue;
    const int index = fPages->addTab(widget, widget->property("pageTitle").toString());
    if (own.Contains(page)) fPages->setCurrentIndex(index);
  }
  // fValues must be loaded before LoadControls copies it into the controls.
  fValues.Load(fParams);
  LoadControls();
  fSourceView->View().Fit();
  // Set just before the first request, since RequestPreview does nothing until then.
  fInitialized = true;
  RequestPreview();
}

// Copies fValues into every built control, with dochange held so the resulting signals write
// nothing back. Optional controls are touched only when the simplified form did not skip them.
void TfIOPreviews::LoadControls() {
  dochange = true;
  fJPEGQuality->setValue(std::clamp(fValues.JPEG_Quality, 0, 100));
  fJPEGQualityEdit->setText(QString::number(fValues.JPEG_Quality));
  if (fJPEGDCT) {
    fJPEGDCT->setCurrentIndex(fValues.JPEG_DCTMethod);
    fJPEGSmooth->setText(QString::number(fValues.JPEG_Smooth));
    fJPEGPhotometric->setCurrentIndex(fValues.JPEG_ColorSpace);
    fJPEGOptimal->setChecked(fValues.JPEG_OptimalHuffman);
    fJPEGProgressive->setChecked(fValues.JPEG_Progressive);
  }
  ShowTIFFControls();
  if (fTIFFImageIndex) {
    fTIFFImageIndex->setText(QString::number(fValues.TIFF_ImageIndex));
    fTIFFXPos->setText(QString::number(fValues.TIFF_XPos));
    fTIFFYPos->setText(QString::number(fValues.TIFF_YPos));
    fTIFFDocumentName->setText(QString::fromStdString(fValues.TIFF_DocumentName));
    fTIFFDescription->setText(QString::fromStdString(fValues.TIFF_ImageDescription));
    fTIFFPageName->setText(QString::fromStdString(fValues.TIFF_PageName));
    fTIFFPageNumber->setText(QString::number(fValues.TIFF_PageNumber));
    fTIFFPageCount->setText(QString::number(fValues.TIFF_PageCount));
  }
  fGIFColors->setCurrentIndex(std::clamp(fValues.GIF_BitsPerSample, 1, 8) - 1);
  if (fGIFImageIndex) {
    fGIFImageIndex->setText(QString::number(fValues.GIF_ImageIndex));
    fGIFTransparent->setChecked(fValues.GIF_FlagTranspColor);
    ShowColour(fGIFTranspColor, fValues.GIF_TranspColor);
    ShowColour(fGIFBackground, fValues.GIF_Background);
    fGIFInterlaced->setChecked(fValues.GIF_Interlaced);
    fGIFDelay->setText(QString::number(fValues.GIF_DelayTime));
    fGIFXPos->setText(QString::number(fValues.GIF_XPos));
    fGIFYPos->setText(QString::number(fValues.GIF_YPos));
  }
  fBMPCompression->setCurrentIndex(fValues.BMP_Compression);
  fBMPColors->setCurrentIndex(fValues.BMP_Colours);
  fPCXCompression->setCurrentIndex(fValues.PCX_Compression);
  fPCXColors->setCurrentIndex(fValues.PCXColoursIndex());
  fPNGColors->setCurrentIndex(fValues.PNG_Colors);
  if (fPNGFilter) {
    ShowColour(fPNGBackground, fValues.PNG_Background);
    fPNGFilter->setCurrentIndex(fValues.PNG_Filter);
    fPNGCompression->setCurrentIndex(std::clamp(fValues.PNG_Compression, 0, 9));
    fPNGInterlaced->setChecked(fValues.PNG_Interlaced);
  }
  fTGAColors->setCurrentIndex(fValues.TGA_Colors);
  if (fTGAName) {
    ShowColour(fTGABackground, fValues.TGA_Background);
    fTGAName->setText(QString::fromStdString(fValues.TGA_ImageName));
    fTGADescription->setText(QString::fromStdString(fValues.TGA_Descriptor));
    fTGACompressed->setChecked(fValues.TGA_Compressed);
  }
  dochange = false;
}

// Reselects the TIFF lists from fValues. A compression not in the offered list shows as the first
// entry. dochange is saved and restored, so inside LoadControls it stays set, and when a handler
// calls this it returns to false.
void TfIOPreviews::ShowTIFFControls() {
  const bool was = dochange;
  dochange = true;
  const auto at = std::find(fTIFFCompressions.begin(), fTIFFCompressions.end(), fValues.TIFF_Compression);
  fTIFFCompression->setCurrentIndex(at == fTIFFCompressions.end() ? 0 : int(at - fTIFFCompressions.begin()));
  fTIFFColors->setCurrentIndex(ColoursIndex(fSimplified ? kTIFFColours : kTIFFFullColours, fValues.TIFF_SamplesPerPixel,
                                            fValues.TIFF_BitsPerSample));
  if (fTIFFPhotometric) fTIFFPhotometric->setCurrentIndex(fValues.TIFF_PhotometInterpret);
  dochange = was;
}

// Every edit lands here: it enables Apply, then either recomputes at once when locked or withdraws
// the current figure.
void TfIOPreviews::Changed() {
  fApply->setEnabled(true);
  if (fLock->isChecked()) {
    RequestPreview();
  } else {
    // The figure on screen no longer belongs to the values: it goes until Preview, and
    // a preview under way for earlier values is dropped.
    ++fGeneration;
    // Clearing fPending keeps JobDone from starting another run for the new values.
    fPending = false;
    if (fRunning) fCancelFlag->store(true);
    fSize->clear();
    // -1 marks that no figure matches the values on screen.
    fShownSize = -1;
  }
}

// Writes only the active page's values into fParams, and only when that page maps to a known file
// type; the other pages' edits are not written.
void TfIOPreviews::ApplyValues() {
  const px::TPreviewParamsItem page = ActivePage();
  if (FileTypeOfPage(page) == px::ioUnknown) return;
  fValues.ApplyPage(page, !fSimplified, fParams);
}

// The worker is stopped first, and the generation bump in StopWorker makes sure a result already
// queued is never shown once the form closes.
void TfIOPreviews::accept() {
  StopWorker();
  ApplyValues();
  QDialog::accept();
}

// ---- the preview ----

void TfIOPreviews::RequestPreview() {
  if (!fInitialized) return;
  ++fGeneration;
  fPending = true;
  fSize->setEnabled(false);  // greyed until the figure of the values on screen arrives
  if (fRunning) {
    fCancelFlag->store(true);  // its writer stops at its next write
    return;
  }
  StartJob();
}

// Starts one worker run for the current values. With no known file type for the page, or no
// display copy, it shows no figure and starts nothing.
void TfIOPreviews::StartJob() {
  fPending = false;
  const px::TPreviewParamsItem page = ActivePage();
  const int fileType = FileTypeOfPage(page);
  if (fileType == px::ioUnknown || !fDisplay) {
    fSize->clear();
    fSize->setEnabled(true);
    return;
  }
  auto job = std::make_shared<TJob>();
  job->Generation = fGeneration;
  // The job gets its own full copy of the parameters with the active page applied, so fParams
  // itself changes only through ApplyValues.
  job->Params.Assign(fParams);
  fValues.ApplyPage(page, !fSimplified, job->Params);
  job->FileType = fileType;
  job->Dither = fDefaultDitherMethod;
  job->Cancel = std::make_shared<std::atomic<bool>>(false);
  fCancelFlag = job->Cancel;
  fRunning = true;
  // A finished but unjoined thread would make the assignment below terminate the program, so it is
  // joined first.
  if (fWorker.joinable()) fWorker.join();
  px::TPxBitmap* source = fIO.PxBitmap();
  px::TPxBitmap* display = fDisplay.get();
  // source and display are raw pointers that must outlive the thread; the destructor's StopWorker
  // makes sure they do. The outcome reaches the GUI thread through a queued call, so JobDone
  // always runs there.
  fWorker = std::thread([this, job, source, display] {
    auto outcome = std::make_shared<TPreviewOutcome>(
        ComputePreview(*source, *display, job->Params, job->FileType, job->Dither, kDisplaySide, job->Cancel.get()));
    QMetaObject::invokeMethod(
        this, [this, generation = job->Generation, outcome] { JobDone(generation, std::move(*outcome)); },
        Qt::QueuedConnection);
  });
}

// Runs on the GUI thread after each worker run; the join returns once the worker's lambda has
// finished. Example: a job of generation 5 is running and two edits raise the generation to 7.
// JobDone(5) is then dropped, and since fPending is set, a job for 7 starts.
void TfIOPreviews::JobDone(uint64_t generation, TPreviewOutcome outcome) {
  if (fWorker.joinable()) fWorker.join();
  fRunning = false;
  if (generation != fGeneration || outcome.Cancelled) {
    // Stale: the values changed meanwhile; compute those instead.
    if (fPending) StartJob();
    return;
  }
  fShownSize = outcome.Size;
  // A negative size means the outcome has no figure, and the label is left blank.
  fSize->setText(outcome.Size >= 0 ? QString("%1 bytes").arg(outcome.Size) : QString());
  fSize->setEnabled(true);
  px::TImageView& result = fResultView->View();
  if (outcome.Result) {
    result.PxBitmap()->Assign(*outcome.Result);
    setWindowTitle(kCaption);
  } else {
    // When no picture can be made, the result view is emptied and the title explains why.
    result.PxBitmap()->FreeImage(true);
    setWindowTitle(kNoResultCaption);
  }
  result.Update();
  result.Fit();
  // A request made while this job ran without cancelling it is served now.
  if (fPending) StartJob();
}

// Cancels and waits for any run, and bumps the generation so a result already queued for JobDone
// is ignored.
void TfIOPreviews::StopWorker() {
  fPending = false;
  if (fCancelFlag) fCancelFlag->store(true);
  if (fWorker.joinable()) fWorker.join();
  fRunning = false;
  ++fGeneration;  // a result already queued is dropped
}

// Registers the form as the global preview provider. Each call builds a modal form on the stack
// over the active window and reports true only when the user pressed OK.
void InstallPreviewsForm() {
  px::PreviewsProvider() = [](px::TImageIO& io, px::TPreviewParams pages) {
    TfIOPreviews form(io, QApplication::activeWindow());
    if (!form.SetPreviewParams(pages)) return false;
    return form.exec() == QDialog::Accepted;
  };
}

}  // namespace app
