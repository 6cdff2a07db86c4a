#include "platform/appkit/draw/paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "platform/base/text.h"

namespace orbitnest::appkit::draw {
namespace {

constexpr CGColor rgb(uint32_t value, double alpha = 1) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
}

CGColor with_alpha(CGColor color, double factor) {
  color.alpha *= factor;
  return color;
}

CGColor cg(const NSColor& color) {
  return color.cg_color();
}

NSRect inset(NSRect r, double dx, double dy) {
  return {r.x + dx, r.y + dy, std::max(r.width - 2 * dx, 0.0), std::max(r.height - 2 * dy, 0.0)};
}

// A rectangle of the size placed in the box by the alignment.
NSRect place(NSSize size, NSRect box, NSImageAlignment alignment) {
  double x = box.x + (box.width - size.width) / 2;
  double y = box.y + (box.height - size.height) / 2;
  switch (alignment) {
    case NSImageAlignment::left:
    case NSImageAlignment::top_left:
    case NSImageAlignment::bottom_left:
      x = box.x;
      break;
    case NSImageAlignment::right:
    case NSImageAlignment::top_right:
    case NSImageAlignment::bottom_right:
      x = box.max_x() - size.width;
      break;
    default:
      break;
  }
  switch (alignment) {
    case NSImageAlignment::top:
    case NSImageAlignment::top_left:
    case NSImageAlignment::top_right:
      y = box.y;
      break;
    case NSImageAlignment::bottom:
    case NSImageAlignment::bottom_left:
    case NSImageAlignment::bottom_right:
      y = box.max_y() - size.height;
      break;
    default:
      break;
  }
  return {x, y, size.width, size.height};
}

NSSize scaled_size(NSSize natural, NSSize box, NSImageScaling scaling) {
  if (natural.width <= 0 || natural.height <= 0) return box;
  const double fit = std::min(box.width / natural.width, box.height / natural.height);
  switch (scaling) {
    case NSImageScaling::axes_independently:
      return box;
    case NSImageScaling::none:
      return natural;
    case NSImageScaling::proportionally_up_or_down:
      return {natural.width * fit, natural.height * fit};
    case NSImageScaling::proportionally_down:
      break;
  }
  const double down = std::min(fit, 1.0);
  return {natural.width * down, natural.height * down};
}

TextEllipsis ellipsis_of(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakMode::by_truncating_head:
      return TextEllipsis::start;
    case NSLineBreakMode::by_truncating_middle:
      return TextEllipsis::middle;
    case NSLineBreakMode::by_truncating_tail:
      return TextEllipsis::end;
    default:
      return TextEllipsis::none;
  }
}

struct Painter {
  Canvas& canvas;
  const TextMeasurer& measurer;
  const NSWindow& window;
  // The view that has the keyboard, which shows the focus ring.
  const NSView* focused = window.focused_view();

  // An image (symbol or bitmap) placed in the box.
  void image(const NSImage& img, NSRect box, CGColor tint, NSImageScaling scaling,
             NSImageAlignment alignment) {
    if (img.symbol_name) {
      const double size = img.symbol_configuration ? img.symbol_configuration->point_size : 13;
      const NSFontWeight weight = img.symbol_configuration ? img.symbol_configuration->weight : NSFontWeight::regular;
      const double side = std::max(size * 1.25, 1.0);
      canvas.symbol(place({side, side}, box, alignment), *img.symbol_name, size, weight, tint);
      return;
    }
    if (!img.data) return;
    const NSRect dest = place(scaled_size(img.size, box.size(), scaling), box, alignment);
    ImageContent content{.encoded = img.data};
    if (img.is_template) content.tint = tint;
    canvas.image(dest, content);
  }

  void text_field(const NSTextField& field, NSRect r, const SystemColors& colors) {
    const bool framed = field.bezeled || field.bordered;
    if (field.draws_background && (field.background_color || framed)) {
      canvas.fill_rect(r, 0, field.background_color ? cg(*field.background_color) : colors.text_background);
    }
    if (field.bezeled) {
      canvas.stroke_rect(r, 0, 1, colors.bezel_border);
    } else if (field.bordered) {
      canvas.stroke_rect(r, 0, 1, with_alpha(colors.label, 0.6));
    }
    const NSRect inner = framed ? inset(r, 4, 3) : inset(r, 2, 0);
    const NSFont font = field.font.value_or(default_font());
    CGColor color = field.text_color ? cg(*field.text_color) : colors.label;
    if (!field.enabled) color = with_alpha(color, 0.35);

    NSTextView* editor = field.current_editor();
    std::string value = field.string_value();
    if (field.is_kind_of_class("NSSecureTextField")) {
      std::string bullets;
      for (std::size_t i = 0, n = text::char_count(value); i < n; ++i) bullets += "\u2022";
      value = std::move(bullets);
    }
    TextRun run{.text = value, .font = font, .color = color, .alignment = field.alignment};
    if (value.empty()) {
      run.text = field.placeholder_string;
      run.color = colors.placeholder;
    }
    if (editor == nullptr) {
      const bool wraps = (field.line_break_mode == NSLineBreakMode::by_word_wrapping ||
                          field.line_break_mode == NSLineBreakMode::by_char_wrapping) &&
                         !field.uses_single_line_mode && field.maximum_number_of_lines != 1;
      run.wrap = wraps ? TextWrap::words : TextWrap::single_line;
      run.max_lines = static_cast<int>(field.maximum_number_of_lines);
      run.ellipsis = ellipsis_of(field.line_break_mode);
      if (!run.text.empty()) canvas.text(inner, run);
      return;
    }
    edited_line(*editor, inner, r.x, run, value.empty(), colors);
  }

  // The field editor's one line: scrolled to keep the caret in view, the selection behind the
  // text, the caret while the window has the keyboard.
  void edited_line(NSTextView& editor, NSRect inner, double field_left, TextRun run, bool showing_placeholder,
                   const SystemColors& colors) {
    const std::string& text = editor.string();
    const NSRange sel = editor.selected_range();
    const auto x_of = [&](std::size_t chars) {
      return measurer.text_width(text::first_chars(text, chars), run.font);
    };
    const double total = showing_placeholder ? 0 : measurer.text_width(text, run.font);
    const double caret = x_of(sel.location + sel.length);
    // A selection is shown from its start (a selected address reads from its beginning), the
    // caret wherever it is, and a selection the person is stretching where it moves.
    const double from = sel.length > 0 ? x_of(sel.location) : caret;
    const std::optional<std::size_t> stretched = editor.stretched_end();
    const double keep = stretched ? x_of(*stretched) : from;
    const double room = std::max(inner.width - 1, 0.0);
    double scroll = editor.horizontal_scroll;
    if (keep - scroll > room) scroll = keep - room;
    if (keep < scroll) scroll = keep;
    scroll = std::clamp(scroll, 0.0, std::max(total - room, 0.0));
    editor.horizontal_scroll = scroll;

    double offset = -scroll;
    if (total <= room) {
      if (run.alignment == NSTextAlignment::center) offset = std::floor((room - total) / 2);
      if (run.alignment == NSTextAlignment::right) offset = room - total;
    }
    keep_drawn_line(editor, inner.x - field_left + offset, scroll, room, run.font, x_of);
    const double line = measurer.line_height(run.font);
    canvas.save();
    canvas.clip(inner, 0);
    if (sel.length > 0 && !showing_placeholder) {
      canvas.fill_rect({inner.x + offset + from, inner.y, caret - from, line}, 0,
                       window.is_key_window() ? colors.selected_text_background : colors.unemphasized_selection);
    }
    run.alignment = NSTextAlignment::left;
    run.ellipsis = TextEllipsis::none;
    if (!run.text.empty()) {
      canvas.text({inner.x + offset, inner.y, std::max(total, showing_placeholder ? inner.width : total) + 1, line}, run);
    }
    // The text an input method is composing, underlined.
    if (const std::optional<NSRange> marked = editor.marked_range(); marked && !showing_placeholder) {
      const double y = inner.y + line - 0.5;
      canvas.line({inner.x + offset + x_of(marked->location), y},
                  {inner.x + offset + x_of(marked->location + marked->length), y}, 1, run.color);
    }
    if (sel.length == 0 && window.is_key_window()) {
      const double x = std::round(inner.x + offset + caret) + 0.5;
      canvas.line({x, inner.y}, {x, inner.y + line}, 1, colors.label);
    }
    canvas.restore();
  }

  // Where the characters in view lie, for clicks into the line; measured again only when the
  // text, its font or its scrolling changed, and only for the part in view, as a long address
  // would otherwise cost a measure of every prefix.
  template <typename XOf>
  static void keep_drawn_line(NSTextView& editor, double origin, double scroll, double room, const NSFont& font,
                              const XOf& x_of) {
    NSTextView::DrawnLine& drawn = editor.drawn_line;
    const std::string& text = editor.string();
    if (drawn.text == text && drawn.font == font && drawn.origin == origin && !drawn.edges.empty()) return;
    drawn = {.text = text, .font = font, .origin = origin};
    const std::size_t count = text::char_count(text);
    // The first boundary at or past the left of the view, then each one up to its right.
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (x_of(middle) < scroll) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    drawn.first = low > 0 ? low - 1 : 0;
    for (std::size_t i = drawn.first; i <= count; ++i) {
      const double x = x_of(i);
      drawn.edges.push_back(origin + x);
      if (x > scroll + room) break;
    }
  }

  void button(const NSButton& b, NSRect r, const SystemColors& colors) {
    const NSFont font = b.font.value_or(default_font());
    CGColor tint = b.content_tint_color ? cg(*b.content_tint_color) : colors.label;
    const bool pressed = b.is_highlighted();
    if (b.button_type == NSButtonType::switch_button || b.button_type == NSButtonType::radio) {
      const NSRect box{r.x + 1, r.y + std::floor((r.height - 14) / 2), 14, 14};
      const double radius = b.button_type == NSButtonType::radio ? 7 : 3;
      if (b.state == 1) {
        canvas.fill_rect(box, radius, pressed ? colors.accent_pressed : colors.accent);
        canvas.symbol(box, b.button_type == NSButtonType::radio ? "circle.fill" : "checkmark", 10,
                      NSFontWeight::bold, colors.text_on_accent);
      } else {
        canvas.fill_rect(box, radius, pressed ? colors.control_pressed : colors.control_background);
        canvas.stroke_rect(box, radius, 1, colors.bezel_border);
      }
      canvas.text({box.max_x() + 5, r.y, std::max(r.width - 20, 0.0), r.height},
                  {.text = b.title, .font = font, .color = b.enabled ? colors.label : with_alpha(colors.label, 0.35),
                   .centered_vertically = true});
      return;
    }
    if (b.bordered) {
      const bool is_default = b.key_equivalent == "\r";
      const NSRect bezel = inset(r, 1, 1);
      if (is_default) {
        canvas.fill_rect(bezel, 5, pressed ? colors.accent_pressed : colors.accent);
        tint = colors.text_on_accent;
      } else {
        canvas.fill_rect(bezel, 5, pressed ? colors.control_pressed : colors.control_background);
        canvas.stroke_rect(bezel, 5, 1, colors.bezel_border);
      }
    } else if (pressed) {
      const CALayer* layer = b.layer();
      canvas.fill_rect({r.x, r.y, r.width, r.height}, layer ? layer->corner_radius : 0, colors.pressed_overlay);
    }
    if (!b.enabled) tint = with_alpha(tint, 0.35);
    content(b, r, tint, font);
  }

  // A button's image and title, placed by the image position, centred as a group.
  void content(const NSButton& b, NSRect r, CGColor tint, const NSFont& font) {
    const bool has_image = b.image && b.image_position != NSCellImagePosition::no_image;
    const bool has_title = !b.title.empty() && b.image_position != NSCellImagePosition::image_only;
    TextRun run{.text = b.title, .font = font, .color = tint, .alignment = NSTextAlignment::center,
                .ellipsis = TextEllipsis::end, .centered_vertically = true};
    if (!has_image) {
      if (has_title) {
        if (b.alignment != NSTextAlignment::natural) run.alignment = b.alignment;
        canvas.text(inset(r, 2, 0), run);
      }
      return;
    }
    if (!has_title) {
      image(*b.image, r, tint, NSImageScaling::proportionally_down, NSImageAlignment::center);
      return;
    }
    const double image_width = b.image->symbol_name ? b.image->size.width * 1.25 : b.image->size.width;
    const double title_width = std::min(measurer.text_width(b.title, font), r.width - image_width - 4);
    const double group = image_width + 4 + title_width;
    double x = r.x + std::max((r.width - group) / 2, 0.0);
    const bool image_first = b.image_position != NSCellImagePosition::image_right &&
                             b.image_position != NSCellImagePosition::image_trailing;
    run.alignment = NSTextAlignment::left;
    if (image_first) {
      image(*b.image, {x, r.y, image_width, r.height}, tint, NSImageScaling::proportionally_down, NSImageAlignment::center);
      canvas.text({x + image_width + 4, r.y, title_width + 1, r.height}, run);
    } else {
      canvas.text({x, r.y, title_width + 1, r.height}, run);
      image(*b.image, {x + title_width + 4, r.y, image_width, r.height}, tint, NSImageScaling::proportionally_down,
            NSImageAlignment::center);
    }
  }

  void progress(const NSProgressIndicator& p, NSRect r, const SystemColors& colors) {
    if (!p.is_showing()) return;
    if (p.style == NSProgressIndicatorStyle::spinning) {
      // Twelve spokes, fading round the circle: the still picture of the spinner.
      const double cx = r.x + r.width / 2;
      const double cy = r.y + r.height / 2;
      const double outer = std::min(r.width, r.height) / 2;
      for (int i = 0; i < 12; ++i) {
        const double angle = i * M_PI / 6;
        const double s = std::sin(angle);
        const double c = -std::cos(angle);
        canvas.line({cx + s * outer * 0.5, cy + c * outer * 0.5}, {cx + s * outer * 0.95, cy + c * outer * 0.95},
                    std::max(outer / 5, 1.0), with_alpha(colors.secondary_label, 0.25 + 0.75 * (12 - i) / 12.0));
      }
      return;
    }
    const NSRect track{r.x, r.y + std::floor((r.height - 6) / 2), r.width, 6};
    canvas.fill_rect(track, 3, with_alpha(colors.label, 0.1));
    if (!p.indeterminate) {
      const double share = std::clamp(p.double_value / 100, 0.0, 1.0);
      canvas.fill_rect({track.x, track.y, track.width * share, track.height}, 3, colors.accent);
    }
  }

  void text_view(const NSTextView& view, NSRect r, const SystemColors& colors) {
    if (view.draws_background) canvas.fill_rect(r, 0, colors.text_background);
    const NSFont font = view.font.value_or(default_font());
    canvas.text(inset(r, 5, 0), {.text = view.string(), .font = font,
                                 .color = view.text_color ? cg(*view.text_color) : colors.label,
                                 .wrap = TextWrap::words});
  }

  // The ring round the view that has the keyboard in the key window, just outside its edge and
  // following its corners, so a person working with the keyboard sees where the next key goes.
  void focus_ring(const NSView& v, NSRect r, const CALayer* layer, const SystemColors& colors) {
    // Only controls draw one, as in AppKit: a view of its own (the page's) shows its focus itself.
    if (v.focus_ring_type == NSFocusRingTypeNone || !window.is_key_window() ||
        dynamic_cast<const NSControl*>(&v) == nullptr)
      return;
    double radius = 2;
    if (layer != nullptr && layer->corner_radius > 0) {
      radius = layer->corner_radius;
    } else if (const auto* b = dynamic_cast<const NSButton*>(&v); b && b->bordered) {
      radius = 5;
    }
    canvas.stroke_rect(inset(r, -1, -1), radius + 1, 3, with_alpha(colors.accent, 0.6));
  }

  void view(const NSView& v) {
    if (v.is_hidden()) return;
    const NSRect r = window_rect_top_down(v);
    const SystemColors& colors = SystemColors::of(v.effective_appearance());
    const CALayer* layer = v.wants_layer() ? v.layer() : nullptr;
    const bool group = layer != nullptr && layer->opacity < 1;
    if (layer != nullptr && layer->opacity <= 0) return;
    if (group) {
      canvas.save();
      canvas.begin_group(layer->opacity);
    }
    if (layer != nullptr && layer->background_color && layer->background_color->alpha > 0) {
      canvas.fill_rect(r, layer->corner_radius, *layer->background_color);
    }
    if (const auto* field = dynamic_cast<const NSTextField*>(&v)) {
      text_field(*field, r, colors);
    } else if (const auto* b = dynamic_cast<const NSButton*>(&v)) {
      button(*b, r, colors);
    } else if (const auto* iv = dynamic_cast<const NSImageView*>(&v)) {
      if (iv->image) {
        image(*iv->image, r, iv->content_tint_color ? cg(*iv->content_tint_color) : colors.label, iv->image_scaling,
              iv->image_alignment);
      }
    } else if (const auto* p = dynamic_cast<const NSProgressIndicator*>(&v)) {
      progress(*p, r, colors);
    } else if (const auto* tv = dynamic_cast<const NSTextView*>(&v)) {
      text_view(*tv, r, colors);
    } else if (const auto* sv = dynamic_cast<const NSScrollView*>(&v); sv && sv->draws_background) {
      canvas.fill_rect(r, 0, colors.control_background);
    }
    v.draw_rect(canvas, r);
    const bool clips = dynamic_cast<const NSClipView*>(&v) != nullptr || (layer != nullptr && layer->masks_to_bounds);
    if (!v.subviews().empty()) {
      if (clips) {
        canvas.save();
        canvas.clip(r, layer != nullptr ? layer->corner_radius : 0);
      }
      for (const auto& sub : v.subviews()) view(*sub);
      if (clips) canvas.restore();
    }
    if (const auto* sv = dynamic_cast<const NSScrollView*>(&v)) {
      if (const auto knob = sv->vertical_knob()) {
        canvas.fill_rect({r.x + knob->x, r.y + knob->y, knob->width, knob->height}, knob->width / 2,
                         with_alpha(colors.label, 0.4));
      }
    }
    if (layer != nullptr && layer->border_width > 0 && layer->border_color) {
      canvas.stroke_rect(r, layer->corner_radius, layer->border_width, *layer->border_color);
    }
    if (&v == focused) focus_ring(v, r, layer, colors);
    if (group) {
      canvas.end_group();
      canvas.restore();
    }
  }
};

}  // namespace

const SystemColors& SystemColors::light() {
  static const SystemColors colors{
      .window_background = rgb(0xECECEC),
      .title_bar = rgb(0xE3E3E3),
      .label = rgb(0x000000, 0.85),
      .secondary_label = rgb(0x000000, 0.5),
      .placeholder = rgb(0x000000, 0.25),
      .text_background = rgb(0xFFFFFF),
      .control_background = rgb(0xFFFFFF),
      .control_pressed = rgb(0xDCDCDC),
      .bezel_border = rgb(0x000000, 0.2),
      .accent = rgb(0x007AFF),
      .accent_pressed = rgb(0x0060CC),
      .text_on_accent = rgb(0xFFFFFF),
      .selected_text_background = rgb(0xB3D7FF),
      .unemphasized_selection = rgb(0xDCDCDC),
      .pressed_overlay = rgb(0x000000, 0.12),
  };
  return colors;
}

const SystemColors& SystemColors::dark() {
  static const SystemColors colors{
      .window_background = rgb(0x323232),
      .title_bar = rgb(0x2A2A2A),
      .label = rgb(0xFFFFFF, 0.85),
      .secondary_label = rgb(0xFFFFFF, 0.55),
      .placeholder = rgb(0xFFFFFF, 0.25),
      .text_background = rgb(0x1E1E1E),
      .control_background = rgb(0x5B5B5B),
      .control_pressed = rgb(0x777777),
      .bezel_border = rgb(0xFFFFFF, 0.2),
      .accent = rgb(0x0A84FF),
      .accent_pressed = rgb(0x3C9CFF),
      .text_on_accent = rgb(0xFFFFFF),
      .selected_text_background = rgb(0x3F638B),
      .unemphasized_selection = rgb(0x464646),
      .pressed_overlay = rgb(0xFFFFFF, 0.12),
  };
  return colors;
}

const SystemColors& SystemColors::of(const NSAppearance& appearance) {
  return appearance.name.find("Dark") != std::string::npos ? dark() : light();
}

NSFont default_font() {
  return NSFont::system_font(13);
}

NSRect window_rect_top_down(const NSView& view) {
  const NSRect r = view.convert_rect_to_view(view.bounds(), nullptr);
  const NSWindow* w = view.window();
  const double height = w != nullptr ? w->frame().height : r.max_y();
  return {r.x, height - r.max_y(), r.width, r.height};
}

void paint_window(const NSWindow& window, Canvas& canvas, const TextMeasurer& measurer) {
  const NSRect frame{0, 0, window.frame().width, window.frame().height};
  const SystemColors& colors = SystemColors::of(window.effective_appearance());
  const CGColor background = window.background_color ? cg(*window.background_color) : colors.window_background;
  if (background.alpha > 0) canvas.fill_rect(frame, 0, background);
  const bool titled = (window.style_mask & NSWindowStyleMaskTitled) != 0;
  const bool title_bar_above = titled && !(window.style_mask & NSWindowStyleMaskFullSizeContentView);
  const NSRect bar{0, 0, frame.width, kTitleBarHeight};
  if (title_bar_above) {
    canvas.fill_rect(bar, 0, colors.title_bar);
    canvas.line({0, bar.max_y() - 0.5}, {frame.width, bar.max_y() - 0.5}, 1, colors.bezel_border);
  }
  canvas.save();
  canvas.clip(frame, 0);
  Painter painter{canvas, measurer, window};
  if (window.content_view() != nullptr) painter.view(*window.content_view());
  canvas.restore();
  if (titled && window.title_visibility == NSWindowTitleVisible && !window.title.empty()) {
    canvas.text(bar, {.text = window.title, .font = NSFont::system_font(13, NSFontWeight::semibold),
                      .color = colors.label, .alignment = NSTextAlignment::center,
                      .ellipsis = TextEllipsis::end, .centered_vertically = true});
  }
}

DisplayList record_window(const NSWindow& window, const TextMeasurer& measurer) {
  DisplayList list;
  paint_window(window, list, measurer);
  return list;
}

}  // namespace orbitnest::appkit::draw
