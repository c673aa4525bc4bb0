#include <cstdio>

#include "DIRir32.h"
#include "command.h"

namespace dirir::tool {
namespace {

int ShowVersion() {
    char text[14];
    int32_t rc = QVComVersion(text);
    std::printf("QVComVersion -> %d: \"%s\"\n", rc, text);
    return rc == 14 ? 0 : 1;
}

CommandRegistration registration([](CLI::App& app) {
    app.add_subcommand("version", "print the library version")->callback([] {
        std::exit(ShowVersion());
    });
});

DemoRegistration demo(0, "library version", ShowVersion);

}  // namespace
}  // namespace dirir::tool
