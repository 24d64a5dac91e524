// Section headers are not needed to load an image and are not checked before loading, so each
// offset read here is checked against the image; a table that does not fit gives no symbols.
#include "runtime/ModuleSymbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace runtime {
namespace {

bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t total) {
  // Subtracting from total after the first test keeps the sum from wrapping: offset 2^64 - 8 with
  // size 16 would add up to 8 and seem to fit.
  return offset <= total && size <= total - offset;
}

template <typename T>
std::optional<T> ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  T out;
  if (!Inside(offset, sizeof(T), bytes.size())) return std::nullopt;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return out;
}

std::vector<Elf64_Shdr> SectionHeaders(std::span<const std::uint8_t> bytes) {
  const auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
  // The loop below steps by sizeof(Elf64_Shdr), so a table with any other entry size would be read
  // out of step.
  if (!header || header->e_shentsize != sizeof(Elf64_Shdr)) return {};
  std::vector<Elf64_Shdr> sections;
  for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
    const auto section = ReadAt<Elf64_Shdr>(bytes, header->e_shoff + i * sizeof(Elf64_Shdr));
    // One unreadable header drops the whole list, since sh_link refers to sections by their index
    // in the complete table.
    if (!section) return {};
    sections.push_back(*section);
  }
  return sections;
}

}  // namespace

ImageExtent LoadedExtent(std::span<const std::uint8_t> bytes) {
  const auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
  if (!header || header->e_phentsize != sizeof(Elf64_Phdr)) return {};
  std::optional<ImageExtent> extent;
  for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
    const auto segment = ReadAt<Elf64_Phdr>(bytes, header->e_phoff + i * sizeof(Elf64_Phdr));
    if (!segment) return {};
    if (segment->p_type != PT_LOAD) continue;
    // A segment past the end of the address space is no image's: nothing is named from it.
    if (segment->p_memsz > std::numeric_limits<std::uint64_t>::max() - segment->p_vaddr) return {};
    const ImageExtent own{segment->p_vaddr, segment->p_vaddr + segment->p_memsz};
    extent = extent ? ImageExtent{std::min(extent->begin, own.begin), std::max(extent->end, own.end)} : own;
  }
  return extent.value_or(ImageExtent{});
}

std::vector<engine::CodeSymbol> FunctionSymbols(std::span<const std::uint8_t> bytes, std::uintptr_t loadAddress) {
  const std::vector<Elf64_Shdr> sections = SectionHeaders(bytes);
  const auto table = [&](std::uint32_t type) {
    return std::find_if(sections.begin(), sections.end(), [type](const Elf64_Shdr& s) { return s.sh_type == type; });
  };
  auto symbols = table(SHT_SYMTAB);
  // The full symbol table also names local functions, but stripping removes it; the dynamic one
  // then remains.
  if (symbols == sections.end()) symbols = table(SHT_DYNSYM);
  if (symbols == sections.end() || symbols->sh_link >= sections.size()) return {};
  const Elf64_Shdr& strings = sections[symbols->sh_link];
  if (!Inside(symbols->sh_offset, symbols->sh_size, bytes.size()) ||
      !Inside(strings.sh_offset, strings.sh_size, bytes.size()))
    return {};

  std::vector<engine::CodeSymbol> functions;
  for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
    // The dereference cannot fail: the table's range was checked above, and the loop condition
    // leaves out a partial last entry.
    const auto symbol = *ReadAt<Elf64_Sym>(bytes, symbols->sh_offset + at);
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0) continue;
    if (symbol.st_name >= strings.sh_size) continue;
    const auto* name = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name);
    // The search for the terminator is bounded by what is left of the string table, so a result
    // equal to that remainder means none was found.
    const std::size_t length = strnlen(name, strings.sh_size - symbol.st_name);
    if (length == 0 || length == strings.sh_size - symbol.st_name) continue;  // empty, or runs off the table
    functions.push_back({loadAddress + symbol.st_value, symbol.st_size, std::string(name, length)});
  }
  return functions;
}

std::string BuildId(std::span<const std::uint8_t> bytes) {
  const auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
  if (!header || header->e_phentsize != sizeof(Elf64_Phdr)) return {};
  for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
    const auto segment = ReadAt<Elf64_Phdr>(bytes, header->e_phoff + i * sizeof(Elf64_Phdr));
    if (!segment) return {};
    if (segment->p_type != PT_NOTE || !Inside(segment->p_offset, segment->p_filesz, bytes.size())) continue;
    // Notes are 4-byte aligned name and description after a 12-byte header.
    std::uint64_t at = segment->p_offset;
    const std::uint64_t end = segment->p_offset + segment->p_filesz;
    while (at + sizeof(Elf64_Nhdr) <= end) {
      const auto note = *ReadAt<Elf64_Nhdr>(bytes, at);
      const std::uint64_t name = at + sizeof(Elf64_Nhdr);
      const std::uint64_t description = name + ((std::uint64_t{note.n_namesz} + 3) & ~std::uint64_t{3});
      const std::uint64_t next = description + ((std::uint64_t{note.n_descsz} + 3) & ~std::uint64_t{3});
      if (next > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(bytes.data() + name, "GNU", 4) == 0) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (std::uint64_t b = 0; b < note.n_descsz; ++b) {
          hex.push_back(kDigits[bytes[description + b] >> 4]);
          hex.push_back(kDigits[bytes[description + b] & 15]);
        }
        return hex;
      }
      at = next;
    }
  }
  return {};
}

void NameImageCode(std::string name, std::span<const std::uint8_t> bytes, std::uintptr_t loadAddress,
                   std::span<const std::uint8_t> keptImage) {
  const ImageExtent extent = LoadedExtent(bytes);
  if (extent.end <= extent.begin) return;
  engine::RegisterCodeRegion(std::move(name), loadAddress + extent.begin, loadAddress + extent.end,
                             FunctionSymbols(bytes, loadAddress), keptImage);
}

}  // namespace runtime
