// A golden trace of one exchange on the instrument bus, printed when a test comparing frames
// fails: ">> " and the request bytes, "<< " and the reply bytes, one hex pair per byte.
#pragma once
#include <string>
#include <string_view>

std::string FrameTrace(std::u16string_view sent, std::u16string_view received = {});
