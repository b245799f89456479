// The system's own texts that people read, as the exact bytes of code page 936. The source
// file holds them as readable UTF-8; the build converts it to code page 936.
#pragma once

namespace SysText {

extern const char* const KernelMissing;  // IniDriver without a kernel reference
extern const char* const DisplayName;    // the driver's display name
extern const char* const FullWidthColon;
extern const char* const RegisterDescriptions[6];
extern const char* const PropertyCaptions[4];  // timeout, interval, readretry, writeretry
extern const char* const LevelMessageHead;     // device address level out of range: head, k, tail
extern const char* const LevelMessageTail;
extern const char* const WelcomeText;
extern const char* const FileDescription;  // version resource strings
extern const char* const InternalName;
extern const char* const ProductName;
extern const char* const LabelDefaults[15];  // the label fields of the version information

}  // namespace SysText
