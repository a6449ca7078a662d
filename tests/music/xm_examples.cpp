// xm_examples DIR: writes the example modules into DIR as NAME.xm.
#include <cstdio>
#include <vector>

#include "example_modules.h"
#include "xm_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xm_examples DIR\n");
        return 2;
    }
    std::vector<xmwriter::NamedFile> files;
    for (const auto& [name, module] : examples::All())
        files.push_back({name, xmwriter::Write(module)});
    return xmwriter::WriteFiles(argv[1], files) ? 0 : 2;
}
