// Checks the ELF header and program headers of a module image against this machine before the
// dynamic loader sees it. The loader maps segments straight from the file; a segment that points
// past the end of the image would be mapped anyway and fault when touched, so every file range is
// checked here. Section headers are not needed to load an object and are left alone.
#include "runtime/ModuleImage.h"

#include <elf.h>

#include <cstring>
#include <string_view>

namespace runtime {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64;
#else
#error "the module loader knows no ELF machine for this architecture"
#endif

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "x86";
    case EM_ARM: return "ARM";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC64";
    case EM_S390: return "S/390";
    case EM_MIPS: return "MIPS";
    default: return "number " + std::to_string(machine);
  }
}

std::string TypeName(std::uint16_t type) {
  switch (type) {
    case ET_NONE: return "no file type";
    case ET_REL: return "a relocatable object";
    case ET_EXEC: return "an executable";
    case ET_CORE: return "a core dump";
    default: return "file type " + std::to_string(type);
  }
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes, without overflowing.
bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace

std::optional<std::string> CheckModuleImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "not an ELF file: the image is empty";
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (bytes.size() < EI_NIDENT) return "truncated ELF header";
  switch (bytes[EI_CLASS]) {
    case ELFCLASS64: break;
    case ELFCLASS32: return "32-bit ELF, this machine loads 64-bit objects";
    default: return "ELF of unknown class " + std::to_string(bytes[EI_CLASS]);
  }
  switch (bytes[EI_DATA]) {
    case ELFDATA2LSB: break;
    case ELFDATA2MSB: return "big-endian ELF, this machine is little-endian";
    default: return "ELF of unknown byte order " + std::to_string(bytes[EI_DATA]);
  }
  if (bytes[EI_VERSION] != EV_CURRENT) return "ELF of unknown version " + std::to_string(bytes[EI_VERSION]);
  if (bytes.size() < sizeof(Elf64_Ehdr)) return "truncated ELF header";

  // The class and byte order match this machine's, so the header reads as a host struct.
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_version != EV_CURRENT) return "ELF of unknown version " + std::to_string(header.e_version);
  if (header.e_type != ET_DYN) return "ELF is " + TypeName(header.e_type) + ", not a shared object";
  if (header.e_machine != kThisMachine) {
    return "ELF for machine " + MachineName(header.e_machine) + ", this machine is " + MachineName(kThisMachine);
  }
  if (header.e_ehsize != sizeof(Elf64_Ehdr)) return "ELF header size " + std::to_string(header.e_ehsize) + " is wrong";
  if (header.e_phnum == 0) return "no program headers";
  if (header.e_phentsize != sizeof(Elf64_Phdr)) {
    return "program header size " + std::to_string(header.e_phentsize) + " is wrong";
  }
  // PN_XNUM would move the count into a section header; no linker does that for a module.
  if (header.e_phnum == PN_XNUM) return "too many program headers";
  if (!Inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), bytes.size())) {
    return "truncated program headers";
  }

  bool hasLoad = false;
  bool hasDynamic = false;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof segment);
    if (!Inside(segment.p_offset, segment.p_filesz, bytes.size())) {
      return "truncated segment " + std::to_string(i) + ": its file range ends past the image";
    }
    if (segment.p_type == PT_LOAD) {
      hasLoad = true;
      if (segment.p_filesz > segment.p_memsz) {
        return "segment " + std::to_string(i) + " holds more file bytes than memory";
      }
    } else if (segment.p_type == PT_DYNAMIC) {
      hasDynamic = true;
    }
  }
  if (!hasLoad) return "no loadable segment";
  if (!hasDynamic) return "no dynamic section: not a shared object";
  return std::nullopt;
}

}  // namespace runtime
