/*
 * Turns the JSON of a page observation into typed values, one reader for the page and one for an
 * element.
 */
#include "core/cdp/page_observation.h"

#include "platform/json/json.h"

namespace orbitnest::cdp {

// Success is known only from reader.result() after the whole chain, so a caller must check it
// before relying on any field of the element.
Result<void> read_json(const json::Value& value, PageElement& element) {
  json::ObjectReader reader(value);
  reader.required("id", element.id)
      .optional("tag", element.tag)
      .optional("role", element.role)
      .optional("label", element.label)
      .optional("href", element.href)
      .optional("selector", element.selector)
      .required("rect", element.rect);
  return reader.result();
}

Result<void> read_json(const json::Value& value, PageObservation& observation) {
  json::ObjectReader reader(value);
  reader.required("url", observation.url)
      .required("title", observation.title)
      .required("text_excerpt", observation.text_excerpt)
      .required("elements", observation.elements);
  return reader.result();
}

}  // namespace orbitnest::cdp
