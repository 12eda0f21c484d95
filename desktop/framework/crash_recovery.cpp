/*
 * Limits automatic reloads with a sliding record of recent ones, and supplies the self-contained
 * page a view gets once that limit is reached.
 */
#include "framework/crash_recovery.hpp"

namespace qf {

// Crashes at 0, 10 and 20 s reload, one at 30 s does not; at 60 s the first entry has expired, so
// a reload is allowed again. Only the front is checked, so times must not go backwards.
bool CrashReloadPolicy::reload_after_crash(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
    // A refused crash is not recorded, so it does not prolong the wait.
    if (reloads_.size() >= kMaxReloads) return false;
    reloads_.push_back(now);
    return true;
}

std::string crash_page_html() {
    // The text names one minute, so it must change together with kWindow.
    return R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>页面出错了</title>
<style>
  :root { color-scheme: light dark; }
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         font: 15px/1.6 "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", sans-serif;
         background: #f7f5f2; color: #2b2b2b; }
  main { max-width: 28em; padding: 2em; text-align: center; }
  h1 { font-size: 1.4em; margin: 0 0 .6em; }
  p { margin: 0 0 1.4em; color: #666; }
  button { font: inherit; padding: .5em 1.6em; border: 0; border-radius: 6px; background: #c0392b; color: #fff;
           cursor: pointer; }
  button:focus-visible { outline: 2px solid #c0392b; outline-offset: 2px; }
  @media (prefers-color-scheme: dark) { body { background: #1e1e1e; color: #e6e6e6; } p { color: #aaa; } }
</style>
</head>
<body>
<main>
  <h1>页面多次意外退出</h1>
  <p>显示页面的进程在一分钟内多次崩溃，已停止自动重新加载。可以点击下方按钮再试一次。</p>
  <button id="reload" type="button" autofocus onclick="location.reload()">重新加载</button>
</main>
</body>
</html>
)html";
}

}  // namespace qf
