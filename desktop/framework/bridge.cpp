#include "framework/ipc.hpp"

namespace qf {

std::string bridge_script(const std::string& post_function, const std::string& window_label,
                          const std::string& key) {
    // JSON text is valid JavaScript; ASCII-only output keeps U+2028 and friends out.
    const auto label = nlohmann::json(window_label).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    const auto secret = nlohmann::json(key).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Everything the bridge uses is taken before any page script runs, so a page that replaces
    // JSON, Promise or the message handler later can neither read the secret nor fake replies.
    return "(function () {\n"
           "  if (window." + std::string(kBridgeName) + ") return;\n"
           "  var post = " + post_function + ";\n"
           "  var key = " + secret + ";\n"
           "  var stringify = JSON.stringify, parse = JSON.parse, P = Promise, U8 = Uint8Array, AB = ArrayBuffer;\n"
           "  var isView = ArrayBuffer.isView;\n"
           "  var fromCharCode = String.fromCharCode;\n"
           // The message channel carries JSON-like values only; bytes travel as a string of code
           // points 0-255, one byte each, instead of Base64.
           "  function bytes(p) {\n"
           "    if (p === undefined || p === null) return undefined;\n"
           "    var u;\n"
           "    if (p instanceof U8) u = p;\n"
           "    else if (p instanceof AB) u = new U8(p);\n"
           "    else if (isView(p)) u = new U8(p.buffer, p.byteOffset, p.byteLength);\n"
           "    else throw new TypeError('the payload must be bytes');\n"
           "    var out = '';\n"
           "    for (var i = 0; i < u.length; i += 32768) out += fromCharCode.apply(null, u.subarray(i, i + 32768));\n"
           "    return out;\n"
           "  }\n"
           "  function invoke(command, args, payload) {\n"
           "    return new P(function (resolve, reject) {\n"
           "      var message = { h: stringify({ cmd: String(command), args: args === undefined ? {} : args, key: key }) };\n"
           "      var b = bytes(payload);\n"
           "      if (b !== undefined) message.p = b;\n"
           "      P.resolve(post(message)).then(function (reply) {\n"
           "        var r = typeof reply === 'string' ? parse(reply) : null;\n"
           "        if (r && r.ok === true) resolve(r.value === undefined ? null : r.value);\n"
           "        else reject(r && typeof r.error === 'string' ? r.error : stringify(r ? r.error : reply));\n"
           "      }, function (e) { reject(e && e.message ? String(e.message) : String(e)); });\n"
           "    });\n"
           "  }\n"
           // Native-to-page events: the page registers a function under an integer id and hands
           // the id to a command, whose events the shell delivers with deliver(id, value).
           "  var channels = Object.create(null), nextChannel = 1;\n"
           "  function channel(fn) {\n"
           "    if (typeof fn !== 'function') throw new TypeError('a channel needs a function');\n"
           "    var id = nextChannel++;\n"
           "    channels[id] = fn;\n"
           "    return id;\n"
           "  }\n"
           "  function closeChannel(id) { delete channels[id]; }\n"
           "  function deliver(id, value) {\n"
           "    var fn = channels[id];\n"
           "    if (typeof fn === 'function') { try { fn(value); } catch (e) { setTimeout(function () { throw e; }); } }\n"
           "  }\n"
           "  Object.defineProperty(window, '" + std::string(kBridgeName) + "', {\n"
           "    value: Object.freeze({ label: " + label + ", invoke: invoke, channel: channel, closeChannel: closeChannel, deliver: deliver }),\n"
           "    enumerable: false, configurable: false, writable: false\n"
           "  });\n"
           "})();\n";
}

}  // namespace qf
