// What the configuration side shows about a module: the strings and fixed version of its
// version resource, fifteen labels for a device and the parts of its address (each from the
// resource, else a built-in default), and the host product's installation directory.
#pragma once
#include <string>

// 32 texts of the system's 8-bit code page, empty when created. Positions 14, 15 and 17 are
// part of the record but not filled by GetFileInfo.
struct TfileInfo {
  std::string CompanyName;       // 1
  std::string FileDescription;   // 2
  std::string FileVersion;       // 3
  std::string InternalName;      // 4
  std::string LegalCopyright;    // 5
  std::string LegalTrademarks;   // 6
  std::string OriginalFileName;  // 7
  std::string ProductName;       // 8
  std::string ProductVersion;    // 9
  std::string SpecialBuild;      // 10
  std::string PrivateBuild;      // 11
  std::string Comments;          // 12
  std::string FixedVersion;      // 13: the fixed file version, e.g. "5.0.2.1"
  std::string Reserved14;        // 14
  std::string Reserved15;        // 15
  std::string DeviceName;        // 16
  std::string Reserved17;        // 17
  std::string DevTypeName;       // 18
  std::string DevIDName;         // 19
  std::string ChName;            // 20
  std::string ChIDName;          // 21
  std::string SlotName;          // 22
  std::string SlotIDName;        // 23
  std::string BitName;           // 24
  std::string BitIDName;         // 25
  std::string ThirdSegName;      // 26
  std::string ThirdSegIDName;    // 27
  std::string FourSegName;       // 28
  std::string FourSegIDName;     // 29
  std::string FiveSegName;       // 30
  std::string FiveSegIDName;     // 31
  std::string HostDir;           // 32: ends in a backslash; "..\" when the host's ini is not there
};

// Fills `info` from the version resource of `fileName`; false when the file has none, in which
// case only HostDir is set. Reads the registry and the file system, changes neither. A registry
// value that is not text throws.
bool GetFileInfo(const char* fileName, TfileInfo& info);
