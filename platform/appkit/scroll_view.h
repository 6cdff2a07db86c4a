#pragma once

// Scroll views: a clip view showing part of a document view, scrolled by moving the clip view's
// bounds origin.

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
  void scroll_to_point(NSPoint point) { set_bounds_origin(point); }

 private:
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
  Ref<NSView> document_view() const { return clip_->document_view(); }
  void set_document_view(const Ref<NSView>& view) { clip_->set_document_view(view); }

 private:
  Ref<NSClipView> clip_;
};

}  // namespace orbitnest::appkit
