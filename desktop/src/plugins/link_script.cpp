/*
 * Supplies the script that hands link clicks to the native side, as one fixed literal with no
 * values filled in from C++.
 */
#include "src/plugins/link_script.hpp"

namespace quillora {

std::string link_script() {
    // The _blank test comes first, so a Ctrl click on a _blank https link goes to shell, not
    // opener. preventDefault is called only after the scheme test, which leaves other links to the
    // web engine. The read-only marker on window makes a second run return before it adds another
    // listener, so one click is not sent twice.
    return R"JS((function () {
  var bridge = window.__quilloraBridge;
  if (!bridge || window.__quilloraLinks) return;
  Object.defineProperty(window, '__quilloraLinks', { value: true });
  var external = /^(https?:\/\/|mailto:|tel:)/i;
  var schemes = { 'http:': 1, 'https:': 1, 'mailto:': 1, 'tel:': 1 };
  function linkOf(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName && el.tagName.toUpperCase() === 'A' && el.href) return el;
    }
    return null;
  }
  // Bubble phase, so a page that handles the click itself (preventDefault) keeps it.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var a = linkOf(event);
    if (!a || a.isContentEditable) return;
    var href = String(a.href);
    if (String(a.target || '').toLowerCase() === '_blank') {
      if (!external.test(href)) return;
      event.preventDefault();
      bridge.invoke('plugin:shell|open', { path: href }).catch(function () {});
      return;
    }
    if (!(event.ctrlKey || event.shiftKey)) return;
    if (!schemes[String(a.protocol).toLowerCase()]) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: href }).catch(function () {});
  });
})();
)JS";
}

}  // namespace quillora
