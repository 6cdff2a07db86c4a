// The raster backend: Cairo draws shapes and images into an ARGB32 surface over a `Bitmap`'s
// pixels, Pango lays out and draws text. Text is laid out without hinting and with grey
// antialiasing, so widths do not depend on the scale or the screen and images are stable.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/appkit/draw/cairo/cairo_replay.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/draw/symbols.h"

namespace orbitnest::appkit::draw {
namespace {

// --- Fonts and text layout ---------------------------------------------------------------------

struct Fonts {
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;  // for measuring, with no surface
  cairo_font_options_t* options = nullptr;

  Fonts() { reset(nullptr); }

  // Replaces the font map and the measuring context; a null config leaves Pango on the default
  // font configuration. The options outlive a reset because they do not depend on the map. A
  // context handed out earlier holds its own reference to the old map, so a replay under way can
  // finish with it.
  void reset(FcConfig* config) {
    if (context != nullptr) g_object_unref(context);
    if (font_map != nullptr) g_object_unref(font_map);
    if (options == nullptr) {
      options = cairo_font_options_create();
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    }
    font_map = pango_cairo_font_map_new();
    if (config != nullptr) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
    // Must come after the new map is in place, since make_context reads font_map.
    context = make_context();
  }

  // Returns a new context that the caller must unref. Measuring and drawing both get theirs here,
  // so they share the options that keep measured and drawn widths in agreement.
  PangoContext* make_context() const {
    PangoContext* ctx = pango_font_map_create_context(font_map);
    pango_cairo_context_set_font_options(ctx, options);
    pango_cairo_context_set_resolution(ctx, 72);
    // Glyph positions stay fractional; rounding them to whole units would make a line's width
    // differ from the sum of its advances and vary with scale.
    pango_context_set_round_glyph_positions(ctx, FALSE);
    return ctx;
  }
};

// Guards the shared font map and the contexts made from it. It is not recursive, so code that
// holds it must not call PangoMeasurer or CairoCanvas::text, which lock it themselves.
std::mutex& fonts_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use and never destroyed, so it has no place in the order of static destruction.
// Callers hold fonts_mutex for as long as they use the result.
Fonts& fonts() {
  static Fonts* instance = new Fonts();
  return *instance;
}

PangoWeight pango_weight(NSFontWeight weight) {
  switch (weight) {
    case NSFontWeight::light:
      return PANGO_WEIGHT_LIGHT;
    case NSFontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case NSFontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case NSFontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case NSFontWeight::bold:
      return PANGO_WEIGHT_BOLD;
    case NSFontWeight::heavy:
      return PANGO_WEIGHT_HEAVY;
  }
  // Reached only by a value outside the enumerators, which then draws as regular.
  return PANGO_WEIGHT_NORMAL;
}

// The caller frees the description. The family is copied into a string because Pango needs a
// terminating zero, which a string_view does not promise.
PangoFontDescription* describe(std::string_view family, double size, NSFontWeight weight) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, std::string(family).c_str());
  // An absolute size is in user units and ignores the resolution: 13 becomes 13 * 1024 Pango
  // units. Sizes below 1, zero and negatives included, are raised to 1.
  pango_font_description_set_absolute_size(desc, std::max(size, 1.0) * PANGO_SCALE);
  pango_font_description_set_weight(desc, pango_weight(weight));
  return desc;
}

// The caller unrefs the layout. Pango copies both the description and the text, so the description
// is freed here and the text may be a temporary.
PangoLayout* make_layout(PangoContext* ctx, std::string_view text, const NSFont& font) {
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc =
      describe(font.monospaced ? kMonospacedFontFamily : kUiFontFamily, font.point_size, font.weight);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// Pango starts a new paragraph at a line break, so breaks become spaces in text meant for one
// line. One byte replaces one byte, and neither break byte occurs inside a multi-byte UTF-8
// character.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

class PangoMeasurer : public TextMeasurer {
 public:
  // Uses the logical extents, which include the advance of spaces, rather than the ink. Line
  // breaks are flattened just as CairoCanvas::text does for unwrapped runs, so both see the same
  // string.
  double text_width(std::string_view text, const NSFont& font) const override {
    std::lock_guard lock(fonts_mutex());
    PangoLayout* layout = make_layout(fonts().context, one_line(text), font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

  // The logical height comes from the font's ascent and descent, not from the ink of the sample
  // letters.
  double line_height(const NSFont& font) const override {
    std::lock_guard lock(fonts_mutex());
    PangoLayout* layout = make_layout(fonts().context, "Ag", font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.height) / PANGO_SCALE;
  }
};

// --- Images ------------------------------------------------------------------------------------

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Feeds a byte span to Cairo's PNG reader, which asks for exact lengths through a C callback.
struct PngReader {
  std::span<const uint8_t> bytes;
  std::size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* self = static_cast<PngReader*>(closure);
    // The position never passes the end, so the subtraction cannot wrap. A request for more than
    // is left fails whole instead of returning a short read.
    if (self->bytes.size() - self->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, self->bytes.data() + self->at, length);
    self->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

Result<Surface> decode_to_surface(std::span<const uint8_t> bytes) {
  PngReader reader{bytes};
  Surface surface(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
  // Cairo reports failure through the status of a non-null surface, so the status is what tells a
  // bad image from a good one.
  const cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    return Error(std::string("not a readable PNG image: ") + cairo_status_to_string(status));
  }
  return surface;
}

// Copies the pixels into tightly packed rows, so the bitmap does not depend on the surface
// afterwards. The stride is in bytes and may exceed width * 4, so each source row is located
// through it.
Bitmap bitmap_from_surface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Bitmap bitmap;
  bitmap.width = cairo_image_surface_get_width(surface);
  bitmap.height = cairo_image_surface_get_height(surface);
  bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
  const int stride = cairo_image_surface_get_stride(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < bitmap.width; ++x) {
      uint32_t pixel = row[x];
      // RGB24 leaves the top byte undefined; setting it makes the pixel opaque in the ARGB32 form
      // the bitmap holds.
      if (format == CAIRO_FORMAT_RGB24) pixel |= 0xFF000000u;
      bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + x] = pixel;
    }
  }
  return bitmap;
}

// Decoded images by the bytes they came from, so an unchanged favicon is decoded once.
class ImageCache {
 public:
  // Returns null for an image that does not decode. The surface stays owned by the cache and lives
  // until its entry is replaced or the table is cleared, so callers draw with it at once and do
  // not keep it.
  cairo_surface_t* surface_for(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(bytes.get());
    // The key is only an address, which a later vector may reuse once the first is freed. An
    // expired owner marks such a stale entry, and the image is decoded again.
    if (it != entries_.end() && !it->second.owner.expired()) return it->second.surface.get();
    // Bounds the table by dropping everything: a miss that finds 513 entries empties it, and
    // images still in use are decoded again when next drawn.
    if (entries_.size() > 512) entries_.clear();
    auto decoded = decode_to_surface(*bytes);
    if (!decoded) {
      // Kept as a failure, so the line is written once per image, not once per frame.
      std::fprintf(stderr, "orbitnest: an image of %zu bytes is not drawn: %s\n", bytes->size(),
                   decoded.error().to_string().c_str());
    }
    // Holds the bytes weakly, so caching an image does not keep its encoded data alive.
    Entry entry{bytes, decoded ? std::move(*decoded) : Surface()};
    cairo_surface_t* raw = entry.surface.get();
    entries_[bytes.get()] = std::move(entry);
    return raw;
  }

 private:
  struct Entry {
    std::weak_ptr<const std::vector<uint8_t>> owner;
    Surface surface;
  };
  std::mutex mutex_;
  std::unordered_map<const void*, Entry> entries_;
};

ImageCache& image_cache() {
  static ImageCache* cache = new ImageCache();
  return *cache;
}

// --- The canvas --------------------------------------------------------------------------------

void rounded_rect_path(cairo_t* cr, NSRect r, double radius) {
  // A corner cannot exceed half the shorter side: a 40 by 20 rectangle asked for radius 16 gets
  // 10, which makes a pill.
  radius = std::min({radius, r.width / 2, r.height / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  // Without a new sub-path, the first arc would be joined by a line to any current point. The four
  // arcs run clockwise from the top right, and Cairo adds the straight edges between them.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.max_x() - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.max_x() - radius, r.max_y() - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, r.max_y() - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void set_color(cairo_t* cr, const CGColor& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Encodes one code point as one to four UTF-8 bytes, with no check that it is valid. For example,
// U+E5CA takes the three-byte branch and gives EE 97 8A.
std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Carries out the commands of a display list on a Cairo context, in points. It borrows both the
// Cairo and the Pango context, which must outlive it, and relies on balanced save and restore
// calls for clips and translations to end.
class CairoCanvas : public Canvas {
 public:
  CairoCanvas(cairo_t* cr, PangoContext* ctx) : cr_(cr), ctx_(ctx) {}

  void save() override { cairo_save(cr_); }
  void restore() override { cairo_restore(cr_); }
  void translate(double dx, double dy) override { cairo_translate(cr_, dx, dy); }
  // Intersects with the clip already in force, so it can only narrow the drawing area; a restore
  // is what widens it again.
  void clip(NSRect rect, double radius) override {
    rounded_rect_path(cr_, rect, radius);
    cairo_clip(cr_);
  }
  // Drawing is collected in an off-screen group and faded as a whole by end_group, so overlapping
  // shapes in a half-opaque group do not show through each other. The group also saves the Cairo
  // state, so saves inside it must be restored before it ends.
  void begin_group(double opacity) override {
    opacities_.push_back(opacity);
    cairo_push_group(cr_);
  }
  void end_group() override {
    // An end without a begin is ignored; popping a group that was never pushed would put the Cairo
    // context into a lasting error state.
    if (opacities_.empty()) return;
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, opacities_.back());
    opacities_.pop_back();
  }

  void fill_rect(NSRect rect, double radius, CGColor color) override {
    rounded_rect_path(cr_, rect, radius);
    set_color(cr_, color);
    cairo_fill(cr_);
  }

  // Cairo centres a stroke on its path, so the path is inset by half the width to keep the line
  // inside the rectangle. With x 10, width 20 and a 1-wide line, the path runs from 10.5 to 29.5
  // and the ink covers 10 to 30.
  void stroke_rect(NSRect rect, double radius, double width, CGColor color) override {
    const double half = width / 2;
    rounded_rect_path(cr_, {rect.x + half, rect.y + half, rect.width - width, rect.height - width},
                      std::max(radius - half, 0.0));
    cairo_set_line_width(cr_, width);
    set_color(cr_, color);
    cairo_stroke(cr_);
  }

  void line(NSPoint from, NSPoint to, double width, CGColor color) override {
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    set_color(cr_, color);
    cairo_stroke(cr_);
  }

  void text(NSRect box, const TextRun& run) override {
    // Held for the whole call, since layout, extents and drawing all reach into the shared font
    // map.
    std::lock_guard lock(fonts_mutex());
    const bool wraps = run.wrap == TextWrap::words;
    PangoLayout* layout = make_layout(ctx_, wraps ? run.text : one_line(run.text), run.font);
    const int width = static_cast<int>(std::max(box.width, 0.0) * PANGO_SCALE);
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    if (run.alignment == NSTextAlignment::center) alignment = PANGO_ALIGN_CENTER;
    if (run.alignment == NSTextAlignment::right) alignment = PANGO_ALIGN_RIGHT;
    // A wrapped run with a line limit is ellipsized even when it asks for no ellipsis, because
    // Pango applies the height limit only while ellipsizing.
    const bool ellipsize = run.ellipsis != TextEllipsis::none || (wraps && run.max_lines > 0);
    if (wraps || ellipsize) {
      // Pango wraps, aligns and ellipsizes only against a set width. A plain single line keeps its
      // natural width and is placed by hand below.
      pango_layout_set_width(layout, width);
      pango_layout_set_alignment(layout, alignment);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (ellipsize) {
      PangoEllipsizeMode mode = PANGO_ELLIPSIZE_END;
      if (run.ellipsis == TextEllipsis::start) mode = PANGO_ELLIPSIZE_START;
      if (run.ellipsis == TextEllipsis::middle) mode = PANGO_ELLIPSIZE_MIDDLE;
      pango_layout_set_ellipsize(layout, mode);
      // A negative height counts lines; a positive one fits as many lines as the box holds.
      if (!wraps) {
        pango_layout_set_height(layout, -1);
      } else if (run.max_lines > 0) {
        // With max_lines 3 the height is -3, and Pango applies that count to each paragraph of the
        // text.
        pango_layout_set_height(layout, -run.max_lines);
      } else {
        pango_layout_set_height(layout, static_cast<int>(box.height * PANGO_SCALE));
      }
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double x = box.x;
    // In a box 100 wide, a 40-wide line moves right by 30 when centred and by 60 when
    // right-aligned. One wider than the box gets a negative shift, and the clip cuts what sticks
    // out.
    if (!wraps && !ellipsize) {
      const double w = static_cast<double>(logical.width) / PANGO_SCALE;
      if (alignment == PANGO_ALIGN_CENTER) x += (box.width - w) / 2;
      if (alignment == PANGO_ALIGN_RIGHT) x += box.width - w;
    }
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    double y = box.y;
    if (run.centered_vertically) y += (box.height - height) / 2;
    cairo_save(cr_);
    // Text may reach a little above and below a tight box, as glyphs do in a label sized to
    // another font's line; it never leaves the box sideways.
    cairo_rectangle(cr_, box.x, box.y - 3, box.width, box.height + 6);
    cairo_clip(cr_);
    cairo_move_to(cr_, x, y);
    set_color(cr_, run.color);
    // Brings the context up to date with the canvas's current transform. The layout has already
    // cached its lines for the extents, so it must be told of the change before it is shown.
    pango_cairo_update_context(cr_, ctx_);
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
  }

  void image(NSRect rect, const ImageContent& content) override {
    cairo_surface_t* surface = nullptr;
    Surface owned;
    // A non-empty bitmap wins over encoded bytes. The surface made here only borrows the bitmap's
    // pixels and is used as a source, so the const_cast leads to no write; it is released when the
    // method returns.
    if (content.bitmap && content.bitmap->width > 0 && content.bitmap->height > 0) {
      const Bitmap& b = *content.bitmap;
      owned.reset(cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(b.pixels.data())), CAIRO_FORMAT_ARGB32, b.width,
          b.height, b.width * 4));
      surface = owned.get();
    } else if (content.encoded) {
      surface = image_cache().surface_for(content.encoded);
    }
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      // An image that cannot be shown leaves a visible mark, not a hole.
      stroke_rect(rect, 0, 1, {0.5, 0.5, 0.5, 0.6});
      return;
    }
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (w <= 0 || h <= 0 || rect.width <= 0 || rect.height <= 0) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    // The clip is needed because the padded pattern has no edge of its own, and painting it would
    // cover the whole surrounding clip.
    cairo_clip(cr_);
    cairo_translate(cr_, rect.x, rect.y);
    // Maps image pixels to the rectangle, each axis on its own: a 32 by 32 image in a 16 by 8
    // rectangle is scaled by 0.5 and 0.25. The translation comes first so that it stays in points.
    cairo_scale(cr_, rect.width / w, rect.height / h);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Samples beyond the border repeat the edge pixels, which keeps the filter from blending the
    // image's edges with transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (content.tint) {
      set_color(cr_, *content.tint);
      // Only the image's alpha counts here; its own colours are replaced by the tint.
      cairo_mask(cr_, pattern);
    } else {
      cairo_set_source(cr_, pattern);
      cairo_paint(cr_);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
  }

  // Draws the symbol as a glyph of the symbol font, centred by its logical extents. The requested
  // weight is ignored and the font is always asked for in regular.
  void symbol(NSRect box, std::string_view name, double point_size, NSFontWeight, CGColor color) override {
    const auto code_point = symbol_code_point(name);
    // The glyph's font size is larger than the point size: 16 gives 20.
    const double side = point_size * 1.25;
    if (!code_point) {
      // An unknown name draws a crossed square of the point size, centred in the box.
      const NSRect mark{box.x + (box.width - point_size) / 2, box.y + (box.height - point_size) / 2, point_size,
                        point_size};
      stroke_rect(mark, 0, 1, color);
      line(mark.origin(), {mark.max_x(), mark.max_y()}, 1, color);
      line({mark.max_x(), mark.y}, {mark.x, mark.max_y()}, 1, color);
      return;
    }
    std::lock_guard lock(fonts_mutex());
    PangoLayout* layout = pango_layout_new(ctx_);
    PangoFontDescription* desc = describe(kSymbolFontFamily, side, NSFontWeight::regular);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    const std::string glyph = utf8_of(*code_point);
    pango_layout_set_text(layout, glyph.data(), static_cast<int>(glyph.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double w = static_cast<double>(logical.width) / PANGO_SCALE;
    const double h = static_cast<double>(logical.height) / PANGO_SCALE;
    cairo_move_to(cr_, box.x + (box.width - w) / 2, box.y + (box.height - h) / 2);
    set_color(cr_, color);
    pango_cairo_update_context(cr_, ctx_);
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
  }

 private:
  cairo_t* cr_;
  PangoContext* ctx_;
  std::vector<double> opacities_;
};

// Cairo's write callback for encode_png; the closure is the vector that collects the output.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                      data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The clip is set in device pixels before scaling and stays in force for the whole replay, since
// the canvas can only narrow it. For example, x 10.3 and width 5 at scale 2 cover pixels 20 up to
// 31.
void replay_on_surface(const DisplayList& list, cairo_surface_t* surface, double scale, NSRect area,
                       CGColor backdrop) {
  cairo_t* cr = cairo_create(surface);
  // Whole device pixels, so the edge of the area is drawn once and fully.
  const double x0 = std::floor(area.x * scale), y0 = std::floor(area.y * scale);
  const double x1 = std::ceil(area.max_x() * scale), y1 = std::ceil(area.max_y() * scale);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  // The source operator replaces what is there, alpha included, so a transparent backdrop clears
  // the area. Blending must be restored before the list is drawn.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, backdrop.red, backdrop.green, backdrop.blue, backdrop.alpha);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale, scale);
  PangoContext* ctx = nullptr;
  {
    // The lock is released before the replay, because the canvas takes it again for each text and
    // symbol. This replay has a context of its own, so fitting it to the surface's transform
    // leaves the measuring context alone.
    std::lock_guard lock(fonts_mutex());
    ctx = fonts().make_context();
  }
  {
    CairoCanvas canvas(cr, ctx);
    list.replay(canvas);
  }
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// Sizes round up, so a partly covered last pixel is kept: 10.2 points at scale 2 give 21 pixels.
// An empty size still yields one pixel, as a bitmap needs a positive width and height to be
// encoded.
Bitmap rasterize(const DisplayList& list, NSSize size, double scale) {
  Bitmap bitmap;
  bitmap.width = std::max(static_cast<int>(std::ceil(size.width * scale)), 1);
  bitmap.height = std::max(static_cast<int>(std::ceil(size.height * scale)), 1);
  bitmap.pixels.assign(static_cast<std::size_t>(bitmap.width) * bitmap.height, 0);
  // Cairo draws straight into the vector's storage, so the vector must not be resized while the
  // surface exists.
  Surface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                      bitmap.width * 4));
  replay_on_surface(list, surface.get(), scale, {0, 0, size.width, size.height}, {0, 0, 0, 0});
  return bitmap;
}

// Records with the measurer of this same backend, so the window is laid out with the widths its
// text is drawn with.
Bitmap render_window(const NSWindow& window, double scale) {
  return rasterize(record_window(window, raster_text_measurer()), window.frame().size(), scale);
}

// The measurer keeps no fonts itself and fetches them on each call, so the reference stays good
// after use_font_config_file; widths measured before that may no longer match.
const TextMeasurer& raster_text_measurer() {
  static const PangoMeasurer measurer;
  return measurer;
}

// The configuration is loaded and its fonts are built before the shared fonts are touched, so a
// failure leaves the current ones in use.
Result<void> use_font_config_file(const std::filesystem::path& path) {
  FcConfig* config = FcConfigCreate();
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return Error("cannot load the font configuration " + path.string());
  }
  std::lock_guard lock(fonts_mutex());
  fonts().reset(config);
  // Drops only this function's reference; the font map took its own when the configuration was
  // set.
  FcConfigDestroy(config);
  return {};
}

Result<std::vector<uint8_t>> encode_png(const Bitmap& bitmap) {
  // The pixel count must match the dimensions, because Cairo reads height rows of width * 4 bytes
  // from the raw pointer. Widening before the multiplication keeps the product from overflowing an
  // int.
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height) {
    return Error("cannot encode an empty or malformed bitmap as PNG");
  }
  Surface surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())), CAIRO_FORMAT_ARGB32,
      bitmap.width, bitmap.height, bitmap.width * 4));
  std::vector<uint8_t> out;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &append_bytes, &out);
  if (status != CAIRO_STATUS_SUCCESS) return Error(std::string("cannot encode PNG: ") + cairo_status_to_string(status));
  return out;
}

Result<Bitmap> decode_png(std::span<const uint8_t> bytes) {
  auto surface = decode_to_surface(bytes);
  if (!surface) return surface.error();
  return bitmap_from_surface(surface->get());
}

Result<void> write_png_file(const Bitmap& bitmap, const std::filesystem::path& path) {
  auto bytes = encode_png(bitmap);
  if (!bytes) return bytes.error();
  // Renamed into place, so that a reader never sees half an image; window images come every
  // frame, so they are not flushed to disk as the stores are. A failed write leaves no partial
  // file behind.
  const std::filesystem::path partial = path.string() + ".partial";
  std::error_code ignored;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // If the file did not open, the write does nothing and the stream stays failed, so this one
    // test covers both opening and writing.
    if (!out) {
      out.close();
      std::filesystem::remove(partial, ignored);
      return Error("cannot write " + partial.string());
    }
  }
  std::error_code ec;
  // The stream's scope has ended by now, so its buffer has been written out. The partial file lies
  // in the target's folder, which keeps the rename within one directory.
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ignored);
    return Error("cannot write " + path.string() + ": " + ec.message());
  }
  return {};
}

Result<Bitmap> read_png_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty or truncated file is not caught while reading; it fails here, and the path is added
  // to the decoder's error.
  auto bitmap = decode_png(bytes);
  if (!bitmap) return bitmap.error().context("cannot read " + path.string());
  return bitmap;
}

}  // namespace orbitnest::appkit::draw
