// Checks the ELF header and program headers of a module image against this machine before the
// dynamic loader sees it. The loader maps segments straight from the file; a segment that points
// past the end of the image would be mapped anyway and fault when touched, so every file range is
// checked here. Section headers are not needed to load an object and are left alone: the
// registration function is looked up as the dynamic loader would find it, through the dynamic
// section's symbol table, its string table and its hash table (which gives the symbol count).
#include "runtime/ModuleImage.h"

#include <elf.h>

#include <algorithm>

#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/ModuleBuilder.h"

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

template <typename T>
bool ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, T& out) {
  if (!Inside(offset, sizeof(T), bytes.size())) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

std::vector<Elf64_Phdr> ProgramHeaders(std::span<const std::uint8_t> bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), bytes.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  return segments;
}

// The file offset of `size` bytes at virtual address `address`, when one loadable segment holds
// them all in its file part.
std::optional<std::uint64_t> FileOffsetOf(const std::vector<Elf64_Phdr>& segments, std::uint64_t address,
                                          std::uint64_t size) {
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD || address < segment.p_vaddr) continue;
    const std::uint64_t into = address - segment.p_vaddr;
    if (into <= segment.p_filesz && size <= segment.p_filesz - into) return segment.p_offset + into;
  }
  return std::nullopt;
}

// The number of dynamic symbols: the chain count of the SysV hash table, or, for the GNU one, one
// past the highest symbol any bucket's chain reaches.
std::optional<std::uint64_t> SymbolCount(std::span<const std::uint8_t> bytes, const std::vector<Elf64_Phdr>& segments,
                                         std::optional<std::uint64_t> sysvHash, std::optional<std::uint64_t> gnuHash) {
  if (sysvHash) {
    const auto at = FileOffsetOf(segments, *sysvHash, 8);
    std::uint32_t chains = 0;
    if (!at || !ReadAt(bytes, *at + 4, chains)) return std::nullopt;
    return chains;
  }
  if (!gnuHash) return std::nullopt;
  const auto at = FileOffsetOf(segments, *gnuHash, 16);
  std::uint32_t buckets = 0;
  std::uint32_t firstSymbol = 0;
  std::uint32_t bloomWords = 0;
  if (!at || !ReadAt(bytes, *at, buckets) || !ReadAt(bytes, *at + 4, firstSymbol) ||
      !ReadAt(bytes, *at + 8, bloomWords)) {
    return std::nullopt;
  }
  const std::uint64_t bucketsAt = *at + 16 + std::uint64_t{bloomWords} * 8;
  if (!Inside(bucketsAt, std::uint64_t{buckets} * 4, bytes.size())) return std::nullopt;
  std::uint32_t highest = 0;
  for (std::uint32_t i = 0; i < buckets; ++i) {
    std::uint32_t symbol = 0;
    std::memcpy(&symbol, bytes.data() + bucketsAt + std::uint64_t{i} * 4, 4);
    highest = std::max(highest, symbol);
  }
  if (highest < firstSymbol) return firstSymbol;  // every bucket empty
  // A chain ends at the entry whose lowest bit is set; each step is checked, so a chain with no
  // end stops at the image's end.
  const std::uint64_t chainsAt = bucketsAt + std::uint64_t{buckets} * 4;
  for (std::uint64_t symbol = highest;; ++symbol) {
    std::uint32_t entry = 0;
    if (!ReadAt(bytes, chainsAt + (symbol - firstSymbol) * 4, entry)) return std::nullopt;
    if ((entry & 1) != 0) return symbol + 1;
  }
}

}  // namespace

std::optional<std::string> CheckModuleRegistration(std::span<const std::uint8_t> bytes) {
  if (auto problem = CheckModuleImage(bytes)) return problem;
  const std::vector<Elf64_Phdr> segments = ProgramHeaders(bytes);
  const auto dynamic = std::find_if(segments.begin(), segments.end(),
                                    [](const Elf64_Phdr& segment) { return segment.p_type == PT_DYNAMIC; });

  std::optional<std::uint64_t> symbols, strings, stringsSize, sysvHash, gnuHash;
  std::uint64_t symbolSize = sizeof(Elf64_Sym);
  for (std::uint64_t at = dynamic->p_offset; at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.d_tag == DT_NULL) break;
    switch (entry.d_tag) {
      case DT_SYMTAB: symbols = entry.d_un.d_ptr; break;
      case DT_STRTAB: strings = entry.d_un.d_ptr; break;
      case DT_STRSZ: stringsSize = entry.d_un.d_val; break;
      case DT_SYMENT: symbolSize = entry.d_un.d_val; break;
      case DT_HASH: sysvHash = entry.d_un.d_ptr; break;
      case DT_GNU_HASH: gnuHash = entry.d_un.d_ptr; break;
      default: break;
    }
  }
  if (!symbols || !strings || !stringsSize) return "the dynamic section names no symbol or string table";
  if (symbolSize != sizeof(Elf64_Sym)) return "dynamic symbol size " + std::to_string(symbolSize) + " is wrong";
  const auto stringsAt = FileOffsetOf(segments, *strings, *stringsSize);
  if (!stringsAt) return "the dynamic string table lies outside the image";
  const std::optional<std::uint64_t> count = SymbolCount(bytes, segments, sysvHash, gnuHash);
  if (!count) return "the dynamic symbols' hash table is missing or lies outside the image";
  if (*count > bytes.size() / sizeof(Elf64_Sym)) return "the dynamic symbol table lies outside the image";
  const auto symbolsAt = FileOffsetOf(segments, *symbols, *count * sizeof(Elf64_Sym));
  if (!symbolsAt) return "the dynamic symbol table lies outside the image";

  const std::string_view wanted = kRegisterFunctionName;
  for (std::uint64_t i = 0; i < *count; ++i) {
    Elf64_Sym symbol;
    std::memcpy(&symbol, bytes.data() + *symbolsAt + i * sizeof(Elf64_Sym), sizeof symbol);
    if (symbol.st_name >= *stringsSize || *stringsSize - symbol.st_name < wanted.size() + 1) continue;
    const std::uint8_t* name = bytes.data() + *stringsAt + symbol.st_name;
    if (std::memcmp(name, wanted.data(), wanted.size()) != 0 || name[wanted.size()] != '\0') continue;
    // Only a function the module itself defines and exports counts, as the loader will require.
    const unsigned binding = ELF64_ST_BIND(symbol.st_info);
    const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
    if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
        (binding == STB_GLOBAL || binding == STB_WEAK) && (visibility == STV_DEFAULT || visibility == STV_PROTECTED)) {
      return std::nullopt;
    }
  }
  return std::string("no registration function ") + kRegisterFunctionName;
}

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
