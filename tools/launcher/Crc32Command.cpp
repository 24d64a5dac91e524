#include <iostream>
#include <iterator>

#include "Commands.h"
#include "Main/AMComm/Crc32.h"
#include "engine/Errors.h"

namespace launcher {

using Crc32 = Main::AMComm::Crc32;

int Crc32Command(const Crc32Options& options) {
  if (options.text) {
    // The shell refuses an empty text; so does the tool, with the shell's own words.
    try {
      std::cout << Crc32::ToText(Crc32::GetStringCRC32(*options.text)) << "\n";
    } catch (const engine::ArgumentNullError& error) {
      std::cerr << "launcher crc32: " << error.ParamName() << "\n";
      return 1;
    }
  }
  int status = 0;
  for (const auto& file : options.files) {
    const auto bytes = ReadWholeFile(file);
    if (!bytes) {
      std::cerr << "launcher crc32: cannot read " << file.string() << "\n";
      status = 1;
      continue;
    }
    std::cout << Crc32::ToText(Crc32::GetBytesCRC32(std::span<const std::uint8_t>(*bytes))) << "  " << file.string()
              << "\n";
  }
  if (!options.text && options.files.empty()) {
    // Standard input, fed piece by piece.
    Crc32 crc;
    std::vector<std::uint8_t> buffer(1 << 16);
    while (std::cin.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) ||
           std::cin.gcount() > 0) {
      crc.Update(std::span<const std::uint8_t>(buffer), 0, static_cast<std::int32_t>(std::cin.gcount()));
    }
    std::cout << Crc32::ToText(crc.Value()) << "\n";
  }
  return status;
}

}  // namespace launcher
