// The web view's files, built into the program from tools/bench/web/page and the chart library.
#pragma once
#include <cstddef>

namespace bench {

struct WebAsset {
  const char* path;          // "/", "/app.js", ...
  const char* content_type;  // "text/html; charset=utf-8", ...
  const unsigned char* data;
  size_t size;
};

// The files; the list ends with an entry whose path is null.
extern const WebAsset kWebAssets[];

}  // namespace bench
