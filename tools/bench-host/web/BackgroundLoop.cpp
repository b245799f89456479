/*
 * Runs a function on its own thread and ends it by flag, wake and join.
 */
#include "BackgroundLoop.h"

namespace bench {

kalvera::Result<void> BackgroundLoop::Start(const std::string& what, std::function<void()> loop) {
  if (const kalvera::Result<void> opened = wake_.Open(); !opened)
    return kalvera::Unexpected(what + ": " + opened.Error());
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
  // The lock is released by now, as the loop may need it to see the flag.
  if (thread_.joinable()) {
    wake_.Wake();
    thread_.join();
  }
}

}  // namespace bench
