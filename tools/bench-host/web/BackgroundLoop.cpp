#include "BackgroundLoop.h"

namespace bench {

kalvera::Result<void> BackgroundLoop::Start(const std::string& what, std::function<void()> loop) {
  std::string why;
  if (!wake_.Open(&why)) return kalvera::Unexpected(what + ": " + why);
  {
    std::lock_guard<std::mutex> guard(lock_);
    started_ = true;
  }
  thread_ = std::thread(std::move(loop));
  return {};
}

void BackgroundLoop::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    wake_.Wake();
    thread_.join();
  }
}

}  // namespace bench
