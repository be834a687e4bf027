// The receive pane's view on real widgets: it wraps its rows as a plain text editor with the
// same font and width does, draws the same pixels, keeps the newest entry in view, and lets the
// engineer select, copy, type and scroll, with a screen reader told of each change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "ConsoleApp.h"
#include "GlyphCells.h"
#include "PaneRows.h"
#include "PaneView.h"
#include "PaneViewPeer.h"

namespace {

using namespace std::string_literals;

QFont PaneFont() {
    QFont font(QStringLiteral("Courier New"), 11);
    font.setBold(true);
    return font;
}

std::u16string DecimalEntries(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        const int v = i % 256;
        text +=
            {char16_t(u'0' + v / 100), char16_t(u'0' + v / 10 % 10), char16_t(u'0' + v % 10), u' '};
    }
    return text;
}

// A pane as the console lays it out, shown on the offscreen screen.
struct ShownPane {
    explicit ShownPane(QSize size = QSize(300, 120), const QFont& font = PaneFont()) {
        InstallFontSubstitutes();
        pane.setFont(font);
        pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane.resize(size);
        pane.show();
        QApplication::processEvents();
    }
    PaneView pane;
};

// Shows received text as the receive display does: `cut` characters go from the front of the
// pane's text, `added` (line feeds for line breaks) goes to its end.
void Receive(PaneView& pane, size_t cut, const std::u16string& added) {
    pane.Apply({cut, added});
}

// Received text that takes the place of all the pane held.
void ReceiveAfresh(PaneView& pane, const std::u16string& added) {
    Receive(pane, pane.Shown().size(), added);
}

// The same text in the plain text editor the panes were before, set up as they were, with tab
// stops every eight columns as the panes have them.
struct ShownTextEdit {
    explicit ShownTextEdit(QSize size, const QString& text, QFont font = PaneFont()) {
        font.setStyleStrategy(QFont::PreferNoShaping);
        edit.setFont(font);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit.setTabChangesFocus(true);
        edit.setTabStopDistance(PaneRows::kTabStop *
                                QFontMetricsF(edit.font()).horizontalAdvance(u'0'));
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setPlainText(text);
        edit.resize(size);
        edit.show();
        QApplication::processEvents();
    }
    // Where the editor's rows begin at its present width. Each block is laid out anew for it:
    // a block the editor has not drawn yet may hold the lines of an earlier width (under Wine,
    // one line of a whole paragraph).
    std::vector<int> RowStarts() const {
        const auto* layout =
            qobject_cast<QPlainTextDocumentLayout*>(edit.document()->documentLayout());
        std::vector<int> starts;
        for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
            block.layout()->clearLayout();
            layout->ensureBlockLayout(block);
            for (int line = 0; line < block.layout()->lineCount(); ++line)
                starts.push_back(block.position() + block.layout()->lineAt(line).textStart());
        }
        return starts;
    }
    QPlainTextEdit edit;
};

std::vector<int> RowStarts(const PaneView& pane) {
    std::vector<int> starts;
    for (int row = 0; row < pane.RowCount(); ++row)
        starts.push_back(pane.RowStart(row));
    return starts;
}

QFont BoldFont(const QString& family, int points) {
    QFont font(family, points);
    font.setBold(true);
    return font;
}

// The offscreen screen scales by QT_SCALE_FACTOR; the drawing tests run again at 1.25, 1.5 and 2.
qreal ScreenScale() {
    return qApp->devicePixelRatio();
}

// The device pixels that a widget's rectangle at `at` covers wholly at `ratio` device pixels per
// logical one.
QRect DevicePixelsInside(QPoint at, QSize size, qreal ratio) {
    return QRect(QPoint(static_cast<int>(std::ceil(at.x() * ratio)),
                        static_cast<int>(std::ceil(at.y() * ratio))),
                 QPoint(static_cast<int>(std::floor((at.x() + size.width()) * ratio)) - 1,
                        static_cast<int>(std::floor((at.y() + size.height()) * ratio)) - 1));
}

// The viewport rendered as the screen shows it, at `ratio` device pixels per logical one, on
// green; with `throughQt`, through a painter that clips (to all of it), under which the pane never
// copies cells: Qt's own drawing of the pane.
QImage Rendered(QWidget& viewport, bool throughQt, qreal ratio = ScreenScale()) {
    QImage image(viewport.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::green);
    QPainter painter(&image);
    if (throughQt)
        painter.setClipRect(viewport.rect());
    viewport.render(&painter);
    painter.end();
    return image;
}

// On a screen that does not scale, the pane draws what the plain text editor it replaced draws.
// On a scaled one the editor's text layout places glyphs otherwise than the pane's glyph runs do,
// and the pane's cells must give what Qt's own drawing of the pane gives.
QImage Expected(PaneView& pane, QWidget& editViewport) {
    if (ScreenScale() == 1)
        return editViewport.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage throughQt = Rendered(*pane.viewport(), true);
    EXPECT_FALSE(PaneViewPeer(pane).LastFrameFromCells());
    throughQt.setDevicePixelRatio(1);
    return throughQt;
}

// The pane's pixels as a grab (a pixmap at the screen's scale) gives them.
QImage Grabbed(PaneView& pane) {
    QImage image = pane.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// Besides the panes' own font, the rows are compared in DejaVu Sans Mono at two sizes, whose
// columns are a fraction of a pixel on Linux and whose wide glyphs (W, w, R, _, Cyrillic Zhe)
// draw ink past their column, which a plain text editor keeps inside the row; every width from
// 100 to 111 pixels puts the edge at each place within a column.
TEST(PaneView, RowsBreakWhereAPlainTextEditorBreaksThem) {
    InstallFontSubstitutes();
    const QFont fonts[] = {PaneFont(), BoldFont(QStringLiteral("DejaVu Sans Mono"), 11),
                           BoldFont(QStringLiteral("DejaVu Sans Mono"), 9)};
    const QString texts[] = {
        QString::fromStdU16String(DecimalEntries(300)),
        QStringLiteral("BF 0A 00 FF 12 34 56 78 9A BC DE F0 11 22 33 44 55 66 77 88 99 AA "),
        QStringLiteral(
            "Site controller ready\nDISPENSER 1 2 3  \n\nxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx  yy          z\n\u0410\u0411 \u00A0 e\n"),
        QStringLiteral("a\tb\tcd\tefghijkl\tx\ty\n\tab\t\tcdefghijklm\t\n  \t \txyz\t\t\t\tw\n"
                       "abcdefghijklmnopqrs        \tt 001 002\t003 004\t\t005"),
        QStringLiteral(
            "  abcdefghijklmnopqrstuvwxyz0123456789 x\n   \u00A0abcdefghijklmnopqrstuvwxyz"),
        QStringLiteral(
            "W ww www wwww wwwww wwwwww wwwwwww wwwwwwww wwwwwwwww\nRRRRRRRRRRRRRRRRRRRRW_\n"
            "a_ b__ c___ d____ e_____ f______ g_______ h________\tW\t\tw\n"
            "\u0416\u0416\u0416\u0416\u0416\u0416\u0416 \u0416\u0416\u0416\u0416\u0416\u0416\u0416"
            "\u0416 \u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416"),
    };
    std::vector<int> widths(12);
    std::iota(widths.begin(), widths.end(), 100);
    widths.insert(widths.end(), {190, 300, 303, 500, 785});
    for (const QFont& font : fonts) {
        for (const int width : widths) {
            for (const QString& text : texts) {
                SCOPED_TRACE(testing::Message()
                             << font.family().toStdString() << " " << font.pointSize() << " pt, "
                             << width << " px: " << text.left(30).toStdString());
                ShownPane shown(QSize(width, 150), font);
                shown.pane.setPlainText(text);
                const ShownTextEdit edit(QSize(width, 150), text, font);
                EXPECT_EQ(RowStarts(shown.pane), edit.RowStarts());
            }
        }
    }
}

// Every row here comes from the cells, at every scale: the viewport's height is a multiple of 4,
// so that its bottom edge falls on a device pixel's edge at every scale (a row reaching a pixel the
// viewport covers in part is drawn through Qt).
TEST(PaneView, DrawsThePixelsOfAPlainTextEditor) {
    const QString text = QString::fromStdU16String(DecimalEntries(40)) + "\nab cd\te\t\tf\n\tg";
    ShownPane shown(QSize(300, 120));
    shown.pane.resize(shown.pane.size() + QSize(0, -shown.pane.viewport()->height() % 4));
    QApplication::processEvents();
    ASSERT_EQ(shown.pane.viewport()->height() % 4, 0);
    shown.pane.setPlainText(text);
    ShownTextEdit edit(shown.pane.size(), text);
    const QImage drawn = Grabbed(shown.pane);
    EXPECT_TRUE(PaneViewPeer(shown.pane).LastFrameFromCells());
    EXPECT_EQ(PaneViewPeer(shown.pane).LastFrameRowsThroughQt(), 0);
    const QImage expected = Expected(shown.pane, *edit.edit.viewport());
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
}

// The rows are put together from pre-drawn character cells; a row holding a character the font
// lacks is drawn through Qt's text layout instead, and a selection in the selection's colours.
TEST(PaneView, DrawsSelectionsAndOtherScriptsAsAPlainTextEditor) {
    const QString text = QStringLiteral("001\t002 003\t\t004 ") +
                         QString::fromStdU16String(DecimalEntries(30)) +
                         QStringLiteral("\n\u0410\u0411\u0412 ok\n\u4E2D\u6587 x z\n");
    ShownPane shown(QSize(300, 150));
    shown.pane.setPlainText(text);
    shown.pane.SetSelection(2, 14);
    ShownTextEdit edit(QSize(300, 150), text);
    QTextCursor cursor(edit.edit.document());
    cursor.setPosition(2);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    edit.edit.setTextCursor(cursor);
    const QImage drawn = Grabbed(shown.pane);
    EXPECT_TRUE(PaneViewPeer(shown.pane).LastFrameFromCells());
    const QImage expected = Expected(shown.pane, *edit.edit.viewport());
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);

    // Painted into a plain image (as into a window's backing store), the cells are written
    // straight into its pixels, here at an offset.
    const auto intoWindow = [&](bool throughQt) {
        QImage window(shown.pane.viewport()->size() + QSize(20, 20), QImage::Format_RGB32);
        window.fill(Qt::green);
        QPainter painter(&window);
        if (throughQt)
            painter.setClipRect(window.rect());
        shown.pane.viewport()->render(&painter, QPoint(7, 5));
        return window;
    };
    const QImage window = intoWindow(false);
    EXPECT_TRUE(PaneViewPeer(shown.pane).LastFrameFromCells());
    EXPECT_TRUE(window == intoWindow(true));
    EXPECT_EQ(window.pixel(6, 4), QColor(Qt::green).rgb());
    if (ScreenScale() == 1) {
        EXPECT_TRUE(window.copy(QRect(QPoint(7, 5), expected.size())) == expected);
    }
}

// The pane copies pre-drawn character cells into the image its painter paints only where that
// gives Qt's own pixels; elsewhere it draws through Qt. Each case paints the pane and the plain
// text editor the same way, most of them with one of the cells' conditions failing, and the
// pixels must agree (on a screen that does not scale, where the editor draws as the pane). Where
// the pane copies cells, its pixels must also be those of the same painting through a painter
// that clips (to all of it), under which the pane draws through Qt. Which way the pane drew is
// checked too, so that a condition that always failed (and so always drew through Qt) would show.
TEST(PaneView, CopiesCellsOnlyWhereTheyGiveQtsOwnPixels) {
    // Paints the viewport; with `throughQt`, through a painter that clips to all it paints.
    using Paint = std::function<QImage(QWidget & viewport, bool throughQt)>;
    // The viewport as shown: its device pixels in the window's backing store after a paint, those
    // it covers wholly. Through Qt, the viewport rendered at the same place on the device.
    const Paint onScreen = [](QWidget& viewport, bool throughQt) {
        const QPoint at = viewport.mapTo(viewport.window(), QPoint());
        const qreal ratio = viewport.devicePixelRatioF();
        const QRect inside = DevicePixelsInside(at, viewport.size(), ratio);
        if (throughQt) {
            QImage window(DevicePixelsInside(QPoint(), viewport.window()->size(), ratio).size(),
                          QImage::Format_RGB32);
            window.setDevicePixelRatio(ratio);
            window.fill(Qt::green);
            QPainter painter(&window);
            painter.setClipRect(QRect(at, viewport.size()));
            viewport.render(&painter, at);
            painter.end();
            window.setDevicePixelRatio(1);
            return window.copy(inside);
        }
        viewport.repaint();
        const auto* store = dynamic_cast<const QImage*>(viewport.backingStore()->paintDevice());
        if (store == nullptr)
            return QImage();
        QImage shown = store->copy(inside).convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        return shown;
    };
    // The viewport rendered at an offset through a painter on an image filled with green.
    const auto intoImage = [](QImage::Format format, qreal ratio = 1,
                              std::function<void(QPainter&)> setUp = {}, QRegion region = {}) {
        return Paint([=](QWidget& viewport, bool throughQt) {
            QImage image((viewport.size() + QSize(20, 20)) * ratio, format);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::green);
            QPainter painter(&image);
            if (setUp)
                setUp(painter);
            if (throughQt)
                painter.setClipRect(QRect(QPoint(7, 5), viewport.size()), Qt::IntersectClip);
            viewport.render(&painter, QPoint(7, 5), region);
            painter.end();
            image.setDevicePixelRatio(1);
            return image.convertToFormat(QImage::Format_RGB32);
        });
    };
    const auto withPainter = [&](std::function<void(QPainter&)> setUp) {
        return intoImage(QImage::Format_RGB32, 1, std::move(setUp));
    };
    const Paint intoPixmap = [](QWidget& viewport, bool throughQt) {
        QPixmap pixmap(viewport.size() + QSize(20, 20));
        pixmap.fill(Qt::green);
        QPainter painter(&pixmap);
        if (throughQt)
            painter.setClipRect(QRect(QPoint(7, 5), viewport.size()));
        viewport.render(&painter, QPoint(7, 5));
        painter.end();
        return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    };
    const Paint throughPicture = [](QWidget& viewport, bool) {
        QPicture picture;
        QPainter recorder(&picture);
        viewport.render(&recorder);
        recorder.end();
        QImage image(viewport.size(), QImage::Format_RGB32);
        image.fill(Qt::green);
        QPainter player(&image);
        picture.play(&player);
        player.end();
        return image;
    };
    struct PaintCase {
        const char* name;
        bool fromCells;
        Paint paint;
        QFont font = PaneFont();
        QBrush base = QBrush();  // the base colour, where not the style's
        // False where Qt's drawing of the pane differs from the editor's own (its text layout
        // places glyphs otherwise under a scale or a fraction of a pixel, and it fills its
        // background twice): the pane's pixels are then compared with its own drawing through
        // Qt, where it copies cells.
        bool asTheEditor = true;
    };
    // DejaVu Sans Mono Bold 11 pt has columns of 9.015625 pixels on Linux, which fall on no
    // quarter of a device pixel at any scale here; the font engine Windows' offscreen Qt uses
    // under Wine gives it whole pixels, and the cells serve it as any other font.
    const QFont dejaVuBold = BoldFont(QStringLiteral("DejaVu Sans Mono"), 11);
    const qreal dejaVuQuarters =
        QFontMetricsF(dejaVuBold).horizontalAdvance(u'0') * 4 * ScreenScale();
    const bool dejaVuOnQuarters = dejaVuQuarters == std::round(dejaVuQuarters);
    const bool unscaled = ScreenScale() == 1;
    const PaintCase cases[] = {
        {"on screen", true, onScreen, PaneFont(), QBrush(), unscaled},
        {"into an RGB32 image", true, intoImage(QImage::Format_RGB32)},
        {"into an ARGB32 premultiplied image", true,
         intoImage(QImage::Format_ARGB32_Premultiplied)},
        {"into a pixmap", true, intoPixmap},
        {"into an ARGB32 image, not premultiplied", false, intoImage(QImage::Format_ARGB32)},
        {"into an RGB16 image", false, intoImage(QImage::Format_RGB16)},
        {"into an image at device pixel ratio 1.5", true, intoImage(QImage::Format_RGB32, 1.5),
         PaneFont(), QBrush(), false},
        {"into an image at device pixel ratio 1.1", false, intoImage(QImage::Format_RGB32, 1.1),
         PaneFont(), QBrush(), false},
        {"through a clipping painter", false,
         withPainter([](QPainter& p) { p.setClipRect(QRect(30, 20, 200, 60)); })},
        {"through a painter moved by a quarter and a half pixel", true,
         withPainter([](QPainter& p) { p.translate(0.5, 0.25); }), PaneFont(), QBrush(), false},
        {"through a painter moved by an eighth of a pixel", false,
         withPainter([](QPainter& p) { p.translate(0.125, 0); }), PaneFont(), QBrush(), false},
        {"through a painter scaling by 2", true, withPainter([](QPainter& p) { p.scale(2, 2); }),
         PaneFont(), QBrush(), false},
        {"through a painter scaling by 1.25", true,
         withPainter([](QPainter& p) { p.scale(1.25, 1.25); }), PaneFont(), QBrush(), false},
        {"through a painter scaling two ways", false,
         withPainter([](QPainter& p) { p.scale(2, 1); }), PaneFont(), QBrush(), false},
        {"through a multiplying painter", false, withPainter([](QPainter& p) {
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
         })},
        {"in two separate rectangles", false,
         intoImage(QImage::Format_RGB32, 1, {},
                   QRegion(10, 10, 100, 30) + QRegion(150, 60, 100, 40))},
        {"through a recorded picture", false, throughPicture, PaneFont(), QBrush(), false},
        {"with a translucent base", false, onScreen, PaneFont(), QColor(255, 255, 200, 128), false},
        {"with a patterned base", false, onScreen, PaneFont(), QBrush(Qt::gray, Qt::Dense4Pattern),
         false},
        {"in DejaVu Sans Mono Bold 11 pt", dejaVuOnQuarters, onScreen, dejaVuBold, QBrush(),
         unscaled},
    };
    // First, hexadecimal entries whose glyphs ink the pixel they share with the next column on
    // scaled screens, some of them both ('A' before 'A' or '4'); the pane shows its first rows.
    const QString text = QStringLiteral("BF 0A AA A4 4A CA DA 1B 2C 3D 4E 5F 44 AC W_w\n") +
                         QString::fromStdU16String(DecimalEntries(40)) +
                         QStringLiteral("\nab cd\te\t\tf\n\u0410\u0411\u0412 ok\n\tg");
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPane shown(QSize(300, 120), c.font);
        ShownTextEdit edit(QSize(300, 120), text, c.font);
        if (c.base.style() != Qt::NoBrush) {
            for (QWidget* widget :
                 {static_cast<QWidget*>(&shown.pane), static_cast<QWidget*>(&edit.edit)}) {
                QPalette palette = widget->palette();
                palette.setBrush(QPalette::Base, c.base);
                widget->setPalette(palette);
            }
        }
        shown.pane.setPlainText(text);
        QApplication::processEvents();
        const QImage expected = c.paint(*edit.edit.viewport(), false);
        const QImage drawn = c.paint(*shown.pane.viewport(), false);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(PaneViewPeer(shown.pane).LastFrameFromCells(), c.fromCells);
        if (c.fromCells) {
            const QImage throughQt = c.paint(*shown.pane.viewport(), true);
            EXPECT_FALSE(PaneViewPeer(shown.pane).LastFrameFromCells());
            ASSERT_EQ(drawn.size(), throughQt.size());
            EXPECT_TRUE(drawn == throughQt);
        }
        if (!c.asTheEditor)
            continue;
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected);
    }
}

// A selection is coloured up to each row's measured end: the blanks and the tab that hang past
// a wrapped row's edge keep the background, and a selected line feed shows as a narrow block
// after its row. The rows are put together from cells, or, for a font whose columns are a
// fraction of a pixel and a row with a character the font lacks, drawn through Qt.
TEST(PaneView, ColoursASelectionAsAPlainTextEditorDoes) {
    struct SelectionCase {
        const char* name;
        QFont font;
        QString text;
        int from, to;
    };
    const QString hanging = QStringLiteral("001 002    003 004 005 006\n007\t\t\t\t\t\t\t008 009");
    const SelectionCase cases[] = {
        {"over hanging blanks, a line feed and hanging tabs", PaneFont(), hanging, 2, 40},
        {"up to a line feed", PaneFont(), hanging, 2, 26},
        {"from a line feed", PaneFont(), hanging, 26, 31},
        {"fractional columns", BoldFont(QStringLiteral("DejaVu Sans Mono"), 11), hanging, 2, 40},
        {"a row drawn through Qt", PaneFont(), QStringLiteral("\u4E2D 001 002    003\n\n004  "), 1,
         22},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPane shown(QSize(120, 120), c.font);
        shown.pane.setPlainText(c.text);
        // The caret at the selection's start keeps the editor's first row at the top.
        shown.pane.SetSelection(c.to, c.from);
        ShownTextEdit edit(QSize(120, 120), c.text, c.font);
        QTextCursor cursor(edit.edit.document());
        cursor.setPosition(c.to);
        cursor.setPosition(c.from, QTextCursor::KeepAnchor);
        edit.edit.setTextCursor(cursor);
        const QImage drawn = Grabbed(shown.pane);
        const QImage expected = Expected(shown.pane, *edit.edit.viewport());
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected);
    }
}

// A cell holds the glyph's ink on the background; a glyph whose ink would reach into the next
// cell has none, and its row is drawn through Qt.
TEST(GlyphCells, HoldTheGlyphsInkAndRefuseGlyphsWiderThanTheirCell) {
    InstallFontSubstitutes();
    const QFontMetrics metrics(PaneFont());
    const QRawFont font = QRawFont::fromFont(PaneFont());
    const GlyphCells::Colours colours{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    const auto inked = [&](const GlyphCells& cells, const GlyphCells::Pixels* cell) {
        const int size = (cells.Width(0) + 1) * cells.Height(0);
        return std::count_if(cell->lines.get(), cell->lines.get() + size,
                             [](uint32_t pixel) { return pixel != 0xFFFFFFFFu; });
    };
    GlyphCells cells;
    cells.Reset(font,
                {1, qreal(metrics.horizontalAdvance(u'0')), metrics.height(), metrics.ascent()});
    const GlyphCells::Pixels* zero = cells.Cell(u'0', colours, {});
    const GlyphCells::Pixels* blank = cells.Cell(u' ', colours, {});
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_GT(inked(cells, zero), 0);
    EXPECT_EQ(inked(cells, blank), 0);

    GlyphCells narrow;
    narrow.Reset(font, {1, 2, metrics.height(), metrics.ascent()});
    EXPECT_EQ(narrow.Cell(u'W', colours, {}), nullptr);
    EXPECT_NE(narrow.Cell(u' ', colours, {}), nullptr);
}

// At 1.25 device pixels per logical one a column of 9 pixels spans 11.25 device pixels, a row of
// 17 spans 21.25: a cell starts a quarter, a half or three quarters of a pixel before its column
// or row, spans the pixels up to the next one's start, and holds the glyph drawn from there. A
// scale whose columns fall on no quarter of a pixel has no cells.
TEST(GlyphCells, AtAScaleEachPhaseHasCellsOfItsOwn) {
    InstallFontSubstitutes();
    const QRawFont font = QRawFont::fromFont(PaneFont());
    const GlyphCells::Colours colours{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    GlyphCells cells;
    cells.Reset(font, {1.25, 9, 17, 13});
    ASSERT_TRUE(cells.Serves());
    EXPECT_EQ(cells.Advance(), 45);
    EXPECT_EQ(cells.LineHeight(), 85);
    const int widths[] = {11, 11, 11, 12};
    const int heights[] = {21, 21, 21, 22};
    for (int phase = 0; phase < GlyphCells::kQuarters; ++phase) {
        EXPECT_EQ(cells.Width(phase), widths[phase]);
        EXPECT_EQ(cells.Height(phase), heights[phase]);
    }
    // The zero drawn half a pixel further right (and down) is no copy of the one drawn on whole
    // pixels: cells of a scale are drawn at their phase.
    const GlyphCells::Pixels* whole = cells.Cell(u'0', colours, {0, 0});
    const GlyphCells::Pixels* half = cells.Cell(u'0', colours, {2, 2});
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(half, nullptr);
    const size_t size = static_cast<size_t>(cells.Width(0) + 1) * cells.Height(0);
    EXPECT_FALSE(std::equal(whole->lines.get(), whole->lines.get() + size, half->lines.get()));
    EXPECT_EQ(cells.Cell(u'0', colours, {0, 0}), whole);

    GlyphCells offGrid;
    offGrid.Reset(font, {1.1, 9, 17, 13});
    EXPECT_FALSE(offGrid.Serves());
    EXPECT_EQ(offGrid.Cell(u'0', colours, {}), nullptr);
}

TEST(PaneView, ReceivedTextKeepsTheWholeTextAndTheNewestEntryInView) {
    ShownPane shown(QSize(200, 100));
    const std::u16string longText = DecimalEntries(1250);
    struct Step {
        size_t cut;
        std::u16string added, paneText;
    };
    const Step steps[] = {
        {0, u"typed001 ", u"typed001 "},   {0, u"002 ", u"typed001 002 "},
        {5, u"003 ", u"001 002 003 "},     {12, u"a\nb\nc", u"a\r\nb\r\nc"},
        {2, u"\n\nd", u"b\r\nc\r\n\r\nd"}, {6, longText, longText},
        {100, u"", longText.substr(100)},  {4900, u"", u""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QString::fromStdU16String(step.paneText).left(40).toStdString());
        Receive(shown.pane, step.cut, step.added);
        EXPECT_EQ(shown.pane.PaneText(), step.paneText);
        const QScrollBar* bar = shown.pane.verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_EQ(shown.pane.FirstVisibleRow() + shown.pane.VisibleRows(),
                  std::max(shown.pane.RowCount(), shown.pane.VisibleRows()));
    }
    ReceiveAfresh(shown.pane, longText);
    EXPECT_GT(shown.pane.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(shown.pane.RowText(shown.pane.RowCount() - 1).right(4), QString("225 "));
}

// A text put into the pane ends at a zero character, as received characters end there.
TEST(PaneView, TextSetAsTypedTakesSingleLineFeedsAndEndsAtAZero) {
    PaneView pane;
    pane.setPlainText(QStringLiteral("a\r\nb\rc\nd"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(pane.PaneText(), u"a\r\nb\r\nc\r\nd");
    pane.InsertText(QString::fromStdU16String(u"x\r\0y"s));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("x\na\nb\nc\nd"));
    pane.setPlainText(QString::fromStdU16String(u"ab\0cd"s));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("ab"));
    pane.clear();
    EXPECT_EQ(pane.toPlainText(), QString());
}

TEST(PaneView, KeyboardSelectsCopiesAndSelectsAll) {
    ShownPane shown;
    shown.pane.setFocus();
    Receive(shown.pane, 0, u"001 002 003 ");
    QTest::keyClick(&shown.pane, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&shown.pane, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&shown.pane, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&shown.pane, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(shown.pane.SelectedText(), QStringLiteral("001"));
    QTest::keyClick(&shown.pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("001"));

    QTest::keyClick(&shown.pane, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(shown.pane.SelectedText(), QStringLiteral("001 002 003 "));
    QTest::keyClick(&shown.pane, Qt::Key_Right);
    EXPECT_EQ(shown.pane.SelectedText(), QString());
    QTest::keyClick(&shown.pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shown.pane.SelectedText(), shown.pane.toPlainText());
}

// One thing the engineer does in a pane: a key (with the text it types, if any), or a click on a
// row, `column` columns from the text's left edge.
struct Action {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
    int row = -1;
    double column = 0;
};

Action Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    return {key, modifiers, QString(), -1, 0};
}
Action Typed(const QString& text, Qt::Key key = Qt::Key_unknown,
             Qt::KeyboardModifiers modifiers = {}) {
    return {key, modifiers, text, -1, 0};
}
Action Click(int row, double column) {
    return {Qt::Key_unknown, {}, QString(), row, column};
}

// Does the action to a widget whose rows begin at `rowTops` (viewport y of each row).
void Do(QWidget* widget, QWidget* viewport, const std::vector<int>& rowTops, const Action& action) {
    if (action.row >= 0) {
        const double advance = QFontMetricsF(widget->font()).horizontalAdvance(u'0');
        const QPoint at(4 + static_cast<int>(std::lround(action.column * advance)),
                        rowTops[static_cast<size_t>(action.row)] + 5);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (action.text.isNull()) {
        QTest::keyClick(widget, action.key, action.modifiers);
    } else {
        QKeyEvent press(QEvent::KeyPress, action.key, action.modifiers, action.text);
        QApplication::sendEvent(widget, &press);
    }
}

struct EditorCase {
    const char* name;
    QString text;
    int width;
    std::vector<Action> actions;
};

// The editing keys and clicks do to a pane what they do to a plain text editor with the same
// font, width and text: the text, the caret and the selection agree after every step.
TEST(PaneView, EditsAsAPlainTextEditorDoes) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const QString entries = QStringLiteral("001 002 003 004 005 006 007 008");
    const EditorCase cases[] = {
        {"End stays on a row that wraps at a blank",
         entries,
         120,
         {Press(Qt::Key_End), Press(Qt::Key_End), Press(Qt::Key_Down), Press(Qt::Key_Down),
          Press(Qt::Key_Home), Press(Qt::Key_End, shift), Press(Qt::Key_End), Press(Qt::Key_Up)}},
        {"End before the last of several hanging blanks",
         QStringLiteral("001 002    003 004 005 006"),
         120,
         {Press(Qt::Key_End), Press(Qt::Key_End), Press(Qt::Key_Down), Press(Qt::Key_End)}},
        {"a click past a row's end stays on the row",
         QStringLiteral("001 002    003 004 005 006\n007 \n"),
         120,
         {Click(0, 6.8), Click(0, 7.3), Click(0, 9.6), Click(0, 14), Click(1, 3.3), Click(1, 11),
          Click(2, 2.2), Click(2, 7), Click(3, 5), Click(0, -0.4)}},
        {"a word broken across rows",
         QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"),
         120,
         {Press(Qt::Key_End), Press(Qt::Key_End), Click(0, 9.2), Click(0, 9.7), Click(0, 11),
          Press(Qt::Key_Up), Press(Qt::Key_End, shift)}},
        {"tabs reach the next tab stop",
         QStringLiteral("a\tb\tcd\tefghijkl\tx\ty\n\tz"),
         120,
         {Click(0, 3.2), Click(0, 4.9), Click(0, 8.3), Click(0, 12), Click(0, 13.4), Click(1, 5.2),
          Click(1, 7.9), Click(1, 8.5), Press(Qt::Key_End), Press(Qt::Key_Down),
          Press(Qt::Key_Down), Press(Qt::Key_Left), Press(Qt::Key_Up), Click(4, 2),
          Press(Qt::Key_Right), Press(Qt::Key_Up)}},
        {"typing and deleting are taken back a run at a time",
         QStringLiteral("001 002 "),
         300,
         {Press(Qt::Key_End, ctrl),       Typed("a", Qt::Key_A),       Typed("b", Qt::Key_B),
          Typed(" ", Qt::Key_Space),      Typed("c", Qt::Key_C),       Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Z, ctrl | shift), Press(Qt::Key_Z, ctrl),      Press(Qt::Key_Y, ctrl),
          Press(Qt::Key_Backspace),       Press(Qt::Key_Backspace),    Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Home, ctrl),      Press(Qt::Key_Delete),       Press(Qt::Key_Delete),
          Press(Qt::Key_Z, ctrl),         Press(Qt::Key_Right, shift), Press(Qt::Key_Right, shift),
          Typed("x", Qt::Key_X),          Typed("y", Qt::Key_Y),       Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Y, ctrl),         Press(Qt::Key_Return),       Typed("q", Qt::Key_Q),
          Press(Qt::Key_Z, ctrl),         Press(Qt::Key_Z, ctrl),      Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Z, ctrl),         Press(Qt::Key_Z, ctrl),      Press(Qt::Key_Y, ctrl)}},
        {"moving between typed letters keeps them one step",
         QStringLiteral("001 002 003"),
         300,
         {Typed("a", Qt::Key_A), Typed("b", Qt::Key_B), Press(Qt::Key_Right), Press(Qt::Key_Left),
          Typed("c", Qt::Key_C), Press(Qt::Key_Z, ctrl), Press(Qt::Key_End),
          Press(Qt::Key_Backspace), Press(Qt::Key_Left), Press(Qt::Key_Delete),
          Press(Qt::Key_Backspace), Press(Qt::Key_Return), Press(Qt::Key_Backspace),
          Press(Qt::Key_Backspace), Press(Qt::Key_Z, ctrl), Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Z, ctrl), Press(Qt::Key_Y, ctrl)}},
        {"Ctrl+Backspace and Ctrl+Delete delete the selection",
         QStringLiteral("001 002 003 004"),
         300,
         {Press(Qt::Key_Right), Press(Qt::Key_Right, ctrl), Press(Qt::Key_Right, shift),
          Press(Qt::Key_Right, shift), Press(Qt::Key_Backspace, ctrl), Press(Qt::Key_Right, shift),
          Press(Qt::Key_Right, shift), Press(Qt::Key_Delete, ctrl), Press(Qt::Key_Delete, ctrl),
          Press(Qt::Key_End), Press(Qt::Key_Backspace, ctrl), Press(Qt::Key_Z, ctrl),
          Press(Qt::Key_Z, ctrl), Press(Qt::Key_Z, ctrl), Press(Qt::Key_Z, ctrl)}},
        {"Ctrl+Alt types (AltGr on Windows), Ctrl alone does not",
         QStringLiteral("001 "),
         300,
         {Press(Qt::Key_End), Typed("@", Qt::Key_Q, ctrl | Qt::AltModifier),
          Typed("\u20AC", Qt::Key_E, ctrl | Qt::AltModifier),
          Typed("{", Qt::Key_7, ctrl | Qt::AltModifier), Typed("q", Qt::Key_Q, Qt::AltModifier),
          Typed("\x11", Qt::Key_Q, ctrl), Typed("Q", Qt::Key_Q, ctrl | shift),
          Typed("\u200C", Qt::Key_unknown, ctrl | shift), Press(Qt::Key_Z, ctrl)}},
    };
    // Each case stops at its first difference; the next case still runs.
    const auto check = [](const EditorCase& c) {
        SCOPED_TRACE(c.name);
        ShownPane shown(QSize(c.width, 150));
        shown.pane.setPlainText(c.text);
        ShownTextEdit edit(QSize(c.width, 150), c.text);
        ASSERT_EQ(RowStarts(shown.pane), edit.RowStarts());
        std::vector<int> paneRows, editRows;
        for (const int start : RowStarts(shown.pane)) {
            paneRows.push_back(shown.pane.CharacterRect(start).top());
            QTextCursor cursor(edit.edit.document());
            cursor.setPosition(start);
            editRows.push_back(edit.edit.cursorRect(cursor).top());
        }
        for (size_t step = 0; step < c.actions.size(); ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            Do(&shown.pane, shown.pane.viewport(), paneRows, c.actions[step]);
            Do(&edit.edit, edit.edit.viewport(), editRows, c.actions[step]);
            const QTextCursor cursor = edit.edit.textCursor();
            ASSERT_EQ(shown.pane.toPlainText(), edit.edit.toPlainText());
            ASSERT_EQ(shown.pane.Position(), cursor.position());
            ASSERT_EQ(shown.pane.Anchor(), cursor.anchor());
        }
    };
    for (const EditorCase& c : cases)
        check(c);
}

// Received text cuts the pane at its front and adds to its end; what the engineer typed is taken
// back where it now stands, and once the cut has taken it there is nothing left to take back.
TEST(PaneView, UndoFollowsTheTypedTextAsEntriesArrive) {
    ShownPane shown;
    Receive(shown.pane, 0, u"001 002 ");
    shown.pane.SetSelection(4, 4);
    QTest::keyClicks(&shown.pane, "ab");
    Receive(shown.pane, 1, u"003 ");  // one character cut, an entry added
    QTest::keyClick(&shown.pane, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("01 002 003 "));
    EXPECT_EQ(shown.pane.Position(), 3);
    QTest::keyClick(&shown.pane, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("01 ab002 003 "));

    Receive(shown.pane, 4, u"004 ");  // the cut reaches the typed text
    QTest::keyClick(&shown.pane, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("b002 003 004 "));
}

TEST(PaneView, MouseDragSelectsAndDoubleClickSelectsAWord) {
    ShownPane shown;
    Receive(shown.pane, 0, u"001 002 003 ");
    QWidget* view = shown.pane.viewport();
    const QRect first = shown.pane.CharacterRect(0);
    const QRect fifth = shown.pane.CharacterRect(7);
    QTest::mousePress(view, Qt::LeftButton, {}, first.topLeft() + QPoint(1, 5));
    QTest::mouseMove(view, fifth.topLeft() + QPoint(1, 5));
    QTest::mouseRelease(view, Qt::LeftButton, {}, fifth.topLeft() + QPoint(1, 5));
    EXPECT_EQ(shown.pane.SelectedText(), QStringLiteral("001 002"));
    EXPECT_TRUE(shown.pane.hasFocus());

    QTest::mouseDClick(view, Qt::LeftButton, {}, shown.pane.CharacterRect(9).center());
    EXPECT_EQ(shown.pane.SelectedText(), QStringLiteral("003"));
}

TEST(PaneView, TypedTextGoesToTheCaretAndTheCaretFollowsTheNewestEntry) {
    ShownPane shown;
    shown.pane.setFocus();
    QTest::keyClicks(&shown.pane, "ab");
    QTest::keyClick(&shown.pane, Qt::Key_Return);
    QTest::keyClicks(&shown.pane, "cX");
    QTest::keyClick(&shown.pane, Qt::Key_Backspace);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("ab\nc"));
    EXPECT_EQ(shown.pane.PaneText(), u"ab\r\nc");

    // Received entries go to the end; a caret at the end stays at the end.
    Receive(shown.pane, 0, u"001 ");
    EXPECT_EQ(shown.pane.Position(), shown.pane.toPlainText().size());
    QTest::keyClick(&shown.pane, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&shown.pane, Qt::Key_Delete);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("b\nc001 "));

    // A cut at the front moves a caret in the kept text with its character.
    shown.pane.SetSelection(3, 3);  // "b\nc|001 "
    Receive(shown.pane, 2, u"002 ");
    EXPECT_EQ(shown.pane.Position(), 1);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("c001 002 "));
}

TEST(PaneView, ScrollsAndANewBatchBringsTheNewestEntryBack) {
    ShownPane shown(QSize(200, 100));
    Receive(shown.pane, 0, DecimalEntries(400));
    QScrollBar* bar = shown.pane.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    shown.pane.setFocus();
    QTest::keyClick(&shown.pane, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum());
    QWheelEvent wheel(QPointF(50, 50), shown.pane.mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const int before = bar->value();
    QApplication::sendEvent(shown.pane.viewport(), &wheel);
    EXPECT_LT(bar->value(), before);
    Receive(shown.pane, 0, DecimalEntries(401).substr(1600));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The scroll bar is drawn again only when its slider moves: what the window shows of it after
// batches of every length is what drawing it afresh gives, and it followed the text both ways.
TEST(PaneView, TheScrollBarOnScreenFollowsTheText) {
    ShownPane shown(QSize(200, 100));
    QScrollBar* bar = shown.pane.verticalScrollBar();
    QScreen* screen = shown.pane.screen();
    const auto onScreen = [&] {
        QApplication::processEvents();
        const QPoint at = bar->mapTo(shown.pane.window(), QPoint());
        return screen
            ->grabWindow(shown.pane.window()->winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto drawnAfresh = [&] {
        return bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    std::vector<int> maxima;
    for (const int entries : {10, 60, 200, 199, 203, 260, 30}) {
        SCOPED_TRACE(entries);
        // Growing batches add entries, shrinking ones take the place of all the pane held.
        const auto held = static_cast<int>(shown.pane.Shown().size() / 4);
        if (entries > held)
            Receive(shown.pane, 0, DecimalEntries(entries).substr(held * 4));
        else
            ReceiveAfresh(shown.pane, DecimalEntries(entries));
        maxima.push_back(bar->maximum());
        EXPECT_TRUE(onScreen() == drawnAfresh());
    }
    EXPECT_EQ(maxima.front(), 0);
    EXPECT_GT(*std::max_element(maxima.begin(), maxima.end()), 10);
}

// Records what the pane tells assistive technologies.
class AccessibilityEvents {
public:
    AccessibilityEvents() {
        recorded_ = &events_;
        previous_ = QAccessible::installUpdateHandler(&Record);
    }
    // Qt passes events on only while the platform has an assistive technology listening, which
    // the offscreen platform never has.
    static bool Delivered() { return QAccessible::isActive(); }
    ~AccessibilityEvents() {
        QAccessible::installUpdateHandler(previous_);
        recorded_ = nullptr;
    }
    struct Event {
        QAccessible::Event type;
        int position = -1;
        QString text;
    };
    std::vector<Event> Take() { return std::exchange(events_, {}); }

private:
    static void Record(QAccessibleEvent* event) {
        Event e{event->type(), -1, QString()};
        if (event->type() == QAccessible::TextInserted) {
            auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
            e.position = inserted->changePosition();
            e.text = inserted->textInserted();
        } else if (event->type() == QAccessible::TextRemoved) {
            auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            e.position = removed->changePosition();
            e.text = removed->textRemoved();
        } else if (event->type() == QAccessible::TextCaretMoved) {
            e.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        }
        if (recorded_ != nullptr && event->type() != QAccessible::ObjectShow &&
            event->type() != QAccessible::Focus && event->type() != QAccessible::StateChanged)
            recorded_->push_back(e);
    }
    static inline std::vector<Event>* recorded_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<Event> events_;
};

TEST(PaneView, AScreenReaderReadsTheTextCaretAndSelection) {
    ShownPane shown;
    AccessibilityEvents events;
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&shown.pane);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->role(), QAccessible::EditableText);
    EXPECT_TRUE(pane->state().multiLine);
    EXPECT_TRUE(pane->state().editable);
    QAccessibleTextInterface* text = pane->textInterface();
    ASSERT_NE(text, nullptr);

    Receive(shown.pane, 0, u"001 002 ");
    Receive(shown.pane, 4, u"003 ");
    EXPECT_EQ(pane->text(QAccessible::Value), QStringLiteral("002 003 "));
    EXPECT_EQ(text->characterCount(), 8);
    EXPECT_EQ(text->text(4, 7), QStringLiteral("003"));
    EXPECT_EQ(text->cursorPosition(), 8);

    text->setSelection(0, 4, 7);
    EXPECT_EQ(shown.pane.SelectedText(), QStringLiteral("003"));
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
    const QRect cell = text->characterRect(4);
    EXPECT_EQ(text->offsetAtPoint(cell.topLeft() + QPoint(1, 1)), 4);
    EXPECT_EQ(text->textAtOffset(5, QAccessible::WordBoundary, &start, &end),
              QStringLiteral("003"));
}

TEST(PaneView, AScreenReaderIsToldOfEachChange) {
    ShownPane shown;
    AccessibilityEvents events;
    if (!AccessibilityEvents::Delivered())
        GTEST_SKIP() << "no assistive technology is listening on this platform";
    Receive(shown.pane, 0, u"001 002 ");
    Receive(shown.pane, 4, u"003 ");
    const std::vector<AccessibilityEvents::Event> changes = events.Take();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0].type, QAccessible::TextInserted);
    EXPECT_EQ(changes[0].text, QStringLiteral("001 002 "));
    const auto removal = std::find_if(changes.begin(), changes.end(), [](const auto& e) {
        return e.type == QAccessible::TextRemoved;
    });
    ASSERT_NE(removal, changes.end());
    EXPECT_EQ(removal->position, 0);
    EXPECT_EQ(removal->text, QStringLiteral("001 "));
    EXPECT_EQ(changes.back().type, QAccessible::TextInserted);
    EXPECT_EQ(changes.back().position, 4);
    EXPECT_EQ(changes.back().text, QStringLiteral("003 "));

    QAccessible::queryAccessibleInterface(&shown.pane)->textInterface()->setSelection(0, 4, 7);
    const std::vector<AccessibilityEvents::Event> selection = events.Take();
    EXPECT_TRUE(std::any_of(selection.begin(), selection.end(), [](const auto& e) {
        return e.type == QAccessible::TextSelectionChanged;
    }));
    EXPECT_TRUE(std::any_of(selection.begin(), selection.end(), [](const auto& e) {
        return e.type == QAccessible::TextCaretMoved && e.position == 7;
    }));
}

TEST(PaneView, AScreenReaderReadsTheRowsAsLines) {
    ShownPane shown(QSize(120, 100));  // 11 columns: two entries a row
    AccessibilityEvents events;
    Receive(shown.pane, 0, u"001 002 003 004 \nab");
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&shown.pane)->textInterface();
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(9, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("003 004 \n"));
    EXPECT_EQ(start, 8);
    EXPECT_EQ(end, 17);
    EXPECT_EQ(text->textBeforeOffset(9, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("001 002 "));
    EXPECT_EQ(text->textAfterOffset(9, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("ab"));
}

TEST(PaneView, AScreenReaderCanEditThePane) {
    ShownPane shown;
    AccessibilityEvents events;
    shown.pane.setPlainText(QStringLiteral("001 002 "));
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&shown.pane);
    QAccessibleEditableTextInterface* editable = pane->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    editable->insertText(4, QStringLiteral("x "));
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("001 x 002 "));
    editable->deleteText(0, 4);
    EXPECT_EQ(shown.pane.toPlainText(), QStringLiteral("x 002 "));
    if (!AccessibilityEvents::Delivered())
        return;
    const std::vector<AccessibilityEvents::Event> changes = events.Take();
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const auto& e) {
        return e.type == QAccessible::TextInserted && e.position == 4 && e.text == "x ";
    }));
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const auto& e) {
        return e.type == QAccessible::TextRemoved && e.position == 0 && e.text == "001 ";
    }));
}

}  // namespace
