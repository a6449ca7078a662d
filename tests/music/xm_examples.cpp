// xm_examples DIR [--fixtures]: writes the example modules into DIR as
// NAME.xm; with --fixtures the complete profile's effect fixtures instead.
#include <cstdio>
#include <cstring>
#include <vector>

#include "effect_fixtures.h"
#include "example_modules.h"
#include "xm_writer.h"

int main(int argc, char** argv)
{
    const bool fixtures = argc == 3 && std::strcmp(argv[2], "--fixtures") == 0;
    if (argc != 2 && !fixtures) {
        std::fprintf(stderr, "usage: xm_examples DIR [--fixtures]\n");
        return 2;
    }
    std::vector<xmwriter::NamedFile> files;
    for (const auto& [name, module] : fixtures ? fixtures::All() : examples::All())
        files.push_back({name, xmwriter::Write(module)});
    return xmwriter::WriteFiles(argv[1], files) ? 0 : 2;
}
