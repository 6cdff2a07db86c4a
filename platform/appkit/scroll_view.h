#pragma once

// Scroll views: a clip view showing part of a document view, scrolled by moving the clip view's
// bounds origin. The origin stays where the document (with the content insets around it) covers
// the clip view as far as it can: scrolling past the ends, or a document that shrinks under a
// scrolled clip view, moves it back. The scroll wheel scrolls.

#include <optional>

#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSClipView : public NSView {
 public:
  NSClipView();
  Ref<NSView> document_view() const { return document_; }
  void set_document_view(const Ref<NSView>& view);
  // The document's coordinates show through unchanged.
  bool is_flipped() const override { return document_ && document_->is_flipped(); }

  // With automatic adjusting (the default) the clip view takes its scroll view's content insets;
  // otherwise its own.
  bool automatically_adjusts_content_insets = true;
  NSEdgeInsets content_insets;
  NSEdgeInsets effective_content_insets() const;

  // `scrollToPoint:`: the bounds origin moves there, constrained as below.
  void scroll_to_point(NSPoint point);
  // `constrainBoundsRect:` for the origin: the nearest origin that shows no more than the content
  // insets beyond the document's edges (the document's top or left edge when it is smaller).
  NSPoint constrain_bounds_origin(NSPoint proposed) const;
  // Constrains the current origin again; the toolkit calls it when the document or the clip view
  // changes size.
  void reconstrain();
  // `scrollRectToVisible:` for a rectangle in the clip view's bounds (the document's coordinates
  // when the document sits at the origin): scrolls the least that shows all of it, or its leading
  // edge when it is larger than what shows. True when the origin moved.
  bool scroll_rect_to_visible(NSRect rect);

 private:
  // Tells the document what of it shows now.
  void prepare_document();
  Ref<NSView> document_;
};

class NSScrollView : public NSView {
 public:
  static Ref<NSScrollView> create(NSRect frame);
  NSScrollView();

  bool draws_background = true;
  bool has_vertical_scroller = false;
  bool has_horizontal_scroller = false;
  bool autohides_scrollers = false;
  bool automatically_adjusts_content_insets = true;
  NSEdgeInsets content_insets;

  NSClipView& content_view() const { return *clip_; }
  // Scrolls the document by the event's deltas (points when precise, lines of 10 points
  // otherwise). As on the Linux desktop, a turn of the wheel alone scrolls sideways when Shift
  // is held, or when the document only scrolls sideways (a strip of tabs).
  void scroll_wheel(const NSEvent& event) override;
  Ref<NSView> document_view() const { return clip_->document_view(); }
  void set_document_view(const Ref<NSView>& view) { clip_->set_document_view(view); }

  // The vertical scroller's knob, shown when the scroll view has a vertical scroller and its
  // document (with the content insets) is taller than what shows: its length is the share that
  // shows, its place how far down it is scrolled. In the scroll view's top-down coordinates.
  std::optional<NSRect> vertical_knob() const;
  // Pressing on the scroller column and dragging scrolls the document with the knob (a press
  // beside the knob first brings the knob's middle there).
  NSView* hit_test(NSPoint point_in_superview) override;
  void mouse_down(const NSEvent& event) override;
  void mouse_dragged(const NSEvent& event) override;

 private:
  struct VerticalRange {
    double low = 0, high = 0;  // the clip view's origins at the top and at the bottom
    bool flipped = false;
  };
  std::optional<VerticalRange> vertical_range() const;
  double top_down_y(const NSEvent& event) const;
  void drag_knob_to(double y);
  Ref<NSClipView> clip_;
  // Where in the knob the press took it.
  double knob_grab_ = 0;
};

}  // namespace orbitnest::appkit
