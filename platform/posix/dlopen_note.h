// One ELF note per library opened at run time, in the freedesktop.org
// "dlopen metadata" format: a note of owner "FDO" and type 0x407c0c0a in
// section .note.dlopen whose description is a zero-terminated JSON array.
// Package tools read these notes to learn dependencies that the dynamic
// section cannot show. Internal to the POSIX backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::uint32_t kDlopenNoteType = 0x407c0c0a;

// The bytes of one note as the ELF format lays them out: three 4-byte
// words, the owner name padded to 4 bytes, then the description, whose
// padding to 4 bytes the alignment of the whole gives (zero, as the
// object is static).
template <std::size_t kJsonSize>
struct DlopenNote {
  std::uint32_t nameSize;
  std::uint32_t descriptionSize;
  std::uint32_t type;
  char owner[4];
  alignas(4) char json[kJsonSize];
};

// The priorities the format defines; a package makes "required" a Depends
// and "recommended" a Recommends.
constexpr bool IsDlopenPriority(std::string_view priority) {
  return priority == "required" || priority == "recommended" || priority == "suggested";
}

}  // namespace platform

// Clang's AddressSanitizer pads every global with a red zone and aligns it
// to 32 bytes, which would break the run of 4-byte-aligned notes; GCC's
// leaves globals of a named section alone.
#if defined(__clang__)
#define V2PLATFORM_DLOPEN_NOTE_UNSANITIZED [[clang::no_sanitize("address")]]
#else
#define V2PLATFORM_DLOPEN_NOTE_UNSANITIZED
#endif

// V2PLATFORM_DLOPEN_NOTE(feature, constant, soname, priority, description)
// records that the code opens soname (which constant, the name the loader
// is given, must equal) for feature. feature and priority are bare words;
// soname and description string literals without quotes or backslashes.
// The build reads these lines from dlopen_notes.cpp as written, so each
// stays on one line.
#define V2PLATFORM_DLOPEN_NOTE(feature, constant, soname, priority, description)                           \
  static_assert(std::string_view(constant) == soname, #constant " differs from the soname of its note");   \
  static_assert(::platform::IsDlopenPriority(#priority), #priority " is not a dlopen-note priority");      \
  [[gnu::used, gnu::section(".note.dlopen")]] V2PLATFORM_DLOPEN_NOTE_UNSANITIZED alignas(4)                \
      const ::platform::DlopenNote<sizeof(V2PLATFORM_DLOPEN_JSON(feature, soname, priority, description))> \
          kDlopenNote_##feature = {4,                                                                      \
                                   sizeof(V2PLATFORM_DLOPEN_JSON(feature, soname, priority, description)), \
                                   ::platform::kDlopenNoteType, "FDO",                                     \
                                   V2PLATFORM_DLOPEN_JSON(feature, soname, priority, description)}

#define V2PLATFORM_DLOPEN_JSON(feature, soname, priority, description)                        \
  "[{\"soname\":[\"" soname "\"],\"feature\":\"" #feature "\",\"description\":\"" description \
  "\",\"priority\":\"" #priority "\"}]"
