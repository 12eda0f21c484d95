#pragma once

#include <string>

namespace quillora {

// Page script: a click on a target="_blank" link to an http(s), mailto or tel address goes to
// the shell plugin's open; a plain primary click with Ctrl or Shift on such a link goes to the
// opener's open_url. Clicks the page handled, and links inside editable areas, are left alone.
std::string link_script();

}  // namespace quillora
