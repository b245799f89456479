// Calling conventions of the binary interfaces. On 32-bit Windows they are the host's;
// on x86-64 Linux there is only one convention and the keywords expand to nothing.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define KSTDCALL __stdcall
// The host's register convention: arguments in EAX, EDX, ECX, the caller keeps the stack.
#define KREGISTER __attribute__((regparm(3)))
#else
#define KSTDCALL
#define KREGISTER
#endif

// Exports of a module, undecorated; the module-definition file gives their ordinals.
#if defined(_WIN32)
#define KEXPORT extern "C"
#else
#define KEXPORT extern "C" __attribute__((visibility("default")))
#endif
