// xm_examples DIR: writes the example modules into DIR as NAME.xm.
#include <cstdio>
#include <string>

#include "example_modules.h"
#include "xm_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xm_examples DIR\n");
    return 2;
  }
  for (const auto& [name, module] : examples::All()) {
    const std::string path = std::string(argv[1]) + "/" + name + ".xm";
    const std::vector<uint8_t> bytes = xmwriter::Write(module);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "xm_examples: %s: cannot write\n", path.c_str());
      return 2;
    }
  }
  return 0;
}
